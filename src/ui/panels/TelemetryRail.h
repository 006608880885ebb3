#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class ActivityFeedView;
class ChatView;
class DeviceManager;
class MiniTelemetryFooter;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;
class SceneIntelPanel;
class ThreatGauge;

// The column at the right of the window: the mission panel's place, the
// priority gauge, the LIVE / ASK AI / SYSTEM tabs and the open tab's content.
// The rail holds only which tab is open; it starts on LIVE every time.
class TelemetryRail final : public QWidget
{
    Q_OBJECT
public:
    enum class Tab { activity, ask, system };
    Q_ENUM(Tab)
    struct TabInfo
    {
        Tab tab;
        QString title;
        QString symbol;
        QString help;
    };
    static const QList<TabInfo> tabs;

    // Builds the ask tab's chat view each time the tab opens; by default
    // over the controller's chat engine.
    using ChatFactory = std::function<ChatView *()>;

    explicit TelemetryRail(DeviceManager *manager, QWidget *parent = nullptr);
    ~TelemetryRail() override;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    void setChatFactory(ChatFactory make);
    // The mission panel, placed above the gauge; the rail takes ownership.
    void setMissionPanel(QWidget *panel);
    QWidget *missionPanel() const { return m_mission; }

    ThreatGauge *gauge() const { return m_gauge; }
    ActivityFeedView *activity() const { return m_activity; }
    MiniTelemetryFooter *footer() const { return m_footer; }
    ChatView *chat() const { return m_chat; }
    QWidget *systemList() const { return m_systemList; }
    QAbstractButton *tabButton(Tab tab) const;
    // The system list's restore button; null while nothing is hidden.
    QAbstractButton *restoreButton() const { return m_restore; }
    QAbstractButton *addButton() const { return m_add; }
    // Where the selected tab's capsule is drawn now, in the strip's coordinates.
    QRectF selectionRect() const;

private:
    void showTab();
    void rebuildSystem();

    QPointer<DeviceManager> m_manager;
    Tab m_tab = Tab::activity;
    QVBoxLayout *m_layout;
    QWidget *m_mission;
    ThreatGauge *m_gauge;
    QWidget *m_strip;
    QList<QAbstractButton *> m_tabButtons;
    QWidget *m_content = nullptr;
    ActivityFeedView *m_activity = nullptr;
    MiniTelemetryFooter *m_footer = nullptr;
    ChatView *m_chat = nullptr;
    QScrollArea *m_systemScroll = nullptr;
    QWidget *m_systemList = nullptr;
    QWidget *m_log = nullptr;
    QAbstractButton *m_restore = nullptr;
    QAbstractButton *m_add = nullptr;
    ChatFactory m_makeChat;
    class Strip;
};

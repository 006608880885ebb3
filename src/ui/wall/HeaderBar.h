#pragma once
#include "ui/kit/Tween.h"
#include "ui/wall/HeaderBarModel.h"
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>

class DeviceManager;
class LibraryDropdown;
class RootView;
class Ticker;
class SourceDropdown;

// The strip across the top of the camera column: emblem, camera count,
// source menu, state chips, the AI and run-mode switches, the library menu,
// ADD CAMERA and the tool buttons. Every readout is the controller's; the
// bar keeps only its pulse.
class HeaderBar final : public QWidget
{
    Q_OBJECT
public:
    enum class Item {
        emblem, rule, count, source, autoSave, layout, record, aiCloud, aiLocal, runStandard, runAlwaysOn,
        library, addCamera, siren, narration, mission, settings
    };
    Q_ENUM(Item)

    explicit HeaderBar(DeviceManager *manager, QWidget *parent = nullptr);

    // Puts the bar at the top of the root's camera column and binds Ctrl+M
    // and Ctrl+, in the wall's key layer.
    static HeaderBar *mount(RootView &root);

    // Where each item sits now, in this widget.
    QRectF itemRect(Item item) const;
    // The item's action, as a click runs it; items without one do nothing.
    void activate(Item item);
    QString helpText(Item item) const;

    SourceDropdown *sourceDropdown() const { return m_source; }
    LibraryDropdown *libraryDropdown() const { return m_library; }

    // The keyboard's ways in (Ctrl+M and Ctrl+, through the window's key router).
    void openMission();
    void openSettings();

    // Time source of the record blink; the wall clock unless a test sets one.
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    qreal pulse() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Placed
    {
        Item item;
        QRectF rect;
    };
    void relayout();
    std::optional<Item> itemAt(QPointF p) const;
    void paintChip(QPainter &p, const QRectF &box, const HeaderChip &chip, const QFont &font, qreal markOpacity);
    void paintSegments(QPainter &p, Item first, const QList<HeaderSegment> &segments, qreal blend,
                       int previousSelected);

    QPointer<DeviceManager> manager;
    SourceDropdown *m_source;
    LibraryDropdown *m_library;
    QList<Placed> m_items;
    std::optional<Item> m_pressed;
    // 0 at rest, 1 at full: the breathing dots swing between them for ever.
    Tween m_pulse{0};
    bool m_pulseStarted = false;
    // How far each switch's fill has moved to its new segment.
    Tween m_aiBlend{1};
    Tween m_runBlend{1};
    int m_aiPrevious = -1;
    int m_runPrevious = -1;
    QList<Ticker *> m_breath;
    Ticker *m_switches;
    std::function<QDateTime()> m_now;
};

#pragma once
#include "core/HostDiscovery.h"
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class DeviceManager;
class QLabel;
class QLineEdit;
class FlatButton;
class QScrollArea;
class QVBoxLayout;
class RootView;

// The sheet through which a network camera joins the wall: the pair code for
// the companion app with the Wi-Fi hint, a typed stream URL with its label,
// and a host search whose finds link with one click. It fills the window
// (the root dims what is behind) and keeps its card centred; the card's
// content scrolls when it is taller than the window.
class AddCameraSheet final : public QWidget
{
    Q_OBJECT
public:
    // Where the pair code and the Wi-Fi name come from. The name is asked
    // off the UI thread, since the lookup may block; none means no name.
    struct Links
    {
        std::function<std::optional<QString>()> pairCode;
        std::function<std::optional<QString>()> wifiName;
    };

    AddCameraSheet(DeviceManager *manager, const Links &links, QWidget *parent = nullptr);

    // Has the root show the sheet while the controller asks for it, with
    // Return bound in the sheets' key layer (also from a field).
    static void mount(RootView &root, const Links &links = {});

    // Links the typed stream when the address passes the rule; the sheet
    // closes only when the controller took it, else it shows the reason.
    void add();
    void cancel();
    void connectHost(const DiscoveredHost &host);

    QLineEdit *labelField() const { return m_label; }
    QLineEdit *urlField() const { return m_url; }
    FlatButton *addButton() const { return m_add; }
    FlatButton *discoverButton() const { return m_discover; }
    QLabel *refusalLine() const { return m_refusal; }
    QLabel *wifiHint() const { return m_hint; }
    QScrollArea *scroller() const { return m_scroll; }
    QWidget *card() const { return m_card; }
    QList<FlatButton *> connectButtons() const;

    static constexpr int margin = 24;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();
    void refreshAdd();
    void refreshDiscovery();
    void askWifiName();

    QPointer<DeviceManager> manager;
    Links links;
    QWidget *m_card;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QLabel *m_code;
    QLabel *m_hint;
    QLineEdit *m_label;
    QLineEdit *m_url;
    QLabel *m_refusal;
    FlatButton *m_discover;
    QWidget *m_spinner;
    QLabel *m_status;
    QVBoxLayout *m_hosts;
    FlatButton *m_cancel;
    FlatButton *m_add;
};

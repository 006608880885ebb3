#pragma once
#include "ui/kit/Theme.h"
#include "ui/shell/ShellCommands.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QAction;
class QDBusConnection;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

// The application's tie to the desktop: styles the windows at launch, keeps
// the status-bar (tray) menu, decides what closing the last window means and
// brings the main window back on request.
class AppDelegate final : public QObject
{
    Q_OBJECT
public:
    // The backing of every window present at launch: almost black, green cast.
    static constexpr QColor windowBackground = theme_detail::rgb(0.016, 0.027, 0.022);

    // Opens a new main window; set by KestrelApp, may still be empty.
    inline static std::function<void()> openMainWindow;

    explicit AppDelegate(ShellCommands commands = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    void setCommands(ShellCommands commands) { m_commands = std::move(commands); }

    // Whether a tray host can show the status item; replaceable for tests.
    std::function<bool()> trayAvailable;
    // How the process ends ("Quit Kestrel", or the last window closing
    // without a tray); replaceable for tests.
    std::function<void()> quit;

    // Delay of the launch check that a main window exists.
    int launchCheckMs = 1000;
    // How often to look again for a tray host while none shows the status item.
    int trayPollMs = 5000;

    // Launch set-up: window styling and placement, the status item and its
    // menu, and a check one second later that a main window exists.
    void applicationDidFinishLaunching();
    // With a tray the process lives on behind its status item; without one
    // nothing could bring the window back, so closing it ends the process.
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // Brings the main window back when none is visible; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Raises the main window, or opens one when there is none.
    void openMain();

    // The first top-level window that can take focus, has content and is
    // larger than 600 x 300 (without decorations); small helper windows
    // never count.
    QWidget *contentWindow() const;

    // True when `frame` touches none of the screens' usable areas (also
    // when there are no screens): such a window gets centred.
    static bool liesOffScreen(const QRect &frame, const QList<QRect> &visibleFrames);

    // Shows the status item once a tray host can take it: at launch, on a
    // timer while there is none, when one registers on the session bus, and
    // before deciding what closing the last window means. The item itself is
    // made only then (Qt picks its tray protocol once, when the first item is made).
    void refreshStatusItem();

    // Whether a tray host of the StatusNotifier kind (the D-Bus tray) is
    // registered on the bus: its watcher is there and says a host is.
    static bool statusNotifierHostOn(const QDBusConnection &bus);

    // Null until a tray host has been seen.
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusMenu() const { return m_menu; }

private:
    void styleWindow(QWidget *window);
    void buildStatusItem();
    QAction *addRow(const QString &title, Qt::Key key, std::function<void()> ShellCommands::*command);
    void lastWindowClosed();

    ShellCommands m_commands;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_statusItem = nullptr;
    QTimer *m_trayPoll = nullptr;
    bool m_watchingBus = false;
};

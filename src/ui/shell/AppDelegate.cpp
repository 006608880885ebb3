/*
 * Ties the application to the desktop through its windows, its tray item and its exit. Launch
 * styles the existing windows, builds the menu once and starts looking for a tray host;
 * refreshStatusItem() repeats that look from a timer, a bus watcher and the closing of the last
 * window until the item is visible. That visibility then decides whether closing the last window
 * ends the process. Tray clicks, the menu and reopen requests meet in openMain(), which reuses the
 * window contentWindow() finds or calls the openMainWindow hook.
 */
#include "ui/shell/AppDelegate.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Menus, tooltips and the like live in the window list too but are never the
// console's windows.
bool isOrdinaryWindow(const QWidget *window)
{
    // Compared as whole values, not tested as bits: Qt's window types share bits, so a bit test
    // for Popup would match plain windows and dialogs as well.
    const Qt::WindowType type = window->windowType();
    return window->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop
        && type != Qt::SplashScreen;
}

// Serves as service name, interface name and watched name alike.
const QString trayWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// Whether a tray host would show an item now. Qt decides once per run, at its
// first look, whether its items use the D-Bus tray, so it is asked only when a
// D-Bus host is there, or under X11 where its own tray finds a host that
// starts later.
bool trayHostPresent()
{
    // The bus is asked first, so that without a D-Bus host on another platform Qt's one-time
    // choice is not triggered too early.
    if (AppDelegate::statusNotifierHostOn(QDBusConnection::sessionBus()))
        return QSystemTrayIcon::isSystemTrayAvailable();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QSystemTrayIcon::isSystemTrayAvailable();
    return false;
}

} // namespace

AppDelegate::AppDelegate(ShellCommands commands, QObject *parent)
    : QObject(parent), trayAvailable(&trayHostPresent),
      quit(&QCoreApplication::quit), m_commands(std::move(commands))
{
    // The delegate, not Qt's default, decides whether the last window ends the process.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::lastWindowClosed);
}

AppDelegate::~AppDelegate()
{
    // The menu has no parent, and the tray icon does not own its context menu, so it is deleted
    // here. The tray icon, timer and watcher are children and go with the base class.
    delete m_menu;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Covers just the windows that exist at this moment; one opened later through openMainWindow
    // does not pass through styleWindow() here.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (isOrdinaryWindow(window))
            styleWindow(window);
    buildStatusItem();

    QPointer<AppDelegate> self(this);
    QTimer::singleShot(launchCheckMs, this, [self] {
        // A main window may have appeared during the delay, and then no second one is opened.
        // Hidden windows count too, since contentWindow() does not look at visibility.
        if (!self || self->contentWindow())
            return;
        if (openMainWindow)
            openMainWindow();
    });
}

void AppDelegate::styleWindow(QWidget *window)
{
    // Edits a copy of the window's own palette, so its other colours stay as they were.
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, windowBackground);
    window->setPalette(pal);
    window->setAutoFillBackground(true);

    QList<QRect> visible;
    for (QScreen *screen : QGuiApplication::screens())
        visible << screen->availableGeometry();
    if (!liesOffScreen(window->frameGeometry(), visible))
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // Uses the frame size because move() places the frame, not the content. A 1200 × 800 frame in
    // a 1920 × 1040 area at the origin goes to (360, 120).
    window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->frameGeometry().size(), area)
                     .topLeft());
}

bool AppDelegate::liesOffScreen(const QRect &frame, const QList<QRect> &visibleFrames)
{
    // One shared pixel on one screen is enough to leave a window where it is. An empty list falls
    // through to true.
    for (const QRect &area : visibleFrames)
        if (frame.intersects(area))
            return false;
    return true;
}

void AppDelegate::buildStatusItem()
{
    // An existing menu means the rows and their connections are in place; building again would
    // leak the first menu.
    if (m_menu)
        return;
    m_menu = new QMenu;
    QAction *open = m_menu->addAction(QStringLiteral("Open Kestrel"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &AppDelegate::openMain);
    addRow(QStringLiteral("Capture Frame"), Qt::Key_S, &ShellCommands::captureFrame);
    addRow(QStringLiteral("Arm / Stand Down Auto-save"), Qt::Key_A, &ShellCommands::toggleAutoSave);
    m_menu->addSeparator();
    addRow(QStringLiteral("Recordings"), Qt::Key_R, &ShellCommands::openRecordings);
    addRow(QStringLiteral("Images"), Qt::Key_I, &ShellCommands::openImages);
    addRow(QStringLiteral("Audio Events"), Qt::Key_U, &ShellCommands::openAudioEvents);
    m_menu->addSeparator();
    QAction *leave = m_menu->addAction(QStringLiteral("Quit Kestrel"));
    leave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The hook is read when the row is triggered, so replacing quit after the menu is built still
    // takes effect.
    connect(leave, &QAction::triggered, this, [this] {
        if (quit)
            quit();
    });

    refreshStatusItem();
}

void AppDelegate::refreshStatusItem()
{
    // Without a menu there is nothing to attach, and a visible item needs no more work. An item
    // that exists but is hidden goes on and is shown again below.
    if (!m_menu || (m_statusItem && m_statusItem->isVisible()))
        return;
    // An empty trayAvailable counts as no host.
    if (!(trayAvailable && trayAvailable())) {
        if (!m_trayPoll) {
            m_trayPoll = new QTimer(this);
            connect(m_trayPoll, &QTimer::timeout, this, &AppDelegate::refreshStatusItem);
        }
        // Starting a running timer restarts its interval, so a look caused by something else
        // pushes the next poll back by a full trayPollMs.
        m_trayPoll->start(trayPollMs);
        // A host that starts later (a login session) registers this name first.
        if (!m_watchingBus && QDBusConnection::sessionBus().isConnected()) {
            // Set so that repeated polls do not add a watcher each time. While the bus is not
            // connected the flag stays false, and the next look tries again.
            m_watchingBus = true;
            auto *watch = new QDBusServiceWatcher(trayWatcher, QDBusConnection::sessionBus(),
                                                  QDBusServiceWatcher::WatchForRegistration, this);
            connect(watch, &QDBusServiceWatcher::serviceRegistered, this, &AppDelegate::refreshStatusItem);
        }
        return;
    }
    if (!m_statusItem) {
        // Created after the host check has passed, because making the first item fixes Qt's tray
        // protocol for the run.
        m_statusItem = new QSystemTrayIcon(Symbols::icon(QStringLiteral("eye.fill"), Theme::accent), this);
        m_statusItem->setToolTip(QStringLiteral("Kestrel"));
        m_statusItem->setContextMenu(m_menu);
        // A plain click opens the console; the menu stays on the other button.
        connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger)
                openMain();
        });
    }
    m_statusItem->show();
    // The timer object is kept for reuse should a later look find no host.
    if (m_trayPoll)
        m_trayPoll->stop();
}

// Takes a pointer to a ShellCommands member rather than the function itself, so rows already built
// follow a later setCommands(). A command left empty makes its row do nothing.
QAction *AppDelegate::addRow(const QString &title, Qt::Key key, std::function<void()> ShellCommands::*command)
{
    QAction *row = m_menu->addAction(title);
    row->setShortcut(QKeySequence(Qt::CTRL | key));
    // The row's work runs after the menu has closed, and reads the command
    // as wired at that moment.
    connect(row, &QAction::triggered, this, [this, command] {
        QMetaObject::invokeMethod(
            this,
            [this, command] {
                if (const auto &run = m_commands.*command)
                    run();
            },
            Qt::QueuedConnection);
    });
    return row;
}

bool AppDelegate::statusNotifierHostOn(const QDBusConnection &bus)
{
    // The connection test must come first: interface() returns null on a bus that is not
    // connected.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(trayWatcher))
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(trayWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << trayWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the calling thread for at most 500 ms. An error or a timeout gives a message that is
    // not a reply and so counts as no host.
    const QDBusMessage answer = bus.call(ask, QDBus::Block, 500);
    // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped before the
    // boolean can be read.
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && answer.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    // Only an item someone can see brings the window back.
    return !(m_statusItem && m_statusItem->isVisible());
}

void AppDelegate::lastWindowClosed()
{
    // Looks again before deciding, so a tray host that started since the last poll can still keep
    // the process alive.
    refreshStatusItem();
    if (applicationShouldTerminateAfterLastWindowClosed() && quit)
        quit();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        openMain();
    return true;
}

QWidget *AppDelegate::contentWindow() const
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const bool takesFocus = !window->testAttribute(Qt::WA_ShowWithoutActivating)
            && !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        if (!isOrdinaryWindow(window) || !takesFocus)
            continue;
        const auto *main = qobject_cast<QMainWindow *>(window);
        // A QMainWindow without a central widget is an empty shell. Windows of other classes skip
        // this test.
        if (main && !main->centralWidget())
            continue;
        // The content's size: window-manager decorations differ between desktops.
        const QSize size = window->size();
        // Both limits are exclusive: 600 × 400 is passed over, 601 × 301 is accepted.
        if (size.width() > 600 && size.height() > 300)
            return window;
    }
    return nullptr;
}

void AppDelegate::openMain()
{
    if (QWidget *window = contentWindow()) {
        // Clears the minimized bit alone, so a maximized window comes back maximized. show() is
        // needed as well because the window found may be hidden.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    if (openMainWindow)
        openMainWindow();
}

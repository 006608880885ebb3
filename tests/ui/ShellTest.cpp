/*
 * Runs the shell inside the test process: the application object, its main window, the status menu
 * and tray item, and the one-instance socket. The fixture builds a KestrelApp per test and
 * replaces two things that depend on the desktop, whether a tray exists and how the process quits.
 * Delegate options are set before the launch, because the tray and window checks start with it.
 * Menu commands, timers and socket messages arrive through the event loop, so tests run it with
 * processEvents() or waitUntil() before looking.
 */
#include "fakes/TestEnv.h"
#include "ui/kit/Theme.h"
#include "ui/shell/KestrelApp.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/SingleInstance.h"
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int visibleMainWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<MainWindow *>(w) && w->isVisible();
    return n;
}

// Hidden windows count too, which shows whether a closed window was kept or joined by a second
// one.
int mainWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<MainWindow *>(w) != nullptr;
    return n;
}

// A launched console whose tray presence and process exit are under the test's control.
class ShellTest : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        makeApp();
    }
    // Starts over with a new app. The old one is destroyed first so that two don't exist at once,
    // and options set on its delegate are lost with it. The hooks read trayHost and quits when
    // called, so a test can change trayHost after launch.
    void makeApp()
    {
        app.reset();
        app = std::make_unique<KestrelApp>(commands());
        delegate().trayAvailable = [this] { return trayHost; };
        delegate().quit = [this] { ++quits; };
    }
    void TearDown() override
    {
        app.reset();
        TestEnv::TearDown();
    }

    // Each command records its own name, so a test sees which one ran.
    ShellCommands commands()
    {
        ShellCommands c;
        c.captureFrame = [this] { calls << "captureFrame"; };
        c.toggleAutoSave = [this] { calls << "toggleAutoSave"; };
        c.openRecordings = [this] { calls << "openRecordings"; };
        c.openImages = [this] { calls << "openImages"; };
        c.openAudioEvents = [this] { calls << "openAudioEvents"; };
        return c;
    }

    AppDelegate &delegate() { return app->delegate(); }
    QAction *row(const QString &title)
    {
        for (QAction *a : delegate().statusMenu()->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }

    std::unique_ptr<KestrelApp> app;
    bool trayHost = false;
    // Counts quit requests instead of ending the test process.
    int quits = 0;
    QStringList calls;
};

} // namespace

TEST_F(ShellTest, MainWindowOpensAtItsDefaultSizeOnTheThemedBackdrop)
{
    app->launch();
    MainWindow *window = app->mainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->size(), QSize(1440, 900));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->palette().color(QPalette::Window), AppDelegate::windowBackground);

    // Smaller than the window allows: the minimum size wins.
    window->resize(800, 500);
    EXPECT_EQ(window->size(), QSize(1240, 800));

    // The console's areas now cover the backdrop; under them the root fills
    // with the theme's backdrop colour, never the window's default grey.
    RootView *root = window->rootView();
    EXPECT_TRUE(root->autoFillBackground());
    EXPECT_EQ(root->palette().color(QPalette::Window), Theme::bg);
    const QImage shot = window->grab().toImage();
    EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb(), AppDelegate::windowBackground.rgb());
    EXPECT_EQ(window->rootView()->font().pixelSize(), 12);
}

TEST_F(ShellTest, StatusMenuRowsInOrder)
{
    app->launch();
    // An empty title in the table stands for a separator, which has neither text nor shortcut.
    const struct
    {
        const char *title;
        const char *keys;
    } expected[] = {
        {"Open Kestrel", "Ctrl+O"}, {"Capture Frame", "Ctrl+S"}, {"Arm / Stand Down Auto-save", "Ctrl+A"},
        {"", ""},                   {"Recordings", "Ctrl+R"},    {"Images", "Ctrl+I"},
        {"Audio Events", "Ctrl+U"}, {"", ""},                    {"Quit Kestrel", "Ctrl+Q"},
    };
    const QList<QAction *> rows = delegate().statusMenu()->actions();
    ASSERT_EQ(rows.size(), int(std::size(expected)));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->isSeparator(), QString::fromUtf8(expected[i].title).isEmpty());
        EXPECT_EQ(rows[i]->text(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(rows[i]->shortcut().toString(), QString::fromLatin1(expected[i].keys));
    }
    EXPECT_FALSE(delegate().statusItem()) << "no tray host to show it in";
}

TEST_F(ShellTest, ATrayHostThatStartsLaterGetsTheStatusItem)
{
    // Set before launch so the repeated tray check comes round quickly and the wait is short.
    delegate().trayPollMs = 20;
    app->launch();
    EXPECT_FALSE(delegate().statusItem());

    trayHost = true; // the panel comes up after the console (a login start)
    ASSERT_TRUE(waitUntil([&] { return delegate().statusItem() && delegate().statusItem()->isVisible(); }));
    QSystemTrayIcon *item = delegate().statusItem();
    EXPECT_EQ(item->contextMenu(), delegate().statusMenu());
    EXPECT_EQ(item->toolTip(), QStringLiteral("Kestrel"));
    EXPECT_FALSE(item->icon().isNull());
    EXPECT_FALSE(delegate().applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(ShellTest, APlainClickOnTheStatusItemOpensTheWindow)
{
    trayHost = true;
    makeApp();
    app->launch();
    MainWindow *window = app->mainWindow();
    QSystemTrayIcon *item = delegate().statusItem();
    ASSERT_TRUE(item && window);
    window->hide();

    // Emitted by hand in place of a click on a real tray.
    emit item->activated(QSystemTrayIcon::Context); // the menu's button: the menu only
    EXPECT_FALSE(window->isVisible());
    emit item->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(mainWindows(), 1);
}

// Choosing a row only queues the command; it runs on the next pass of the event loop, when the
// menu action has returned. Checking calls both before and after processEvents() proves the order.
TEST_F(ShellTest, RowsReachTheirCommandAfterTheMenuReturns)
{
    app->launch();
    const struct
    {
        const char *title;
        const char *command;
    } cases[] = {
        {"Capture Frame", "captureFrame"}, {"Arm / Stand Down Auto-save", "toggleAutoSave"},
        {"Recordings", "openRecordings"},  {"Images", "openImages"},
        {"Audio Events", "openAudioEvents"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        calls.clear();
        row(QString::fromUtf8(c.title))->trigger();
        EXPECT_TRUE(calls.isEmpty()) << "ran inside the menu action";
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.command)});
    }
    EXPECT_EQ(quits, 0);
}

// The command is looked up when the queued work runs, not when the row is clicked. An unset one is
// skipped, as calling an empty std::function would throw.
TEST_F(ShellTest, RowsFollowCommandsWiredLaterAndIgnoreMissingOnes)
{
    app->launch();
    delegate().setCommands({});
    row(QStringLiteral("Capture Frame"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());

    int captured = 0;
    ShellCommands late;
    late.captureFrame = [&captured] { ++captured; };
    row(QStringLiteral("Capture Frame"))->trigger();
    delegate().setCommands(late); // wired between the click and the work
    QCoreApplication::processEvents();
    EXPECT_EQ(captured, 1);
}

// Unlike the command rows, Quit acts at once: the count is checked without running the event loop.
TEST_F(ShellTest, QuitRowEndsTheProcess)
{
    app->launch();
    row(QStringLiteral("Quit Kestrel"))->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(ShellTest, ClosingTheWindowQuitsOnlyWithoutATrayHost)
{
    for (bool host : {false, true}) {
        SCOPED_TRACE(host);
        trayHost = host;
        quits = 0;
        // A new app per round, so the tray answer is settled before launch and the first round's
        // window is out of the way.
        makeApp();
        app->launch();
        MainWindow *window = app->mainWindow();
        // Qt reports the last window closing only from a running event loop.
        QTimer::singleShot(0, window, [window] {
            window->close();
            QCoreApplication::quit();
        });
        QApplication::exec();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(quits, host ? 0 : 1);
        EXPECT_EQ(delegate().applicationShouldTerminateAfterLastWindowClosed(), !host);
        if (host) {
            // The menu's first row brings the same window back.
            row(QStringLiteral("Open Kestrel"))->trigger();
            EXPECT_EQ(app->mainWindow(), window);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(mainWindows(), 1);
        }
    }
}

TEST_F(ShellTest, ReopenBringsBackTheExistingWindowOrOpensOne)
{
    app->launch();
    MainWindow *window = app->mainWindow();

    EXPECT_TRUE(delegate().applicationShouldHandleReopen(true));
    EXPECT_EQ(mainWindows(), 1);

    window->hide();
    EXPECT_TRUE(delegate().applicationShouldHandleReopen(false));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(mainWindows(), 1);

    window->showMinimized();
    delegate().openMain();
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);

    // Once the window is really gone, reopening has to build a new one instead of touching the old
    // pointer.
    delete window;
    EXPECT_EQ(mainWindows(), 0);
    EXPECT_TRUE(delegate().applicationShouldHandleReopen(false));
    EXPECT_EQ(visibleMainWindows(), 1);
}

// Both limits are exclusive: 601 x 301 counts, 600 x 900 fails on width and 1000 x 300 on height.
TEST_F(ShellTest, ContentWindowMustBeLargerThan600By300AndTakeFocus)
{
    const struct
    {
        QSize size;
        bool counts;
    } cases[] = {
        {{601, 301}, true}, {{600, 900}, false}, {{1000, 300}, false}, {{300, 200}, false},
    };
    for (const auto &c : cases) {
        // Packs the size into one number for the failure message: 601 x 301 reads 6010301.
        SCOPED_TRACE(c.size.width() * 10000 + c.size.height());
        QDialog window;
        window.resize(c.size);
        window.show();
        EXPECT_EQ(delegate().contentWindow() == &window, c.counts);
    }
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(900, 900);
    EXPECT_EQ(delegate().contentWindow(), nullptr);
    QDialog unfocusable(nullptr, Qt::Dialog | Qt::WindowDoesNotAcceptFocus);
    unfocusable.resize(900, 900);
    EXPECT_EQ(delegate().contentWindow(), nullptr);
    QMainWindow empty; // a main window with no content yet
    empty.resize(900, 900);
    EXPECT_EQ(delegate().contentWindow(), nullptr);
}

// One shared pixel is enough to count as on screen. The frame at (-1439, -899) covers x and y up
// to 0 and so holds the pixel (0, 0); the one at x = -1440 ends at -1. With no screens nothing can
// overlap, so the answer is off screen.
TEST(ShellPlacement, OnlyAWindowTouchingNoScreenIsMoved)
{
    const QList<QRect> screens{QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 800)};
    const struct
    {
        const char *what;
        QRect frame;
        QList<QRect> visible;
        bool offScreen;
    } cases[] = {
        {"inside", QRect(100, 100, 1440, 900), screens, false},
        {"one pixel over the edge", QRect(-1439, -899, 1440, 900), screens, false},
        {"on the second screen only", QRect(2000, 100, 600, 400), screens, false},
        {"right of every screen", QRect(3000, 0, 1440, 900), screens, true},
        {"touching an edge without overlap", QRect(-1440, 0, 1440, 900), screens, true},
        {"no screens at all", QRect(0, 0, 1440, 900), {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AppDelegate::liesOffScreen(c.frame, c.visible), c.offScreen);
    }
}

TEST_F(ShellTest, LaunchCentresAWindowLeftOffScreen)
{
    QDialog stray;
    stray.resize(400, 300);
    stray.move(20000, 20000);
    stray.show();
    app->launch();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Any overlap with the primary screen shows that the window was moved, as 20000 lies far
    // outside it.
    EXPECT_TRUE(stray.frameGeometry().intersects(area));
    EXPECT_EQ(stray.palette().color(QPalette::Window), AppDelegate::windowBackground);
}

TEST_F(ShellTest, LaunchCheckOpensAWindowOnlyWhenNoneExists)
{
    // A delay of 0 lets the check fire as soon as the event loop runs.
    delegate().launchCheckMs = 0;
    app->launch();
    QCoreApplication::processEvents();
    EXPECT_EQ(mainWindows(), 1) << "a second window next to a showing one";

    makeApp();
    delegate().launchCheckMs = 0;
    // Called directly, so the launch check starts without a main window having been opened. It
    // hasn't run yet at the next line, which is why the count is still 0.
    delegate().applicationDidFinishLaunching(); // a launch whose window never came
    EXPECT_EQ(mainWindows(), 0);
    EXPECT_TRUE(waitUntil([] { return visibleMainWindows() == 1; }));
}

// claim() is what decides: the first instance gets the name and listens, the second is refused and
// tells the first, which emits activated. Both live in this process, so the wait has to run the
// event loop for the message to arrive.
TEST_F(ShellTest, SecondLaunchRaisesTheRunningConsole)
{
    const QString name = SingleInstance::defaultName();
    EXPECT_TRUE(name.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    EXPECT_TRUE(name.contains(QString::number(::getuid())));

    app->launch();
    MainWindow *window = app->mainWindow();
    window->close();

    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    EXPECT_TRUE(running.isListening());
    QObject::connect(&running, &SingleInstance::activated, &delegate(), &AppDelegate::openMain);

    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(waitUntil([window] { return window->isVisible(); }));
    EXPECT_EQ(mainWindows(), 1);

    // Another user's console lives under another name and lock and is left alone.
    SingleInstance otherUser(name + QStringLiteral(".other"), home() + "/other-user.lock");
    EXPECT_TRUE(otherUser.claim());
}

TEST_F(ShellTest, OnlyTheLaunchKnockRaises)
{
    SingleInstance running(SingleInstance::defaultName());
    ASSERT_TRUE(running.claim());
    int raised = 0;
    QObject::connect(&running, &SingleInstance::activated, [&raised] { ++raised; });

    QLocalSocket stranger;
    stranger.connectToServer(running.name());
    ASSERT_TRUE(stranger.waitForConnected(1000));
    // Other text is not taken for a launch: the connection is dropped and activated isn't emitted.
    stranger.write("hello\n");
    stranger.waitForBytesWritten(1000);
    EXPECT_TRUE(waitUntil([&stranger] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(raised, 0);

    // A temporary instance: it is gone when the statement ends, so the knock must have been sent
    // by then.
    SingleInstance(running.name()).claim();
    EXPECT_TRUE(waitUntil([&raised] { return raised == 1; }));
}

TEST_F(ShellTest, SocketLeftByACrashedRunDoesNotBlockTheNextLaunch)
{
    const QString name = SingleInstance::defaultName();
    // A bound socket file with nobody listening, as a killed process leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // Strictly less, so a zero byte from the cleared struct remains after the path.
    ASSERT_LT(size_t(path.size()), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    // Closing the descriptor leaves the file behind, and a plain bind on that path would fail with
    // EADDRINUSE.
    ASSERT_TRUE(QFile::exists(name));

    SingleInstance next(name);
    EXPECT_TRUE(next.claim());
    EXPECT_TRUE(next.isListening());
    // A live owner still wins: getting past a leftover socket must not let a second instance in.
    EXPECT_FALSE(SingleInstance(name).claim());
}

// Views under test, and the screens they save, look as they do in the
// console: the test program already runs in the look the console applies at
// start, so applying it again changes nothing.
TEST(TestLook, EveryTestProgramRunsInTheConsolesLook)
{
    // Copied before the call, since applyLook() works on application-wide state. A difference in
    // any of the three means the test program's look has drifted from the console's.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const QString style = QApplication::style()->name();
    KestrelApp::applyLook();
    EXPECT_EQ(QApplication::style()->name(), style);
    EXPECT_TRUE(QApplication::palette() == palette) << "window colour was "
                                                   << palette.color(QPalette::Window).name().toStdString();
    EXPECT_EQ(QApplication::font(), font) << font.toString().toStdString();
}

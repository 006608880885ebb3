// Launches of the console racing for the one place: the claim helper is a
// separate program, so each launch is a process of its own.
#include "fakes/FakeDesktop.h"
#include "fakes/FakeQuitTime.h"
#include "fakes/TestEnv.h"
#include "ops/Vault.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "ui/shell/SingleInstance.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

extern char **environ;

namespace {
// While set, a disk this slow under the vault's sealed copies ("…/.kestrel-
// *.part"): each write takes as long as its bytes need at that rate.
std::atomic<size_t> sealBytesPerSecond = 0;

bool isSealCopy(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    return std::strstr(path, "/.kestrel-") && std::strstr(path, ".part");
}
} // namespace

// Every write of this process, the vault's included.
extern "C" ssize_t write(int fd, const void *bytes, size_t size)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    if (const size_t rate = sealBytesPerSecond.load(); rate > 0 && isSealCopy(fd)) {
        const long long ns = (long long)size * 1000000000LL / (long long)rate;
        const struct timespec takes = {time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
        ::nanosleep(&takes, nullptr);
    }
    return real(fd, bytes, size);
}

namespace {

// A claim helper started with its standard input on `gate`; it claims once
// the gate's last writer closes.
struct Launch
{
    pid_t pid = -1;
    int out = -1;

    // Everything it printed, once it has ended, and how it ended.
    QByteArray finish(int *status)
    {
        QByteArray said;
        char buf[256];
        for (ssize_t n; (n = ::read(out, buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            said.append(buf, n);
        }
        ::close(out);
        ::waitpid(pid, status, 0);
        return said;
    }
};

// With `patienceMs`, each of the launch's waits lasts that long, and what it
// writes to standard error comes out with the rest.
Launch launch(int gate, const QString &socket, const QString &lock, int patienceMs = 0, const char *mode = nullptr)
{
    Launch l;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return l;
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, gate, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&io, out[1], STDOUT_FILENO);
    if (patienceMs > 0)
        posix_spawn_file_actions_adddup2(&io, out[1], STDERR_FILENO);
    const QByteArray program = KESTREL_INSTANCE_CLAIM, a = QFile::encodeName(socket), b = QFile::encodeName(lock);
    const QByteArray wait = QByteArray::number(patienceMs);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(a.constData()),
                    const_cast<char *>(b.constData()),
                    patienceMs > 0 || mode ? const_cast<char *>(wait.constData()) : nullptr, const_cast<char *>(mode),
                    nullptr};
    if (posix_spawn(&l.pid, argv[0], &io, nullptr, argv, environ) != 0)
        l.pid = -1;
    posix_spawn_file_actions_destroy(&io);
    ::close(out[1]);
    l.out = out[0];
    return l;
}

// A launch with 50 ms waits, claiming at once, whose every line is heard.
struct Heard
{
    Heard(const QString &socket, const QString &lock)
    {
        int gate[2];
        if (::pipe2(gate, O_CLOEXEC) != 0)
            return;
        launch = ::launch(gate[0], socket, lock, 50);
        ::close(gate[0]);
        ::close(gate[1]);
        if (launch.out >= 0)
            ::fcntl(launch.out, F_SETFL, O_NONBLOCK);
    }
    ~Heard()
    {
        if (launch.pid <= 0)
            return;
        ::kill(launch.pid, SIGKILL);
        int status = 0;
        launch.finish(&status);
    }
    // Everything said so far.
    const QByteArray &hear()
    {
        char buf[512];
        for (ssize_t n; (n = ::read(launch.out, buf, sizeof buf)) > 0;)
            said.append(buf, n);
        return said;
    }
    Launch launch;
    QByteArray said;
};

class SingleInstanceTest : public TestEnv
{
protected:
    QString place(int n) const
    {
        const QString dir = home() + QStringLiteral("/launch-%1").arg(n);
        QDir().mkpath(dir);
        return dir;
    }
};

} // namespace

// Two launches released at the same instant: one console, and the other
// hands over to it, every time.
TEST_F(SingleInstanceTest, TwoLaunchesAtOnceMakeExactlyOneConsole)
{
    constexpr int pairs = 100, atOnce = 10;
    for (int first = 0; first < pairs; first += atOnce) {
        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        std::vector<std::pair<Launch, Launch>> racing;
        for (int p = first; p < first + atOnce; ++p) {
            const QString dir = place(p);
            racing.emplace_back(launch(gate[0], dir + "/s", dir + "/console.lock"),
                                launch(gate[0], dir + "/s", dir + "/console.lock"));
        }
        ::close(gate[0]);
        ::close(gate[1]); // every launch of the batch claims now
        for (size_t i = 0; i < racing.size(); ++i) {
            SCOPED_TRACE(first + int(i));
            auto &[a, b] = racing[i];
            ASSERT_GT(a.pid, 0);
            ASSERT_GT(b.pid, 0);
            int sa = 0, sb = 0;
            QList<QByteArray> said{a.finish(&sa), b.finish(&sb)};
            std::sort(said.begin(), said.end());
            EXPECT_EQ(said.join('|').toStdString(), "console\nraised\n|handed over\n");
            EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0 && WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
        }
        if (HasFailure())
            return;
    }
}

// A console that was killed leaves its lock behind; the next launch runs.
// A console that is alive keeps its place however old its lock.
TEST_F(SingleInstanceTest, ALockIsTakenOverOnlyFromAConsoleThatIsGone)
{
    const QString dir = place(0);
    const QString socket = dir + "/s", lock = dir + "/console.lock";
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Launch running = launch(gate[0], socket, lock);
    ASSERT_GT(running.pid, 0);
    ::close(gate[0]);
    ::close(gate[1]);
    char line[16] = {};
    ASSERT_EQ(::read(running.out, line, 8), 8);
    ASSERT_EQ(QByteArray(line), "console\n");

    // Long past any age limit: the holder is alive, so it still holds.
    const struct utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    ASSERT_EQ(::utime(QFile::encodeName(lock).constData(), &old), 0);
    {
        SingleInstance second(socket, lock);
        EXPECT_FALSE(second.claim());
        EXPECT_FALSE(second.isListening());
    }
    int status = 0;
    EXPECT_EQ(running.finish(&status), "raised\n") << "the live console was asked forward";

    // Killed while holding the lock: the lock and the socket file stay behind.
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Launch killed = launch(gate[0], socket, lock);
    ::close(gate[0]);
    ::close(gate[1]);
    ASSERT_EQ(::read(killed.out, line, 8), 8);
    ::kill(killed.pid, SIGKILL);
    killed.finish(&status);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFile::exists(lock));
    SingleInstance next(socket, lock);
    EXPECT_TRUE(next.claim());
    EXPECT_TRUE(next.isListening());
}

// A lock that names this very process but is not one it holds was left by a
// killed console whose process id came round again.
TEST_F(SingleInstanceTest, ALockUnderARecycledProcessIdIsStale)
{
    const QString dir = place(0);
    const QString lock = dir + "/console.lock";
    {
        QLockFile ours(dir + "/model.lock");
        ASSERT_TRUE(ours.tryLock(0));
        ASSERT_TRUE(QFile::copy(dir + "/model.lock", lock));
    }
    SingleInstance next(dir + "/s", lock);
    EXPECT_TRUE(next.claim());
    // While it holds the lock, another claim in the same process still finds it taken.
    SingleInstance again(dir + "/s", lock);
    EXPECT_FALSE(again.claim());
}

// A launch that knocks while the console is quitting is not handed over to
// it: the console turns the knock away, and the launch takes the lock once
// the console has let it go. Both ways a quit can meet a knock: taken but
// not yet read when the quit begins, and read while a quit signal waits.
TEST_F(SingleInstanceTest, ALaunchDuringAQuitWaitsForTheLockAndRuns)
{
    for (const bool signalWaiting : {false, true}) {
        SCOPED_TRACE(signalWaiting ? "read while a quit signal waits" : "taken, then the quit begins");
        const QString dir = place(int(signalWaiting));
        const QString socket = dir + "/s", lock = dir + "/console.lock";
        auto console = std::make_unique<SingleInstance>(socket, lock);
        ASSERT_TRUE(console->claim());
        auto *server = console->findChild<QLocalServer *>();
        ASSERT_NE(server, nullptr);
        QSignalSpy knocked(server, &QLocalServer::newConnection);
        if (signalWaiting)
            console->setQuitting([] { return true; });

        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        Launch next = launch(gate[0], socket, lock);
        ASSERT_GT(next.pid, 0);
        ::close(gate[0]);
        ::close(gate[1]);
        if (signalWaiting) {
            ASSERT_TRUE(waitUntil([&] { return !knocked.isEmpty(); }, 10000));
            // The loop goes on until the knock has been read and turned away.
            ASSERT_TRUE(waitUntil(
                [&] {
                    const QList<QLocalSocket *> peers = console->findChildren<QLocalSocket *>();
                    return std::all_of(peers.begin(), peers.end(),
                                       [](QLocalSocket *p) { return p->state() == QLocalSocket::UnconnectedState; });
                },
                10000));
        } else {
            // No event loop turns meanwhile (the console is on its way out):
            // the knock is taken but nobody reads it.
            QObject::disconnect(server, &QLocalServer::newConnection, console.get(), nullptr);
            ASSERT_TRUE(server->waitForNewConnection(10000));
            console->leave();
        }
        console.reset();

        char line[16] = {};
        EXPECT_EQ(::read(next.out, line, 8), 8);
        EXPECT_EQ(QByteArray(line), "console\n");
        ::kill(next.pid, SIGKILL);
        int status = 0;
        next.finish(&status);
    }
}

// A quit that takes longer than any launch waits (a long clip sealed on the
// way out): the launch keeps waiting while the console is alive and said it
// is quitting, says so, and runs once the console is gone. Here each of the
// launch's waits lasts 50 ms, and the quit goes on until the launch has said
// it waits.
TEST_F(SingleInstanceTest, ALaunchDuringAQuitLongerThanItsWaitsRunsOnceTheConsoleIsGone)
{
    const QString dir = place(0);
    const QString socket = dir + "/s", lock = dir + "/console.lock";
    auto console = std::make_unique<SingleInstance>(socket, lock);
    ASSERT_TRUE(console->claim());
    console->leave();

    Heard next(socket, lock);
    ASSERT_GT(next.launch.pid, 0);
    const QByteArray waiting = "kestrel: Kestrel is finishing its last run's work — it opens when that is done (the "
                               "console running as process "
        + QByteArray::number(QCoreApplication::applicationPid()) + " is still quitting";
    EXPECT_TRUE(waitUntil([&] { return next.hear().contains(waiting) || next.said.contains("handed over"); }, 20000))
        << next.said.toStdString();
    EXPECT_TRUE(next.said.contains(waiting)) << next.said.toStdString();
    EXPECT_FALSE(next.said.contains("handed over")) << next.said.toStdString();
    EXPECT_EQ(::kill(next.launch.pid, 0), 0) << "the launch still waits";

    console.reset(); // the quit ends
    EXPECT_TRUE(waitUntil([&] { return next.hear().contains("console\n"); }, 20000)) << next.said.toStdString();
    EXPECT_FALSE(QFile::exists(lock + ".quitting")) << "the new console keeps no mark of the old one's quit";
}

// A console that ended without removing its mark (killed mid-quit) leaves it
// to the next holder, which drops it as it takes the lock: a launch that
// finds that console not answering is never kept waiting by the old mark,
// though it names the same process id (a fresh process namespace hands out
// the same small ids).
TEST_F(SingleInstanceTest, AMarkLeftByAnEarlierQuitMakesNoLaunchWait)
{
    const QString dir = place(0);
    const QString socket = dir + "/s", lock = dir + "/console.lock";
    {
        QFile stale(lock + ".quitting");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    }
    SingleInstance console(socket, lock);
    ASSERT_TRUE(console.claim());
    // Busy: it takes no knock.
    auto *server = console.findChild<QLocalServer *>();
    ASSERT_NE(server, nullptr);
    QObject::disconnect(server, &QLocalServer::newConnection, &console, nullptr);

    Heard next(socket, lock);
    ASSERT_GT(next.launch.pid, 0);
    EXPECT_TRUE(waitUntil([&] { return next.hear().contains("handed over"); }, 20000)) << next.said.toStdString();
    EXPECT_FALSE(next.said.contains("still quitting")) << next.said.toStdString();
}

namespace {
// Sets a file's modification time, as a console renewing its mark would.
bool touchAt(const QString &path, const QDateTime &when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const struct timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000L},
                                      {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// What this process says through Qt's warnings while one is alive.
struct Said
{
    Said()
    {
        heard().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            heard() << text;
        });
    }
    ~Said() { qInstallMessageHandler(previous); }
    static QStringList &heard()
    {
        static QStringList lines;
        return lines;
    }
    QtMessageHandler previous;
};
} // namespace

namespace {
// A console that has begun its quit and stays in it (a separate process, as
// a launch never waits for its own), killed when this goes.
struct QuittingConsole
{
    explicit QuittingConsole(const QString &dir)
        : socket(dir + "/s"), lock(dir + "/console.lock"), mark(lock + ".quitting")
    {
        int gate[2];
        if (::pipe2(gate, O_CLOEXEC) != 0)
            return;
        console = launch(gate[0], socket, lock, 0, "quit");
        ::close(gate[0]);
        ::close(gate[1]);
        char buf[32];
        for (ssize_t got; said.size() < 17 && (got = ::read(console.out, buf, sizeof buf)) > 0;)
            said.append(buf, got);
    }
    ~QuittingConsole() { close(); }
    // Gone, as a console at the very end of its quit.
    void close()
    {
        if (console.pid <= 0)
            return;
        ::kill(console.pid, SIGKILL);
        int status = 0;
        console.finish(&status);
        console.pid = -1;
    }
    const QString socket, lock, mark;
    Launch console;
    QByteArray said; // "console\nquitting\n" once it is in its quit
};

const QString waitingNotice = "Kestrel is finishing its last run's work — it opens when that is done";
} // namespace

// A launch behind a quitting console says at once, on standard error and on
// the desktop, that it waits for it. A console stuck in its quit (stopped, or
// a seal hung on a dead disk) stops renewing its mark: 30 s later (the quit's
// own 25 s and a margin) the launch ends, says why, and starts no second
// console. It also ends after ten minutes of a quit that keeps renewing. A
// step of the wall clock, which stamps the mark, neither ends nor stretches
// the wait. Once the old console is gone the next launch runs. Time here is
// the launch's own, moved by its pauses.
TEST_F(SingleInstanceTest, ALaunchBehindAQuitSaysItWaitsAndGivesUpOnOneThatMakesNoProgress)
{
    struct Row
    {
        const char *what;
        double renewedForS; // how long the quitting console renews its mark; < 0: for ever
        double endsAtS;
        const char *why;    // nullptr: the launch runs once the console has closed
        double closesAtS = -1;
        double wallStepS = 0; // the wall clock stepped by this much 30 s in
    };
    const Row rows[] = {
        {"renewed for two minutes, then stopped", 120, 150, "has made no progress for 30 s"},
        {"stopped at once", 0, 30, "has made no progress for 30 s"},
        {"renewed for ever", -1, 600, "has not closed in 10 minutes"},
        {"a step silent for 25 s, then closed", 0, 25, nullptr, 25},
        {"the wall clock stepped a minute on", 120, 150, "has made no progress for 30 s", -1, 60},
        {"the wall clock stepped a minute back", 120, 150, "has made no progress for 30 s", -1, -60},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QuittingConsole old(place(n++));
        ASSERT_EQ(old.said, "console\nquitting\n");
        const QString &socket = old.socket, &lock = old.lock, &mark = old.mark;
        const qint64 pid = old.console.pid;
        ::kill(pid, SIGSTOP); // as a hung quit

        FakeQuitTime time;
        const QDateTime wallStart = QDateTime::currentDateTime();
        const auto wall = [&] {
            return wallStart.addMSecs(time.ms + (time.seconds() >= 30 ? qint64(row.wallStepS * 1000) : 0));
        };
        ASSERT_TRUE(touchAt(mark, wall()));
        FakeNotificationBus desktop;
        double noticedAtS = -1;
        SingleInstance next(socket, lock);
        next.setPatience(50, 50);
        next.setNotifications(&desktop);
        next.setTiming(&time, [&](int ms) {
            if (noticedAtS < 0 && !desktop.shown.empty())
                noticedAtS = time.seconds();
            time.ms += ms;
            const double at = time.seconds();
            if (row.renewedForS < 0 || at <= row.renewedForS)
                touchAt(mark, wall());
            if (row.closesAtS >= 0 && at >= row.closesAtS)
                old.close();
            // A launch that would wait on for ever is let through here, so
            // the test ends either way.
            if (at > 700)
                old.close();
        });
        bool claimed = false;
        double endedAtS = -1;
        {
            Said said;
            claimed = next.claim();
            endedAtS = time.seconds();
            const QStringList &lines = Said::heard();
            EXPECT_EQ(lines.filter("kestrel: " + waitingNotice + " (the console running as process "
                                   + QString::number(pid) + " is still quitting")
                          .size(),
                      1)
                << lines.join('\n').toStdString();
            if (!row.why) {
                EXPECT_TRUE(lines.filter("this launch ends").isEmpty()) << lines.join('\n').toStdString();
            } else {
                EXPECT_TRUE(lines.filter("is still quitting and " + QString(row.why)).size() == 1
                            && lines.filter("process " + QString::number(pid)).size() >= 1
                            && lines.filter("this launch ends").size() == 1)
                    << lines.join('\n').toStdString();
            }
        }
        EXPECT_NEAR(endedAtS, row.endsAtS, 0.25);
        ASSERT_GE(desktop.shown.size(), 1u);
        EXPECT_EQ(desktop.shown[0].body, waitingNotice + ".");
        EXPECT_GE(noticedAtS, 0);
        EXPECT_LE(noticedAtS, 2.0) << "the launch said nothing at first";
        if (!row.why) {
            EXPECT_TRUE(claimed) << "the launch is the console once the old one has closed";
            EXPECT_EQ(desktop.shown.size(), 1u);
            continue;
        }
        EXPECT_FALSE(claimed) << "a second console beside the old one";
        EXPECT_FALSE(next.isListening());
        ASSERT_EQ(desktop.shown.size(), 2u);
        EXPECT_EQ(desktop.shown[1].title, "Kestrel did not start");
        EXPECT_TRUE(desktop.shown[1].body.contains("process " + QString::number(pid)))
            << desktop.shown[1].body.toStdString();
        EXPECT_TRUE(desktop.shown[1].body.contains(row.why)) << desktop.shown[1].body.toStdString();

        // The old console ends; the next launch is the console.
        old.close();
        SingleInstance after(socket, lock);
        EXPECT_TRUE(after.claim());
        EXPECT_FALSE(QFile::exists(mark));
    }
}

// The old console's last moment: it removes its mark, then lets its lock go.
// A launch whose patience is over by then, one that waited behind the quit
// and one that never saw it, still finds the lock free and is the console:
// a double-click after a quit always ends with one console.
TEST_F(SingleInstanceTest, ALaunchWhosePatienceEndsAsTheOldConsoleClosesBecomesTheConsole)
{
    struct Row
    {
        const char *what;
        double markRemovedAtS; // < 0: gone before the launch looks
        double lockLetGoAfterS;
    };
    const Row rows[] = {
        {"waited 40 s, then the mark removed and the lock let go 0.3 s later", 40, 0.3},
        {"waited 40 s, then the mark removed and the lock let go 3 s later", 40, 3},
        {"the mark removed as the launch looks, the lock let go at once", -1, 0},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QuittingConsole old(place(n++));
        ASSERT_EQ(old.said, "console\nquitting\n");
        if (row.markRemovedAtS < 0)
            ASSERT_TRUE(QFile::remove(old.mark));

        FakeQuitTime time;
        const QDateTime wallStart = QDateTime::currentDateTime();
        SingleInstance next(old.socket, old.lock);
        next.setPatience(0, 0);
        next.setTiming(&time, [&](int ms) {
            time.ms += ms;
            const double at = time.seconds();
            if (at < row.markRemovedAtS)
                touchAt(old.mark, wallStart.addMSecs(time.ms));
            else if (QFile::exists(old.mark))
                QFile::remove(old.mark);
            if (at >= std::max(row.markRemovedAtS, 0.0) + row.lockLetGoAfterS)
                old.close();
        });
        Said said;
        EXPECT_TRUE(next.claim()) << Said::heard().join('\n').toStdString();
        EXPECT_TRUE(next.isListening());
        EXPECT_TRUE(Said::heard().filter("this launch ends").isEmpty()) << Said::heard().join('\n').toStdString();
    }
}

// A clip sealed at the quit on a disk that writes 16 KB a second, 90 s of
// writing in all: each piece that reaches the disk is progress, so the quit
// waits for the whole seal, and the launch behind it keeps waiting while the
// quitting console's mark is renewed, then becomes the console.
TEST_F(SingleInstanceTest, ASlowSealAtQuitIsWaitedForAndTheLaunchBehindItBecomesTheConsole)
{
    constexpr size_t rate = 16 * 1024;
    const QString dir = place(0);
    const QString socket = dir + "/s", lock = dir + "/console.lock";
    Vault::configure(platform);
    Vault::setSealingEnabled(true);
    ASSERT_TRUE(Vault::seal("probe")) << "a usable key";
    const QString clip = dir + "/kestrel-cam-01-20260314-120000.mp4";
    QByteArray bytes(int(90 * rate), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    auto console = std::make_unique<SingleInstance>(socket, lock);
    ASSERT_TRUE(console->claim());
    console->leave();
    Heard next(socket, lock);
    ASSERT_GT(next.launch.pid, 0);

    bool ended = false;
    Vault::Kept kept = Vault::Kept::plain;
    sealBytesPerSecond = rate;
    {
        QuitWaits waits([&console](qint64) { console->renew(); }, [&ended] { ended = true; });
        waits.runOrEnd("seal", [&] { kept = Vault::sealClip(clip); });
    }
    sealBytesPerSecond = 0;
    EXPECT_FALSE(ended) << "the quit gave up on a seal that moved";
    EXPECT_EQ(kept, Vault::Kept::sealed);
    EXPECT_EQ(Vault::decryptedData(clip), std::optional<QByteArray>(bytes));
    EXPECT_FALSE(next.hear().contains("this launch ends")) << next.said.toStdString();
    EXPECT_TRUE(next.said.contains("is still quitting")) << next.said.toStdString();

    console.reset(); // the quit ends
    EXPECT_TRUE(waitUntil([&] { return next.hear().contains("console\n"); })) << next.said.toStdString();
    Vault::configure(Platform{});
}

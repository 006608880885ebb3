// The built console stopped by SIGTERM in its first seconds and launched
// again at once, as a session that restarts it does.
#include "console/ConsoleEnvironment.h"
#include "fakes/TestEnv.h"
#include "platform/Defaults.h"
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// One round: its own home, the console stopped, the launch that follows it.
struct Round
{
    qint64 stopAtMs = 0;
    QString root;
    QProcess first, second;
    // When the first reached its own first lines, ms into the batch; -1 before.
    qint64 begunAtMs = -1;
    bool stopped = false;

    QString lock() const { return root + "/.config/kestrel/console.lock"; }
    qint64 lockHolder() const
    {
        qint64 pid = 0;
        QString host, app;
        return QLockFile(lock()).getLockInfo(&pid, &host, &app) ? pid : 0;
    }
    void start(QProcess &p)
    {
        p.setProcessEnvironment(consoleEnvironment(root));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(root);
        p.setChildProcessModifier([] {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = std::min<rlim_t>(files.rlim_max / 2, 1024);
            ::setrlimit(RLIMIT_NOFILE, &files);
        });
        p.start(QStringLiteral(KESTREL_BINARY), {});
    }
    // Until then it is being loaded (its libraries and their initialisers),
    // where no program can catch a signal; its first lines raise its soft
    // open-file limit, started below the hard one as a desktop starts it.
    bool mainBegun() const
    {
        rlimit files{};
        return ::prlimit(pid_t(first.processId()), RLIMIT_NOFILE, nullptr, &files) == 0
            && files.rlim_cur == files.rlim_max;
    }
    std::string said() { return (first.readAll() + "\n--- second launch:\n" + second.readAll()).toStdString(); }
    ~Round()
    {
        for (QProcess *p : {&first, &second})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
};

} // namespace

// SIGTERM at moments before, across and after the place in the start-up where
// the quit handler used to be installed, then a second launch at once: the
// first console ends cleanly, and the second launch never hands over to it
// while it is on its way out. It waits for the lock and runs, so one console
// runs in every round.
TEST(ConsoleRelaunch, ASecondLaunchDuringAQuitAtStartRunsTheConsole)
{
    constexpr int rounds = 20, atOnce = 4;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (int batch = 0; batch < rounds; batch += atOnce) {
        std::vector<std::unique_ptr<Round>> running;
        for (int i = batch; i < batch + atOnce; ++i) {
            auto r = std::make_unique<Round>();
            // 0.2 s to 3 s after start, evenly.
            r->stopAtMs = 200 + i * 2800 / (rounds - 1);
            r->root = tmp.path() + QStringLiteral("/round-%1").arg(i);
            QDir().mkpath(r->root + "/.config/kestrel");
            Defaults d(r->root + "/.config/kestrel/settings.ini");
            d.set("onboarded", true);
            // Pairing polls always; here it asks a closed loopback port, never the network.
            d.set("rendezvousURL", "http://127.0.0.1:9");
            d.sync();
            running.push_back(std::move(r));
        }
        QElapsedTimer since;
        since.start();
        for (auto &r : running)
            r->start(r->first);
        for (auto &r : running)
            ASSERT_TRUE(r->first.waitForStarted(60000));
        // Each stopped at its moment after its own code began to run, the
        // second launch right behind.
        std::vector<Round *> order;
        for (auto &r : running)
            order.push_back(r.get());
        const auto waiting = [&] {
            return std::any_of(order.begin(), order.end(), [](Round *r) { return !r->stopped; });
        };
        while (waiting() && since.elapsed() < 60000) {
            for (Round *r : order) {
                if (r->stopped)
                    continue;
                if (r->begunAtMs < 0 && r->mainBegun())
                    r->begunAtMs = since.elapsed();
                if (r->begunAtMs >= 0 && since.elapsed() >= r->begunAtMs + r->stopAtMs) {
                    ::kill(pid_t(r->first.processId()), SIGTERM);
                    r->stopped = true;
                    r->start(r->second);
                }
            }
            QThread::msleep(1);
        }
        ASSERT_FALSE(waiting()) << "a console never began to run";
        for (Round *r : order) {
            SCOPED_TRACE(QStringLiteral("SIGTERM %1 ms after start").arg(r->stopAtMs).toStdString());
            ASSERT_TRUE(r->second.waitForStarted(60000));
            ASSERT_TRUE(waitUntil([&] { return r->first.state() == QProcess::NotRunning; }, 60000)) << r->said();
            EXPECT_EQ(r->first.exitStatus(), QProcess::NormalExit) << r->said();
            EXPECT_EQ(r->first.exitCode(), 0) << r->said();
            // The first is gone: the second holds the lock, and runs.
            EXPECT_TRUE(waitUntil(
                [&] { return r->second.state() == QProcess::NotRunning || r->lockHolder() == r->second.processId(); },
                60000));
            EXPECT_EQ(r->second.state(), QProcess::Running) << "nothing runs\n" << r->said();
            EXPECT_EQ(r->lockHolder(), r->second.processId()) << r->said();
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

// The built console under strain from its surroundings: a desktop proxy that
// never answers, a process that runs out of descriptors.
#include "console/ConsoleEnvironment.h"
#include "core/KeptClips.h"
#include "fakes/TestEnv.h"
#include "ops/Vault.h"
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <sys/resource.h>

namespace {

// Takes every connection and never says a word: a PAC script that never comes.
class SilentServer
{
public:
    SilentServer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                s->setParent(&server);
                ++accepted;
            }
        });
    }
    QString pacURL() const { return QStringLiteral("pac+http://127.0.0.1:%1/proxy.pac").arg(server.serverPort()); }
    int accepted = 0;

private:
    QTcpServer server;
};

class ConsoleStrain : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        // A returning operator: past the first run, the console starts at launch.
        defaults->set("onboarded", true);
        // Pairing polls always; here it asks a closed loopback port, never the network.
        defaults->set("rendezvousURL", "http://127.0.0.1:9");
    }
    void TearDown() override
    {
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished(5000);
        }
        TestEnv::TearDown();
    }

    void launch(const QProcessEnvironment &env)
    {
        defaults->sync();
        console.setProcessEnvironment(env);
        console.setProcessChannelMode(QProcess::MergedChannels);
        console.setWorkingDirectory(home());
        console.start(QStringLiteral(KESTREL_BINARY), {});
        ASSERT_TRUE(console.waitForStarted(60000));
    }
    QString dailyLog() const
    {
        QString all;
        for (const QFileInfo &fi : QDir(places.evidenceDir()).entryInfoList({"activity-*.log"}, QDir::Files)) {
            QFile f(fi.absoluteFilePath());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
    std::string output() { return console.readAll().toStdString(); }
    // The console's environment with the desktop's proxy set to the PAC
    // script `pac` serves.
    QProcessEnvironment behindProxy(const SilentServer &pac) const
    {
        QProcessEnvironment env = consoleEnvironment(home());
        for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            env.insert(name, pac.pacURL());
        for (const char *name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
            env.remove(name);
        return env;
    }

    QProcess console;
};

} // namespace

// Qt joins its proxy thread when its statics go; that thread is stuck
// fetching the PAC script for good.
TEST_F(ConsoleStrain, EndsWithinTwoSecondsOfSigtermWhileTheProxyLookupHangs)
{
    SilentServer pac;
    // Its host is not loopback, so the desktop's proxy is asked for the poll.
    defaults->set("rendezvousURL", "http://rendezvous.test:8790");
    launch(behindProxy(pac));
    ASSERT_TRUE(waitUntil([&] { return pac.accepted > 0; }, 60000)) << "the PAC script was never asked for\n"
                                                                    << output();
    const QString silence = "SYSTEM PROXY DID NOT ANSWER FOR rendezvous.test:8790 — SENDING WITHOUT IT";
    EXPECT_TRUE(waitUntil([&] { return dailyLog().contains(silence); }, 10000)) << dailyLog().toStdString();
    // Polls go on meanwhile; the silence is told once. A quit while the
    // vision model still loads waits for the load, whatever the proxy does.
    waitUntil([] { return false; }, 3000);
    ASSERT_TRUE(waitUntil([&] { return dailyLog().contains("ON-DEVICE VISION:"); }, 60000)) << dailyLog().toStdString();

    QElapsedTimer since;
    since.start();
    console.terminate();
    EXPECT_TRUE(waitUntil([&] { return console.state() == QProcess::NotRunning; }, 2000))
        << "still running " << since.elapsed() << " ms after SIGTERM";
    ASSERT_TRUE(waitUntil([&] { return console.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit) << output();
    EXPECT_EQ(console.exitCode(), 0);
    EXPECT_EQ(dailyLog().count(silence), 1) << dailyLog().toStdString();
}

// A clip the last run left plain with sealing on is sealed as the console
// starts. A quit meanwhile, even the quick exit past a proxy lookup that
// never returns, waits for that: the clip ends whole and sealed, its mark
// gone, and no temporary file is left.
TEST_F(ConsoleStrain, AClipBeingSealedWhenTheQuickExitRunsIsSealedWithNoPartLeft)
{
    SilentServer pac;
    defaults->set("rendezvousURL", "http://rendezvous.test:8790");
    defaults->set("vaultSealing", true);
    const QString clips = places.clipsDir();
    const QString name = "kestrel-net-01-20250101-000000.mp4";
    // Sparse, so only the sealed copy takes room.
    constexpr qint64 size = qint64(16) << 20;
    // The start seals only with room for live recording left over; where
    // this machine's disk is too full for that, the clips live in memory.
    const auto roomy = [&] {
        const std::optional<KeptClips::Space> space = KeptClips::diskSpace(clips);
        return space && space->free >= quint64(size) + KeptClips::reserve(space->total) + (quint64(64) << 20);
    };
    std::unique_ptr<QTemporaryDir> inMemory;
    if (!roomy() && QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        inMemory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kestrel-clips-XXXXXX"));
        ASSERT_TRUE(inMemory->isValid());
        ASSERT_TRUE(QDir(clips).removeRecursively());
        ASSERT_TRUE(QFile::link(inMemory->path(), clips));
    }
    if (!roomy())
        GTEST_SKIP() << "no disk here has room to seal a clip at start";
    {
        QFile clip(clips + "/" + name);
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        ASSERT_EQ(clip.write("plain clip"), 10);
        ASSERT_TRUE(clip.resize(size));
        QFile mark(clips + "/." + name + ".seal");
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    }
    // The seal's writes wait while this file is there, so the seal is still
    // under way when the quit comes, on any disk.
    const QString hold = home() + "/hold-seal";
    {
        QFile held(hold);
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment env = behindProxy(pac);
    env.insert("LD_PRELOAD", KESTREL_HOLD_WRITES);
    env.insert("KESTREL_HOLD_WRITES_TO", "/.kestrel-");
    env.insert("KESTREL_HOLD_WRITES_WHILE", hold);
    launch(env);
    const auto temporaries = [&] { return QDir(clips).entryList({".kestrel-*.part"}, QDir::Files | QDir::Hidden); };
    ASSERT_TRUE(waitUntil([&] { return pac.accepted > 0 && !temporaries().isEmpty(); }, 60000))
        << "the lookup never started or the clip was never being sealed\n"
        << output();

    console.terminate();
    // The quit waits for the seal, however long its write takes.
    waitUntil([&] { return console.state() == QProcess::NotRunning; }, 2000);
    EXPECT_EQ(console.state(), QProcess::Running) << "the quit did not wait for the seal\n" << output();
    ASSERT_TRUE(QFile::remove(hold));
    ASSERT_TRUE(waitUntil([&] { return console.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit) << output();
    EXPECT_EQ(console.exitCode(), 0);
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(", ").toStdString();
    QFile clip(clips + "/" + name);
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    EXPECT_EQ(clip.read(4), Vault::magic());
    EXPECT_EQ(clip.size(), size + 32);
    EXPECT_FALSE(QFile::exists(clips + "/." + name + ".seal"));
}

// A console whose soft descriptor limit is cut to what it holds for a few
// seconds: every new descriptor fails meanwhile (sockets, pipes, files, the
// wakeup descriptor of a thread started then). It goes on running, and once
// the limit is back it answers a second launch.
TEST_F(ConsoleStrain, RunningOutOfDescriptorsForAMomentNeitherEndsNorStopsTheConsole)
{
    const QProcessEnvironment env = consoleEnvironment(home());
    // Started as a desktop starts it: with the usual soft limit below the hard one.
    console.setChildProcessModifier([] {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::min<rlim_t>(files.rlim_max / 2, 1024);
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    launch(env);
    ASSERT_TRUE(waitUntil([&] { return dailyLog().contains("BOOT SEQUENCE INITIATED"); }, 60000)) << output();
    const pid_t pid = pid_t(console.processId());
    rlimit before{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
    EXPECT_EQ(before.rlim_cur, before.rlim_max) << "the soft limit is raised to the hard one at start";

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto held = rlim_t(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
        const rlimit tight{held, before.rlim_max};
        ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
        waitUntil([&] { return console.state() != QProcess::Running; }, 4000);
        ::prlimit(pid, RLIMIT_NOFILE, &before, nullptr);
        ASSERT_EQ(console.state(), QProcess::Running) << output();
        waitUntil([] { return false; }, 2500);
    }

    // A second launch knocks: the console takes the connection and the
    // launch ends at once, instead of becoming a console of its own.
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(KESTREL_BINARY), {});
    ASSERT_TRUE(second.waitForStarted(60000));
    EXPECT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000))
        << "the running console did not answer";
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished(5000);
    }
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(console.state(), QProcess::Running) << output();
}

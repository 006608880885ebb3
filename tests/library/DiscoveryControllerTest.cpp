#include "core/ControllerEnv.h"
#include "core/HostDiscovery.h"
#include "fakes/FakeMdnsBrowser.h"
#include "fakes/LoopbackLan.h"
#include <QSignalSpy>

using Host = DeviceManager::DiscoveredHost;

// The controller's discovery over loopback "cameras" on 127.0.0.x only.
class DiscoveryController : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        // Retry on a fresh port if another process holds it on one of the addresses.
        for (int attempt = 0; attempt < 5 && lan.servers.size() < 4; ++attempt) {
            lan = LoopbackLan();
            lan.add(3, 200) && lan.add(7, 404) && lan.add(10, 200) && lan.add(12, 200);
        }
        ASSERT_EQ(lan.servers.size(), 4u);
        platform.mdns = &mdns;
        make();
        HostDiscovery &job = manager->hostDiscovery();
        job.sweeper().setPort(lan.port);
        // Every address here answers: a long time-out costs nothing, and an
        // answer may take over a second on a loaded machine.
        job.sweeper().setProbeTimeoutMs(10000);
        job.setSubnetPrefix([] { return std::optional<QString>("127.0.0"); });
    }

    void onWall(const QStringList &urls)
    {
        QList<CameraFeed *> feeds;
        for (const QString &url : urls)
            feeds << new CameraFeed(QUrl(url), "cam", int(feeds.size()), &clock, manager.get());
        manager->setFeeds(feeds);
    }

    void runToEnd() { ASSERT_TRUE(waitUntil([&] { return !manager->discoveringHosts(); }, 60000)); }

    QStringList logTexts() const
    {
        QStringList out;
        for (const LogEntry &e : manager->log())
            out << e.text;
        return out;
    }

    LoopbackLan lan;
    FakeMdnsBrowser mdns;
};

TEST_F(DiscoveryController, PublishesMergedOrderedHostsAndRunsOneJobAtATime)
{
    // .3 is a phone whose camera app answers the sweep too; .7 a phone without
    // it; .10 is on the wall; .12 is on the wall only with a trailing slash.
    mdns.next.services = {FakeMdnsBrowser::phone(7), FakeMdnsBrowser::phone(3)};
    onWall({lan.url(10, "/video"), lan.url(12, "/video/")});
    QSignalSpy scanning(manager.get(), &DeviceManager::scanningLANChanged);

    manager->discoverHosts();
    manager->discoverHosts();
    EXPECT_TRUE(manager->discoveringHosts());
    EXPECT_FALSE(manager->discoveryStatus()) << "kept until the job ends";
    runToEnd();

    const QList<Host> expected = {
        {"WIFI CAM (127.0.0.12)", lan.url(12, "/video"), "LAN :8080", true},
        {"ANDROID · WIRELESS DEBUG (127.0.0.3)", lan.url(3, "/video"), "ADB MDNS", true},
        {"ANDROID · WIRELESS DEBUG (127.0.0.7)", lan.url(7, "/video"), "ADB MDNS", false},
    };
    EXPECT_EQ(manager->discoveredHosts(), expected);
    EXPECT_EQ(manager->discoveryStatus(), QString("3 HOSTS FOUND — CONNECT BELOW"));
    EXPECT_EQ(mdns.typesAsked.size(), 1);
    for (int n : {3, 10, 12})
        EXPECT_EQ(lan.at(n).requests.count("/shot"), n == 3 ? 2 : 1) << n; // the phone is probed, then swept

    // Newest first: one start line, then the result.
    EXPECT_EQ(logTexts(), QStringList({"DISCOVERY — 3 HOSTS FOUND — CONNECT BELOW",
                                        "LOOKING FOR CAMERAS — PHONES + LAN :8080…"}));
    EXPECT_EQ(manager->log()[0].level, LogEntry::Level::ok);
    EXPECT_EQ(manager->log()[1].level, LogEntry::Level::ok);
    ASSERT_EQ(scanning.count(), 2);
    EXPECT_FALSE(manager->scanningLAN());
}

TEST_F(DiscoveryController, LaterJobsReplaceTheResultAndWordIt)
{
    struct Case
    {
        const char *name;
        QList<int> answering;   // addresses whose /shot answers 200
        QStringList wall;
        QString status;
        LogEntry::Level level;
    };
    const Case cases[] = {
        {"two on the wall", {3, 10}, {lan.url(3, "/video"), lan.url(10, "/video")},
         "NO NEW HOSTS — 2 FOUND BUT ALREADY LINKED", LogEntry::Level::ok},
        {"one new", {10}, {}, "1 HOST FOUND — CONNECT BELOW", LogEntry::Level::ok},
        {"nothing answers", {}, {lan.url(10, "/video")},
         "NO HOSTS FOUND — CHECK THE PHONE'S WIRELESS DEBUGGING / PRISM, AND THIS COMPUTER'S LOCAL NETWORK ACCESS",
         LogEntry::Level::warn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto &[n, server] : lan.servers)
            server->answer("/shot", c.answering.contains(n) ? 200 : 404);
        onWall(c.wall);
        manager->discoverHosts();
        runToEnd();
        EXPECT_EQ(manager->discoveryStatus(), c.status);
        EXPECT_EQ(manager->discoveredHosts().size(), c.status.startsWith("1 HOST") ? 1 : 0);
        EXPECT_EQ(manager->log()[0].text, "DISCOVERY — " + c.status);
        EXPECT_EQ(manager->log()[0].level, c.level);
    }
}

#include "core/HostDiscovery.h"
#include "fakes/FakeMdnsBrowser.h"
#include "fakes/LoopbackLan.h"
#include "fakes/ProbeServer.h"
#include "fakes/TestEnv.h"
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <memory>

namespace {
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

DiscoveredHost host(QString label, QString url, QString via, bool reachable)
{
    return DiscoveredHost{std::move(label), std::move(url), std::move(via), reachable};
}
} // namespace

class Sweep : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        // Retry on a fresh port if another process holds it on one of the addresses.
        for (int attempt = 0; attempt < 5 && lan.servers.size() < 5; ++attempt) {
            lan = LoopbackLan();
            lan.add(3, 200) && lan.add(7, 404) && lan.add(10, 200) && lan.add(12, 0) && lan.add(20, 500);
        }
        ASSERT_EQ(lan.servers.size(), 5u);
        sweep.setPort(lan.port);
        sweep.setProbeTimeoutMs(probeTimeoutMs);
    }
    // Every sweep waits this long for the address that never answers, but an
    // answer may take over a second on a loaded machine: the 254 probes, the
    // answering servers and the time-outs all share this thread.
    static constexpr int probeTimeoutMs = 5000;
    LoopbackLan lan;
    HostSweep sweep;
};

TEST_F(Sweep, ListsOnlyAddressesWhoseShotAnswers200)
{
    QStringList found = await(sweep.sweep("127.0.0"));
    found.sort();
    EXPECT_EQ(found, QStringList({"127.0.0.10", "127.0.0.3"}));
    for (int n : {3, 7, 10, 12, 20})
        EXPECT_EQ(lan.at(n).requests, QStringList{"/shot"}) << n;
}

TEST_F(Sweep, RefusesPrefixesThatAreNotThreeOctets)
{
    for (const QString prefix : {"", "127.0", "127.0.0.1", "127.0.x", "127.0.256", "127.0.0."})
        EXPECT_TRUE(await(sweep.sweep(prefix)).isEmpty()) << prefix.toStdString();
    for (auto &[n, server] : lan.servers)
        EXPECT_TRUE(server->requests.isEmpty()) << n;
}

TEST_F(Sweep, ProbeIsTrueOnlyFor200)
{
    EXPECT_TRUE(await(sweep.probe(lan.url(3, "/shot"))));
    EXPECT_FALSE(await(sweep.probe(lan.url(7, "/shot"))));    // 404
    EXPECT_FALSE(await(sweep.probe(lan.url(20, "/shot"))));   // 500
    EXPECT_FALSE(await(sweep.probe(lan.url(12, "/shot"))));   // never answers
    EXPECT_FALSE(await(sweep.probe(lan.url(30, "/shot"))));   // nobody listening
    EXPECT_FALSE(await(sweep.probe("not a url")));
}

class Discovery : public Sweep
{
protected:
    void SetUp() override
    {
        Sweep::SetUp();
        discovery = std::make_unique<HostDiscovery>(&mdns);
        discovery->sweeper().setPort(lan.port);
        discovery->sweeper().setProbeTimeoutMs(probeTimeoutMs);
        discovery->setSubnetPrefix([] { return std::optional<QString>("127.0.0"); });
        discovery->setWallUrls([this] { return wall; });
    }
    DiscoveryOutcome runOnce()
    {
        QSignalSpy spy(discovery.get(), &HostDiscovery::finished);
        EXPECT_TRUE(discovery->start());
        EXPECT_TRUE(waitUntil([&] { return spy.count() > 0; }, 60000));
        return spy.isEmpty() ? DiscoveryOutcome{} : spy.first().first().value<DiscoveryOutcome>();
    }
    FakeMdnsBrowser mdns;
    QStringList wall;
    std::unique_ptr<HostDiscovery> discovery;
};

TEST_F(Discovery, MergesPhonesAndSweepDropsWallFeedsAndOrders)
{
    // .3 is a phone that also answers the sweep, .5 a phone with no camera app,
    // .10 answers the sweep but is already on the wall.
    mdns.next.services = {FakeMdnsBrowser::phone(5), FakeMdnsBrowser::phone(3)};
    wall = {lan.url(10, "/video")};
    const DiscoveryOutcome out = runOnce();

    EXPECT_EQ(mdns.typesAsked, QStringList{"_adb-tls-connect._tcp"});
    const QList<DiscoveredHost> expected = {
        host("ANDROID · WIRELESS DEBUG (127.0.0.3)", lan.url(3, "/video"), "ADB MDNS", true),
        host("ANDROID · WIRELESS DEBUG (127.0.0.5)", lan.url(5, "/video"), "ADB MDNS", false),
    };
    EXPECT_EQ(out.hosts, expected);
    EXPECT_EQ(out.alreadyLinked, 1);
    EXPECT_EQ(out.status, "2 HOSTS FOUND — CONNECT BELOW");
    EXPECT_EQ(out.logLine(), "DISCOVERY — 2 HOSTS FOUND — CONNECT BELOW");
    EXPECT_EQ(out.level, LogEntry::Level::ok);
    EXPECT_TRUE(out.notes.isEmpty());
    EXPECT_FALSE(discovery->busy());
}

TEST_F(Discovery, EverythingOnTheWallIsNoNewHosts)
{
    wall = {lan.url(3, "/video"), lan.url(10, "/video")};
    const DiscoveryOutcome out = runOnce();
    EXPECT_TRUE(out.hosts.isEmpty());
    EXPECT_EQ(out.status, "NO NEW HOSTS — 2 FOUND BUT ALREADY LINKED");
    EXPECT_EQ(out.level, LogEntry::Level::ok);
}

TEST_F(Discovery, AbsentMdnsResponderIsSaidAndTheSweepStillRuns)
{
    mdns.next.available = false;
    mdns.next.problem = "AVAHI DAEMON NOT RUNNING";
    const DiscoveryOutcome out = runOnce();
    ASSERT_EQ(out.notes.size(), 1);
    EXPECT_EQ(out.notes[0].first, "ADB MDNS UNAVAILABLE — AVAHI DAEMON NOT RUNNING");
    EXPECT_EQ(out.notes[0].second, LogEntry::Level::warn);
    EXPECT_EQ(out.hosts.size(), 2);
}

TEST_F(Discovery, OneJobAtATime)
{
    QSignalSpy spy(discovery.get(), &HostDiscovery::finished);
    EXPECT_TRUE(discovery->start());
    EXPECT_TRUE(discovery->busy());
    EXPECT_FALSE(discovery->start());
    ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }, 60000));
    EXPECT_EQ(mdns.typesAsked.size(), 1);
    EXPECT_EQ(lan.at(3).requests, QStringList{"/shot"});
    // The next job may start once the first has ended.
    EXPECT_TRUE(discovery->start());
    ASSERT_TRUE(waitUntil([&] { return spy.count() > 1; }, 60000));
    EXPECT_EQ(spy.count(), 2);
}

TEST(DiscoveryRules, SweepMarksAPhoneReachableAndKeepsItsLabel)
{
    QMap<QString, DiscoveredHost> found;
    const QString url = "http://127.0.0.4:8080/video";
    found.insert(url, host("ANDROID · WIRELESS DEBUG (127.0.0.4)", url, "ADB MDNS", false));
    HostDiscovery::mergeSweep(found, {"127.0.0.4", "127.0.0.9"}, 8080);
    EXPECT_EQ(found.value(url), host("ANDROID · WIRELESS DEBUG (127.0.0.4)", url, "ADB MDNS", true));
    EXPECT_EQ(found.value("http://127.0.0.9:8080/video"),
              host("WIFI CAM (127.0.0.9)", "http://127.0.0.9:8080/video", "LAN :8080", true));
    EXPECT_EQ(found.size(), 2);
}

TEST(DiscoveryRules, ReachableFirstThenUrlAsText)
{
    QList<DiscoveredHost> hosts = {
        host("a", "http://127.0.0.9:8080/video", "LAN :8080", true),
        host("b", "http://127.0.0.2:8080/video", "ADB MDNS", false),
        host("c", "http://127.0.0.10:8080/video", "LAN :8080", true),
        host("d", "http://127.0.0.1:8080/video", "ADB MDNS", false),
    };
    HostDiscovery::order(hosts);
    QStringList labels;
    for (const auto &h : hosts)
        labels << h.label;
    // ".10" sorts before ".9": plain text order, not numeric.
    EXPECT_EQ(labels, QStringList({"c", "a", "d", "b"}));
}

TEST(DiscoveryRules, StatusWording)
{
    auto map = [](std::initializer_list<const char *> hosts) {
        QMap<QString, DiscoveredHost> found;
        for (const char *h : hosts) {
            const QString url = QStringLiteral("http://%1:8080/video").arg(h);
            found.insert(url, host(QString("WIFI CAM (%1)").arg(h), url, "LAN :8080", true));
        }
        return found;
    };
    const struct { const char *name; QMap<QString, DiscoveredHost> found; QStringList wall; QString status; LogEntry::Level level; int listed; } cases[] = {
        {"one new", map({"127.0.0.2"}), {}, "1 HOST FOUND — CONNECT BELOW", LogEntry::Level::ok, 1},
        {"three new", map({"127.0.0.2", "127.0.0.3", "127.0.0.4"}), {}, "3 HOSTS FOUND — CONNECT BELOW", LogEntry::Level::ok, 3},
        {"one linked", map({"127.0.0.2"}), {"http://127.0.0.2:8080/video"}, "NO NEW HOSTS — 1 FOUND BUT ALREADY LINKED", LogEntry::Level::ok, 0},
        {"trailing slash is another stream", map({"127.0.0.2"}), {"http://127.0.0.2:8080/video/"}, "1 HOST FOUND — CONNECT BELOW", LogEntry::Level::ok, 1},
        {"nothing", map({}), {"http://127.0.0.2:8080/video"},
         "NO HOSTS FOUND — CHECK THE PHONE'S WIRELESS DEBUGGING / PRISM, AND THIS COMPUTER'S LOCAL NETWORK ACCESS", LogEntry::Level::warn, 0},
    };
    for (const auto &c : cases) {
        const DiscoveryOutcome out = HostDiscovery::conclude(c.found, c.wall);
        EXPECT_EQ(out.status, c.status) << c.name;
        EXPECT_EQ(out.level, c.level) << c.name;
        EXPECT_EQ(out.hosts.size(), c.listed) << c.name;
    }
}

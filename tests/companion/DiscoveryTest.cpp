#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "fakes/FakeMdnsBrowser.h"
#include "links/PhoneStream.h"
#include "links/PrismDiscovery.h"

TEST(PhoneStreamNames, LabelRule)
{
    EXPECT_EQ(PhoneStream::label("Prism-Hall-Phone"), "PRISM HALL PHONE");
    EXPECT_EQ(PhoneStream::label("kitchen-cam"), "PRISM KITCHEN CAM");
    EXPECT_EQ(PhoneStream::label("prism-x"), "PRISM PRISM X"); // the removal is case-sensitive
    EXPECT_EQ(PhoneStream::shownName("Prism-Hall-Phone"), "HALL PHONE");
}

TEST(PhoneStreamNames, MdnsAddressCleaning)
{
    struct Case
    {
        QString reported;
        QString url;
    } cases[] = {
        {"127.0.0.8", "http://127.0.0.8:8080/video"},
        {"fe80::1%wlan0", ""},
        {"FE80::abcd", ""},
        {"[fe80::1]", ""},
        {"169.254.10.2", ""},
        {"[::1]", "http://[::1]:8080/video"},
        {"::1%lo", "http://[::1]:8080/video"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PhoneStream::url(PhoneStream::cleanMdnsAddress(c.reported), 8080).value_or(QString()), c.url)
            << c.reported.toStdString();
}

class Discovery : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        platform.mdns = &mdns;
    }
    PrismDiscovery &started()
    {
        DeviceManager &dm = make();
        dm.discovery()->manager = &dm;
        dm.discovery()->start();
        return *dm.discovery();
    }
    static MdnsService service(const QString &name, const QString &address, quint16 port = 8080)
    {
        return MdnsService{name, name + ".local", address, port};
    }
    QStringList feedURLs() const
    {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            if (f->isNetwork())
                out << f->networkURL().toString();
        return out;
    }
    int logCount(const QString &text) const
    {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text.contains(text);
        return n;
    }
    FakeMdnsBrowser mdns;
};

TEST_F(Discovery, OneStreamPerServicePreferringIPv4)
{
    // One service per interface and protocol, as Avahi reports them.
    mdns.next.services = {service("Prism-Hall-Phone", "::1%lo"), service("Prism-Hall-Phone", "127.0.0.2"),
                          service("Prism-Hall-Phone", "127.0.0.2"), service("kitchen-cam", "fe80::2%wlan0"),
                          service("kitchen-cam", "::1", 8090), service("prism-x", "169.254.1.1")};
    PrismDiscovery &d = started();
    ASSERT_TRUE(waitUntil([&] { return feedURLs().size() == 2; }));
    EXPECT_EQ(mdns.typesAsked.value(0), "_prism._tcp");
    EXPECT_EQ(feedURLs(), (QStringList{"http://127.0.0.2:8080/video", "http://[::1]:8090/video"}));
    EXPECT_EQ(manager->feeds()[0]->name(), "PRISM HALL PHONE");
    EXPECT_EQ(manager->feeds()[1]->name(), "PRISM KITCHEN CAM");
    EXPECT_EQ(logCount("MDNS DISCOVERY ON — LISTENING FOR PRISM CAMERAS"), 1);
    EXPECT_EQ(logCount("FEED ALREADY ON BUS"), 0);

    // Later looks find the same services: nothing new, nothing said.
    const qsizetype lines = manager->log().size();
    delay.advance(PrismDiscovery::browsePeriod);
    delay.advance(PrismDiscovery::browsePeriod);
    waitUntil([&] { return mdns.typesAsked.size() >= 3; });
    d.start();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(manager->log().size(), lines);
    EXPECT_EQ(feedURLs().size(), 2);
}

TEST_F(Discovery, WithoutAnAvahiDaemonSaysSoOnce)
{
    mdns.next.available = false;
    mdns.next.problem = "AVAHI DAEMON NOT RUNNING";
    PrismDiscovery &d = started();
    ASSERT_TRUE(waitUntil([&] { return logCount("MDNS DISCOVERY UNAVAILABLE — AVAHI DAEMON NOT RUNNING") == 1; }));
    EXPECT_EQ(logCount("MDNS DISCOVERY ON"), 0);
    delay.advance(PrismDiscovery::browsePeriod);
    d.start();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(logCount("MDNS DISCOVERY UNAVAILABLE"), 1);
}

TEST_F(Discovery, DisabledPhoneStaysOffAndRestoringReoffersIt)
{
    mdns.next.services = {service("Prism-Porch", "127.0.0.3")};
    started();
    ASSERT_TRUE(waitUntil([&] { return feedURLs().size() == 1; }));
    manager->disableFeed(manager->feeds().first());
    // A feed removed while the service stays announced: it is not relinked on its own...
    delay.advance(PrismDiscovery::browsePeriod);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(feedURLs().isEmpty());
    // ...and a reappearance does not bring a disabled phone back.
    mdns.next.services = {};
    delay.advance(PrismDiscovery::browsePeriod);
    waitUntil([] { return false; }, 50);
    mdns.next.services = {service("Prism-Porch", "127.0.0.3")};
    delay.advance(PrismDiscovery::browsePeriod);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(feedURLs().isEmpty());
    // Restored at once, without waiting for another announcement.
    manager->resetDisabledOptics();
    EXPECT_EQ(feedURLs(), QStringList{"http://127.0.0.3:8080/video"});
}

TEST_F(Discovery, ReappearingServiceIsLinkedAgainAfterItsFeedWasRemoved)
{
    mdns.next.services = {service("Prism-Den", "127.0.0.4")};
    started();
    ASSERT_TRUE(waitUntil([&] { return feedURLs().size() == 1; }));
    manager->removeFeed(manager->feeds().first());
    mdns.next.services = {};
    delay.advance(PrismDiscovery::browsePeriod);
    waitUntil([] { return false; }, 50);
    mdns.next.services = {service("Prism-Den", "127.0.0.4")};
    delay.advance(PrismDiscovery::browsePeriod);
    EXPECT_TRUE(waitUntil([&] { return feedURLs().size() == 1; }));
}

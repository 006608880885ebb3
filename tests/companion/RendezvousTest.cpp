#include "companion/LoopbackHttp.h"
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "links/AndroidBridge.h"
#include "links/RendezvousClient.h"
#include "platform/Defaults.h"
#include <QRegularExpression>

class Rendezvous : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        server.reply = [this](const SeenRequest &) { return LoopbackHttp::Answer{200, peers, {}}; };
        defaults->set(RendezvousClient::baseURLKey, server.base() + "/rv/");
    }
    RendezvousClient &started()
    {
        DeviceManager &dm = make();
        dm.rendezvous()->manager = &dm;
        dm.rendezvous()->start();
        return *dm.rendezvous();
    }
    // Runs one more poll and waits for its reply to be handled.
    void nextPoll()
    {
        const int before = int(server.seen.size());
        delay.advance(RendezvousClient::pollPeriod);
        ASSERT_TRUE(waitUntil([&] { return server.seen.size() > before; }));
        waitUntil([] { return false; }, 100);
    }
    QStringList logTexts() const
    {
        QStringList out;
        for (const LogEntry &e : manager->log())
            out.prepend(e.text);
        return out;
    }
    QStringList feedURLs() const
    {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            if (f->isNetwork())
                out << f->networkURL().toString();
        return out;
    }
    LoopbackHttp server;
    QByteArray peers = R"({"peers":[]})";
};

TEST_F(Rendezvous, PairCodeIsDrawnOnceAndKept)
{
    const QRegularExpression shape("^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$");
    defaults->set(RendezvousClient::pairCodeKey, QString()); // an empty stored code is replaced
    QString first;
    {
        RendezvousClient rv(platform);
        first = rv.pairCode();
        EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(rv.pairCode(), first);
    }
    reopenDefaults();
    RendezvousClient again(platform);
    EXPECT_EQ(again.pairCode(), first);
    // Over many draws every character of the alphabet shows up, and no other.
    QSet<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        defaults->remove(RendezvousClient::pairCodeKey);
        for (QChar c : again.pairCode())
            seen.insert(c);
    }
    EXPECT_EQ(seen.size(), RendezvousClient::alphabet.size());
}

TEST_F(Rendezvous, AsksForItsCodeAndLinksEachPeerOnce)
{
    peers = R"({"peers":[{"ip":"127.0.0.2","port":8080,"name":"Prism-Hall-Phone"},
                         {"ip":"127.0.0.3","port":8081},
                         {"ip":"127.0.0.4","port":"8082","name":"string port"},
                         {"ip":7,"port":8083},
                         {"ip":"127.0.0.5","port":80.5}],"extra":1})";
    RendezvousClient &rv = started();
    ASSERT_TRUE(waitUntil([&] { return feedURLs().size() == 2; }));
    EXPECT_EQ(server.seen.first().target, "/rv/peers?code=" + rv.pairCode().toUtf8());
    EXPECT_EQ(feedURLs(), (QStringList{"http://127.0.0.2:8080/video", "http://127.0.0.3:8081/video"}));
    EXPECT_EQ(manager->feeds()[0]->name(), "PRISM HALL PHONE");
    EXPECT_EQ(manager->feeds()[1]->name(), "PRISM PHONE");
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains("RENDEZVOUS AUTO-LINKED HALL PHONE AT 127.0.0.2:8080"));
    EXPECT_TRUE(log.contains("RENDEZVOUS AUTO-LINKED PHONE AT 127.0.0.3:8081"));
    // The code is the one credential: the log shows two characters of it.
    EXPECT_TRUE(log.contains("RENDEZVOUS ON — PAIR CODE " + rv.pairCode().left(2) + "••••"));
    for (const QString &line : log)
        EXPECT_FALSE(line.contains(rv.pairCode())) << line.toStdString();

    const qsizetype lines = manager->log().size();
    nextPoll();
    nextPoll();
    EXPECT_EQ(feedURLs().size(), 2);
    EXPECT_EQ(manager->log().size(), lines);
    rv.start(); // a second start neither polls nor logs
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(manager->log().size(), lines);
}

TEST_F(Rendezvous, EmptyMissingOrBrokenRepliesLinkNothing)
{
    for (const QByteArray &body : {QByteArray(R"({"peers":[]})"), QByteArray("{}"), QByteArray("not json"),
                                   QByteArray(R"({"peers":{"ip":"127.0.0.2","port":1}})"), QByteArray("[]")}) {
        peers = body;
        server.seen.clear();
        started();
        ASSERT_TRUE(waitUntil([&] { return !server.seen.isEmpty(); }));
        waitUntil([] { return false; }, 100);
        EXPECT_TRUE(feedURLs().isEmpty()) << body.constData();
    }
}

TEST_F(Rendezvous, OnlyLiteralAddressesBecomeStreams)
{
    struct Case
    {
        QByteArray ip;
        int port;
        QString url; // empty: not linked
    } cases[] = {
        {"127.0.0.9", 8080, "http://127.0.0.9:8080/video"},
        {"[::1]", 8080, "http://[::1]:8080/video"},
        {"::1", 8080, ""},                      // IPv6 only in brackets
        {"[127.0.0.9]", 8080, ""},
        {"127.0.0.9/admin?x=", 8080, ""},       // would be saved as the stream address
        {"phone.local", 8080, ""},
        {"169.254.3.4", 8080, ""},
        {"[fe80::1]", 8080, ""},
        {"[FE80::1%25eth0]", 8080, ""},
        {"127.0.0.9", 0, ""},
        {"127.0.0.9", 65536, ""},
        {"127.1", 8080, ""},
    };
    for (const Case &c : cases) {
        peers = R"({"peers":[{"ip":")" + c.ip + R"(","port":)" + QByteArray::number(c.port) + "}]}";
        server.seen.clear();
        started();
        ASSERT_TRUE(waitUntil([&] { return !server.seen.isEmpty(); }));
        if (!c.url.isEmpty())
            EXPECT_TRUE(waitUntil([&] { return feedURLs() == QStringList{c.url}; })) << c.ip.constData();
        else {
            waitUntil([] { return false; }, 100);
            EXPECT_TRUE(feedURLs().isEmpty()) << c.ip.constData();
        }
    }
}

TEST_F(Rendezvous, RefusedPeerIsNeitherAnnouncedNorOfferedAgain)
{
    DeviceManager &dm = make();
    // Same host and port as the peer: the controller refuses the peer's stream.
    ASSERT_TRUE(dm.addNetworkFeed("DESK", "http://127.0.0.6:8080/other"));
    peers = R"({"peers":[{"ip":"127.0.0.6","port":8080,"name":"desk"}]})";
    dm.rendezvous()->manager = &dm;
    dm.rendezvous()->start();
    ASSERT_TRUE(waitUntil([&] { return logTexts().filter("FEED ALREADY ON BUS").size() == 1; }));
    nextPoll();
    nextPoll();
    EXPECT_EQ(logTexts().filter("FEED ALREADY ON BUS").size(), 1);
    EXPECT_TRUE(logTexts().filter("RENDEZVOUS AUTO-LINKED").isEmpty());
}

TEST_F(Rendezvous, DisabledPhoneStaysOffUntilRestored)
{
    peers = R"({"peers":[{"ip":"127.0.0.7","port":8080,"name":"Prism-Porch"}]})";
    started();
    ASSERT_TRUE(waitUntil([&] { return feedURLs().size() == 1; }));
    manager->disableFeed(manager->feeds().first());
    EXPECT_TRUE(feedURLs().isEmpty());
    nextPoll();
    nextPoll();
    EXPECT_TRUE(feedURLs().isEmpty());
    manager->resetDisabledOptics();
    nextPoll();
    EXPECT_TRUE(waitUntil([&] { return feedURLs() == QStringList{"http://127.0.0.7:8080/video"}; }));
}

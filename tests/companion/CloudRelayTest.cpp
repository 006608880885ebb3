#include "companion/LoopbackHttp.h"
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "links/CloudRelay.h"
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>

namespace {
FramePtr grey(int w, int h)
{
    auto f = Frame::allocate(Frame::Format::BGRA, w, h);
    for (int y = 0; y < h; ++y)
        memset(f->mutablePlane(0) + y * f->stride(0), 0x80, size_t(w) * 4);
    return f;
}
} // namespace

class RemoteView : public ControllerEnv
{
protected:
    void writeSettings(const QByteArray &json)
    {
        QFile f(places.configFile("relay.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    CloudRelay &relayOn()
    {
        server.reply = [this](const SeenRequest &) { return LoopbackHttp::Answer{status, {}, {}}; };
        writeSettings(QStringLiteral(R"({"url":"%1/relay","token":"tok"})").arg(server.base()).toUtf8());
        DeviceManager &dm = make();
        feeds = wall({"FRONT DOOR", "Café+1", "HIDDEN", "EMPTY"});
        feeds[0]->setLatestFrame(grey(1920, 1080));
        feeds[1]->setLatestFrame(grey(640, 360));
        feeds[2]->setLatestFrame(grey(640, 360));
        feeds[2]->setHiddenFromGrid(true);
        dm.relay()->manager = &dm;
        dm.relay()->boot();
        return *dm.relay();
    }
    void pass(CloudRelay &relay) { QCoro::waitFor(relay.pushAll()); }
    int logCount(const QString &text) const
    {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text == text;
        return n;
    }
    LoopbackHttp server;
    int status = 200;
    QList<CameraFeed *> feeds;
};

TEST_F(RemoteView, OffWithoutUsableSettings)
{
    for (const QByteArray &json : {QByteArray(R"({"url":"http://127.0.0.1:9","token":"t","n":1})"),
                                   QByteArray(R"({"url":"","token":"t"})"), QByteArray(R"({"url":"http://127.0.0.1:9"})"),
                                   QByteArray("{}"), QByteArray("nope")}) {
        writeSettings(json);
        CloudRelay relay(platform);
        relay.boot();
        EXPECT_FALSE(relay.enabled()) << json.constData();
        EXPECT_EQ(relay.status(), "OFF — LOCAL ONLY");
    }
}

TEST_F(RemoteView, OneSmallJpegPerVisibleFeed)
{
    CloudRelay &relay = relayOn();
    EXPECT_EQ(relay.status(), "LIVE → 127.0.0.1");
    EXPECT_EQ(logCount("REMOTE VIEW ON → 127.0.0.1 — FEEDS VIEWABLE AWAY FROM HOME"), 1);
    pass(relay);
    ASSERT_EQ(server.seen.size(), 2); // hidden and frameless feeds skipped
    const SeenRequest &r = server.seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/relay/api/frame/" + feeds[0]->shortCode().toUtf8() + "?name=FRONT%20DOOR");
    EXPECT_EQ(r.headers.value("content-type"), "image/jpeg");
    EXPECT_EQ(r.headers.value("authorization"), "Bearer tok");
    const QImage sent = QImage::fromData(r.body, "JPEG");
    EXPECT_EQ(sent.size(), QSize(800, 450));
    EXPECT_EQ(server.seen[1].target, "/relay/api/frame/" + feeds[1]->shortCode().toUtf8() + "?name=CAF%C3%89%2B1");
    EXPECT_EQ(QImage::fromData(server.seen[1].body, "JPEG").size(), QSize(640, 360));
}

TEST_F(RemoteView, StatusFollowsTheAnswers)
{
    CloudRelay &relay = relayOn();
    status = 204; // delivered means 200, nothing else
    for (int i = 0; i < 9; ++i)
        pass(relay);
    EXPECT_EQ(relay.failures(), 18);
    EXPECT_EQ(relay.status(), "LIVE → 127.0.0.1");
    pass(relay);
    EXPECT_EQ(relay.status(), "RELAY UNREACHABLE — RETRYING");

    status = 401;
    pass(relay);
    pass(relay);
    EXPECT_EQ(relay.status(), "REJECTED — WRONG TOKEN");
    EXPECT_EQ(relay.failures(), 20);
    const QString refused = "REMOTE VIEW REJECTED (401) — TOKEN IN ~/.config/kestrel/relay.json IS WRONG";
    EXPECT_EQ(logCount(refused), 1);

    status = 200;
    pass(relay);
    EXPECT_EQ(relay.status(), "LIVE → 127.0.0.1");
    EXPECT_EQ(relay.failures(), 0);
    status = 403;
    pass(relay);
    EXPECT_EQ(logCount(refused), 2); // a new episode is reported again
}

TEST_F(RemoteView, NothingToSendChangesNothing)
{
    CloudRelay &relay = relayOn();
    for (CameraFeed *f : feeds)
        f->setHiddenFromGrid(true);
    status = 500;
    pass(relay);
    EXPECT_TRUE(server.seen.isEmpty());
    EXPECT_EQ(relay.failures(), 0);
}

#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/CameraWatch.h"
#include "feeds/H264RecordParser.h"
#include "feeds/NetworkStream.h"
#include <QTimer>
#include <gtest/gtest.h>

namespace {
using Status = CameraFeed::Status;

QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// Writes `piece` every `gapMs` for as long as the socket lives.
void keepSending(QTcpSocket *socket, QByteArray piece, int gapMs)
{
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, piece] {
        socket->write(piece);
        socket->flush();
    });
    timer->start(gapMs);
}

class StreamFault : public TestEnv
{
protected:
    std::unique_ptr<CameraFeed> makeFeed(const QString &url, double stallLimit)
    {
        auto feed = std::make_unique<CameraFeed>(QUrl(url), QStringLiteral("Porch cam"), 0, &clock);
        feed->networkStream()->setTiming(&delay, stallLimit);
        QObject::connect(feed.get(), &CameraFeed::statusChanged, feed.get(),
                         [this, f = feed.get()] { statuses << f->status(); });
        return feed;
    }
    QList<Status> statuses;
};
} // namespace

TEST(H264RecordParserBreak, ALengthPastTheCapBreaksTheStreamForGood)
{
    H264RecordParser p;
    int n = 0;
    const auto count = [&](QByteArrayView) { ++n; };
    p.feed(StreamKit::record("abc"), count);
    EXPECT_FALSE(p.broken());
    p.feed(be32(H264RecordParser::maxRecordLength + 1) + StreamKit::record("late"), count);
    EXPECT_TRUE(p.broken());
    p.feed(StreamKit::record("later"), count);
    EXPECT_EQ(n, 1) << "nothing after the bad length is read as a record";
    EXPECT_EQ(p.buffered(), 0);

    H264RecordParser zero;
    zero.feed(be32(0), count);
    EXPECT_FALSE(zero.broken()) << "an empty record only empties the buffer";
}

// Each server keeps the connection open and keeps sending: the picture must
// not freeze under a LIVE badge.
TEST_F(StreamFault, BrokenOrPicturelessStreamsFaultAndRetry)
{
    const QList<QByteArray> aus = StreamKit::h264AccessUnits(96, 64, 3, 3);
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 2);
    struct Case
    {
        const char *name;
        LoopbackServer::Script script;
        QList<Status> seen;
    };
    const QList<Case> cases = {
        {"H.264 pictures, then a record length past the cap",
         [&](const LoopbackServer::Request &, QTcpSocket *s) {
             LoopbackServer::head(s, "200 OK", "video/h264");
             s->write(StreamKit::records(aus) + be32(0xFFFFFFF0u) + QByteArray(64, 'x'));
             keepSending(s, QByteArray(64, 'x'), 20);
         },
         {Status::live, Status::fault}},
        {"H.264 records that never make a picture",
         [&](const LoopbackServer::Request &, QTcpSocket *s) {
             LoopbackServer::head(s, "200 OK", "video/h264");
             keepSending(s, StreamKit::record(QByteArray("\x00\x00\x01\x09\x10", 5)), 20);
         },
         {Status::fault}},
        // Cut after a picture, it is asked again at once: that retry, bytes
        // and no picture, is the failed attempt.
        {"MJPEG: one picture, then bytes that never end a frame",
         [&, answered = std::make_shared<int>(0)](const LoopbackServer::Request &r, QTcpSocket *s) {
             if (r.target == "/h264") {
                 LoopbackServer::head(s, "404 Not Found", "text/plain");
                 s->disconnectFromHost();
                 return;
             }
             LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
             if (++*answered == 1)
                 s->write(StreamKit::mjpegPart(jpeg) + "--frame\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8");
             keepSending(s, QByteArray(100, 'j'), 20);
         },
         {Status::live, Status::fault}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        statuses.clear();
        LoopbackServer server(tc.script);
        auto feed = makeFeed(server.url("/video"), 0.4);
        feed->start();
        ASSERT_TRUE(waitUntil([&] { return delay.pending() == 1; }));
        EXPECT_EQ(statuses, tc.seen);
        const int atFault = server.count();
        delay.advance(NetworkStream::reconnectDelay);
        ASSERT_TRUE(waitUntil([&] { return server.count() > atFault; })) << "retried after 5 s";
        feed->stop();
        delay.advance(60);
    }
}

// A camera that sends a picture a little less often than the stream's own
// stall limit is no stalled one: its limit follows its pace, and it keeps
// its one connection.
TEST_F(StreamFault, ACameraSlowerThanTheStallLimitKeepsItsConnection)
{
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 3);
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        if (!LoopbackServer::answerMjpeg(r, s))
            return;
        s->write(StreamKit::mjpegPart(jpeg));
        keepSending(s, StreamKit::mjpegPart(jpeg), 2400);
    });
    auto feed = makeFeed(server.url("/video"), 2.0);
    feed->start();
    ASSERT_TRUE(waitUntil([&] { return feed->newestStamp().number >= 6; }, 60000));
    EXPECT_EQ(server.targets().count("/video"), 1) << "one connection";
    EXPECT_EQ(statuses, QList<Status>{Status::live});
    EXPECT_EQ(delay.pending(), 0) << "no reconnect waiting";
    feed->stop();
}

// A reconnection that meets a camera accepting but silent: the camera was
// away until the console cut that connection, not only until it asked, so a
// long stall is not taken for a short one.
TEST_F(StreamFault, ASilentReconnectionCountsAsAbsenceUntilItsCut)
{
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 3);
    qint64 askedAgainMs = 0;
    int answered = 0;
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        if (!LoopbackServer::answerMjpeg(r, s))
            return;
        if (++answered == 1) {
            s->write(StreamKit::mjpegPart(jpeg) + StreamKit::mjpegPart(jpeg));
            s->flush();
            return; // then silence
        }
        // Asked again: the camera holds the connection and sends nothing
        // for a while before the console gives up on it.
        askedAgainMs = clock.steadyMs();
        clock.advance(8.0);
    });
    auto feed = makeFeed(server.url("/video"), 2.0);
    feed->start();
    ASSERT_TRUE(waitUntil([&] { return delay.pending() == 1; }, 30000)) << "the silent stream is cut";
    CameraWatch &watch = feed->watch();
    const qint64 lastPicture = watch.lastPictureMs();
    ASSERT_GT(lastPicture, 0);
    watch.stopped(lastPicture);
    delay.advance(NetworkStream::reconnectDelay);
    ASSERT_TRUE(waitUntil([&] { return askedAgainMs > 0 && delay.pending() == 1; }, 30000))
        << "the silent reconnection is cut";
    EXPECT_GE(watch.absenceSoFarMs(true), askedAgainMs + 8000 - lastPicture);
    feed->stop();
    delay.advance(60);
}

// A silence the console cuts on a connection that showed pictures may be the
// camera's own pause: it asks again at once, with no FAULT and no retry wait,
// and the picture that ends the pause on the new connection is the camera's
// pace. Two such pauses are its usual one.
TEST_F(StreamFault, ASilenceCutAfterPicturesIsAskedAgainAtOnceAndItsPauseLearned)
{
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 3);
    int answered = 0;
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        if (!LoopbackServer::answerMjpeg(r, s))
            return;
        // The camera's 12 s pause ends as the console asks again.
        if (++answered > 1)
            clock.advance(12.0);
        s->write(StreamKit::mjpegPart(jpeg) + StreamKit::mjpegPart(jpeg));
        s->flush();
        if (answered == 3)
            keepSending(s, StreamKit::mjpegPart(jpeg), 50);
    });
    auto feed = makeFeed(server.url("/video"), 0.4);
    feed->start();
    ASSERT_TRUE(waitUntil([&] { return answered == 3 && feed->newestStamp().number >= 8; }, 60000));
    EXPECT_EQ(statuses, QList<Status>{Status::live}) << "no FAULT";
    EXPECT_EQ(delay.pending(), 0) << "no retry wait";
    EXPECT_EQ(server.targets().count("/video"), 3);
    EXPECT_EQ(feed->watch().usualLongestGapMs(), 12000);
    feed->stop();
}

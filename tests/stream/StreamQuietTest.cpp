#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/NetworkStream.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {
using Status = CameraFeed::Status;

// Qt's own warnings about replies: a reply handled twice prints one.
QStringList replyWarnings(const LogCapture &logs)
{
    return logs.lines().filter(QStringLiteral("QNetworkReply"));
}

class StreamQuiet : public TestEnv
{
protected:
    std::unique_ptr<CameraFeed> makeFeed(const QString &url)
    {
        auto feed = std::make_unique<CameraFeed>(QUrl(url), QStringLiteral("Porch cam"), 0, &clock);
        feed->networkStream()->setTiming(&delay, 10.0);
        return feed;
    }
};
} // namespace

// A camera without /h264 answers it with a short page that arrives whole
// before the answer is judged; the feed then reads MJPEG, is stopped and
// started again. None of it may make Qt complain about a reply.
TEST_F(StreamQuiet, FallingBackToMjpegStoppingAndRestartingWarnNothing)
{
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 1);
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        if (r.target == "/h264") {
            LoopbackServer::head(s, "404 Not Found", "text/html");
            s->write("<html><body>no such stream</body></html>");
            s->flush();
            s->disconnectFromHost();
            return;
        }
        LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
        for (int i = 0; i < 3; ++i)
            s->write(StreamKit::mjpegPart(jpeg));
        s->flush();
    });
    LogCapture logs;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto feed = makeFeed(server.url("/video"));
        feed->start();
        ASSERT_TRUE(waitUntil([&] { return feed->status() == Status::live; }));
        EXPECT_EQ(server.targets().mid(server.count() - 2), (QStringList{"/h264", "/video"}));
        const int before = server.count();
        feed->stop();
        feed->start(); // replaces the running request
        ASSERT_TRUE(waitUntil([&] { return server.count() > before; }));
        QTest::qWait(50);
        feed->stop();
        QTest::qWait(50);
    }
    EXPECT_TRUE(replyWarnings(logs).isEmpty()) << replyWarnings(logs).join('\n').toStdString();
}

// A peer that closes while the feed is being stopped: the close and the stop
// meet on the same reply.
TEST_F(StreamQuiet, StoppingAsThePeerClosesWarnsNothing)
{
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 2);
    LoopbackServer server([&](const LoopbackServer::Request &, QTcpSocket *s) {
        LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
        s->write(StreamKit::mjpegPart(jpeg));
        s->write(StreamKit::mjpegPart(jpeg).left(100));
        s->flush();
        s->abort();
    });
    LogCapture logs;
    for (int round = 0; round < 10; ++round) {
        auto feed = makeFeed(server.url("/video"));
        feed->start();
        ASSERT_TRUE(waitUntil([&] { return server.count() > round; }));
        feed->stop();
        QTest::qWait(20);
    }
    EXPECT_TRUE(replyWarnings(logs).isEmpty()) << replyWarnings(logs).join('\n').toStdString();
}

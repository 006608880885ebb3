#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/BgraFrames.h"
#include "feeds/CameraFeed.h"
#include "feeds/H264StreamDecoder.h"
#include "feeds/NetworkStream.h"
#include "feeds/NightVision.h"
#include "feeds/StreamJpegDecoder.h"
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
using Status = CameraFeed::Status;

// Writes pieces to the socket one by one, `gapMs` apart, then optionally closes.
void trickle(QTcpSocket *socket, QList<QByteArray> pieces, int gapMs, bool closeAfter)
{
    auto left = std::make_shared<QList<QByteArray>>(std::move(pieces));
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, left, timer, closeAfter] {
        if (left->isEmpty()) {
            timer->stop();
            if (closeAfter)
                socket->disconnectFromHost();
            return;
        }
        socket->write(left->takeFirst());
        socket->flush();
    });
    timer->start(gapMs);
}

void notFound(QTcpSocket *socket)
{
    LoopbackServer::head(socket, "404 Not Found", "text/html");
    socket->write("<html><body>no such stream</body></html>");
    socket->disconnectFromHost();
}

QList<QByteArray> mjpegParts(const QByteArray &jpeg, int count)
{
    QList<QByteArray> parts;
    for (int i = 0; i < count; ++i)
        parts << StreamKit::mjpegPart(jpeg);
    return parts;
}

QImage asImage(const FramePtr &f) { return BgraFrames::image(f).copy(); }

// Qt itself resends a request once when the peer closes before answering;
// those repeats are not the feed's attempts.
QStringList attempts(const QStringList &targets)
{
    QStringList out;
    for (const QString &t : targets)
        if (out.isEmpty() || out.last() != t)
            out << t;
    return out;
}

class NetworkStreamTest : public TestEnv
{
protected:
    std::unique_ptr<CameraFeed> makeFeed(const QString &url, double stallLimit = 10.0)
    {
        auto feed = std::make_unique<CameraFeed>(QUrl(url), QStringLiteral("Porch cam"), 0, &clock);
        feed->networkStream()->setTiming(&delay, stallLimit);
        QObject::connect(feed.get(), &CameraFeed::statusChanged, feed.get(),
                         [this, f = feed.get()] { statuses << f->status(); });
        return feed;
    }
    bool waitForReconnectWait() { return waitUntil([&] { return delay.pending() == 1; }); }

    QList<Status> statuses;
};
} // namespace

TEST_F(NetworkStreamTest, FallsBackToMjpegAfter404AndShowsNightFramesButMeasuresPlainOnes)
{
    const QByteArray jpeg = StreamKit::jpeg(320, 240, 3);
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        if (r.target == "/h264")
            return notFound(s);
        LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
        trickle(s, mjpegParts(jpeg, 12), 25, true);
    });
    auto feed = makeFeed(server.url("/video?res=hd"));
    feed->setNightOn(true);
    // A view as large as the camera: measured or not, every picture is decoded whole.
    int view = 0;
    feed->setViewerSize(&view, {320, 240});
    feed->start();

    // The fifth picture is measured; the shown one follows on the main thread.
    ASSERT_TRUE(waitUntil([&] { return feed->latestFrame() != nullptr && !feed->displayImage().isNull(); }));
    EXPECT_EQ(attempts(server.targets()).mid(0, 2), (QStringList{"/h264", "/video?res=hd"}));
    EXPECT_EQ(statuses.value(0), Status::live) << "the fallback never passes through FAULT";

    StreamJpegDecoder direct;
    const QImage plain = asImage(direct.decode(jpeg));
    QImage night = plain;
    NightVision::apply(night, NightVision::display);
    EXPECT_EQ(asImage(feed->latestFrame()), plain);
    EXPECT_EQ(feed->displayImage().convertToFormat(QImage::Format_RGB32), night);

    // The server ends the stream: FAULT, and after 5 s only the feed URL is asked for.
    ASSERT_TRUE(waitForReconnectWait());
    EXPECT_EQ(feed->status(), Status::fault);
    const int before = server.count();
    delay.advance(NetworkStream::reconnectDelay);
    ASSERT_TRUE(waitUntil([&] { return server.count() == before + 1; }));
    EXPECT_EQ(server.targets().last(), "/video?res=hd");
    feed->stop();
}

TEST_F(NetworkStreamTest, H264StreamInRaggedPiecesGivesTheSamePictures)
{
    const QList<QByteArray> aus = StreamKit::h264AccessUnits(160, 96, 10, 5);
    const QByteArray body = StreamKit::records(aus);
    QImage lastPicture;
    H264StreamDecoder reference;
    reference.onPixelBuffer = [&](const FramePtr &f) { lastPicture = asImage(f); };
    reference.feed(body);

    // Pieces of 1, 2, 3 … bytes and then larger ones, so records, headers and
    // several records per piece all occur.
    QList<QByteArray> pieces;
    for (qsizetype pos = 0, n = 1; pos < body.size(); pos += n, n = n < 9 ? n + 1 : n * 2)
        pieces << body.mid(pos, n);
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        LoopbackServer::head(s, "200 OK", "video/H264");
        trickle(s, pieces, 3, false);
    });
    auto feed = makeFeed(server.url("/video"));
    feed->start();
    ASSERT_TRUE(waitUntil([&] { return feed->displayImage().convertToFormat(QImage::Format_RGB32) == lastPicture; }));
    EXPECT_EQ(server.targets(), QStringList{"/h264"}) << "capitals in the content type still mean H.264";
    EXPECT_EQ(feed->status(), Status::live);
    ASSERT_NE(feed->latestFrame(), nullptr);
    EXPECT_EQ(feed->latestFrame()->format(), Frame::Format::BGRA);
    EXPECT_EQ(feed->latestFrame()->width(), 160);
    feed->stop();
}

TEST_F(NetworkStreamTest, FailuresFaultAndRetryAfterFiveSeconds)
{
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 1);
    struct Case
    {
        const char *name;
        std::function<void(const LoopbackServer::Request &, QTcpSocket *)> script;
        QStringList firstTargets; // requests up to the FAULT
        QString retryTarget;
    };
    const QList<Case> cases = {
        {"server closes mid-frame",
         [&](const LoopbackServer::Request &r, QTcpSocket *s) {
             if (r.target == "/h264")
                 return notFound(s);
             LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
             s->write(StreamKit::mjpegPart(jpeg).left(jpeg.size() / 2));
             s->disconnectFromHost();
         },
         {"/h264", "/video"}, "/video"},
        {"server never sends a byte", [](const LoopbackServer::Request &, QTcpSocket *) {}, {"/h264"}, "/h264"},
        {"/h264 closed before any response", [](const LoopbackServer::Request &, QTcpSocket *s) { s->abort(); },
         {"/h264"}, "/h264"},
        {"MP4 on /h264, then 404 with a page on the feed URL",
         [](const LoopbackServer::Request &r, QTcpSocket *s) {
             if (r.target == "/h264") {
                 LoopbackServer::head(s, "200 OK", "video/mp4");
                 s->write(QByteArray(1000, 'm'));
                 return;
             }
             notFound(s);
         },
         {"/h264", "/video"}, "/video"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        statuses.clear();
        LoopbackServer server(tc.script);
        auto feed = makeFeed(server.url("/video"), 0.3);
        feed->start();
        ASSERT_TRUE(waitForReconnectWait());
        EXPECT_EQ(statuses, QList<Status>{Status::fault});
        EXPECT_TRUE(feed->displayImage().isNull());
        EXPECT_EQ(attempts(server.targets()), tc.firstTargets);
        const int atFault = server.count();
        delay.advance(NetworkStream::reconnectDelay - 0.1);
        QTest::qWait(30);
        EXPECT_EQ(server.count(), atFault) << "no retry before 5 s";
        delay.advance(0.1);
        ASSERT_TRUE(waitUntil([&] { return server.count() > atFault; }));
        EXPECT_EQ(server.targets().last(), tc.retryTarget);
        feed->stop();
        delay.advance(60);
    }
}

TEST_F(NetworkStreamTest, StopDuringTheWaitPreventsTheRestartAndAStaleWaitIsDropped)
{
    LoopbackServer server([](const LoopbackServer::Request &, QTcpSocket *s) { s->abort(); });
    auto feed = makeFeed(server.url("/video"));
    feed->start();
    ASSERT_TRUE(waitForReconnectWait());
    const int atFault = server.count();
    feed->stop();
    delay.advance(NetworkStream::reconnectDelay);
    QTest::qWait(100);
    EXPECT_EQ(server.count(), atFault);

    // Stopped and started again while a wait is pending: the old wait must
    // not open a second request next to the new one.
    ASSERT_TRUE(waitUntil([&] { return feed->status() == Status::fault; }));
    server.setScript([](const LoopbackServer::Request &, QTcpSocket *s) {
        LoopbackServer::head(s, "200 OK", "video/h264"); // stays open, sends nothing more
    });
    feed->start();
    ASSERT_TRUE(waitUntil([&] { return server.count() == atFault + 1; }));
    feed->stop();
    feed->start();
    ASSERT_TRUE(waitUntil([&] { return server.count() == atFault + 2; }));
    delay.advance(NetworkStream::reconnectDelay * 3);
    QTest::qWait(100);
    EXPECT_EQ(server.count(), atFault + 2);
    feed->stop();
}

TEST_F(NetworkStreamTest, CredentialsAreUsedButNeverLogged)
{
    LogCapture logs;
    const QByteArray jpeg = StreamKit::jpeg(64, 48, 2);
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        if (!r.head.contains("Authorization: Basic")) {
            s->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                     "Content-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        if (r.target == "/h264")
            return notFound(s);
        LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
        trickle(s, mjpegParts(jpeg, 2), 10, true);
    });
    QUrl url(server.url("/video"));
    url.setUserName("porch");
    url.setPassword("s3cret-pw");
    auto feed = makeFeed(url.toString());
    feed->start();
    ASSERT_TRUE(waitForReconnectWait());
    EXPECT_FALSE(feed->displayImage().isNull());
    feed->stop();
    const QStringList lines = logs.lines();
    EXPECT_FALSE(lines.filter("/video").isEmpty()) << "the stream logs its requests";
    EXPECT_TRUE(lines.filter("s3cret").isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(NetworkStreamTest, LensSwitchAsksTheCompanionAppWithoutTouchingTheStream)
{
    LoopbackServer server([](const LoopbackServer::Request &, QTcpSocket *s) {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        s->disconnectFromHost();
    });
    auto feed = makeFeed(server.url("/video?x=1"));
    feed->setPrismLens(false);
    feed->setPrismLens(true);
    ASSERT_TRUE(waitUntil([&] { return server.count() == 2; }));
    const QStringList targets = server.targets();
    EXPECT_EQ(QSet<QString>(targets.begin(), targets.end()),
              (QSet<QString>{"/lens?facing=back", "/lens?facing=front"}));
    QTest::qWait(50);
    EXPECT_EQ(server.count(), 2);
    EXPECT_EQ(feed->status(), Status::standby);
}

// ffmpeg's HTTP server takes one client and then exits, so the test starts it
// again for each connection: the /h264 probe meets a multipart reply (refused),
// and the plain URL then streams.
TEST_F(NetworkStreamTest, RealFfmpegMjpegServerIsOpenedAndMeasured)
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg not installed";
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/video").arg(port);
    QProcess server;
    int launches = 0;
    auto launch = [&] {
        ++launches;
        server.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "testsrc=size=640x360:rate=15", "-f", "mpjpeg", "-listen", "1", url});
    };
    QObject::connect(&server, &QProcess::finished, &server, [&] {
        if (launches < 4)
            QTimer::singleShot(0, &server, launch);
    });
    launch();
    ASSERT_TRUE(server.waitForStarted(60000));
    QTest::qWait(300);

    auto feed = makeFeed(url);
    int tile = 0;
    feed->setViewerSize(&tile, QSize(640, 360));
    feed->start();
    // The plain URL may be tried before ffmpeg listens again; retries are ours to drive.
    const bool measured = waitUntil([&] {
        if (delay.pending() > 0)
            delay.advance(NetworkStream::reconnectDelay);
        return feed->latestFrame() != nullptr && !feed->displayImage().isNull();
    }, 15000);
    feed->stop();
    launches = 99;
    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(measured);
    EXPECT_EQ(feed->status(), Status::live);
    EXPECT_EQ(feed->latestFrame()->width(), 640);
    EXPECT_EQ(feed->latestFrame()->height(), 360);
    EXPECT_EQ(feed->displayImage().size(), QSize(640, 360));
}

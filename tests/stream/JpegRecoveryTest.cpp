#include "HostileJpeg.h"
#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/FeedPicture.h"
#include "feeds/Jpeg.h"
#include "feeds/NetworkStream.h"
#include "feeds/StreamJpegDecoder.h"
#include <QDir>
#include <QPointer>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace {
using Status = CameraFeed::Status;

// 52 bytes: a start marker, then the unsupported marker 0xA3 (which leaves
// a libturbojpeg handle failing every later picture with the same error),
// then an EXIF block asking for a quarter turn, so the turning step reads
// the header too.
QByteArray unsupportedMarker()
{
    static const unsigned char bytes[] = {
        0xFF, 0xD8,                                                       // start
        0xFF, 0xA3, 0x00, 0x08, 0, 0, 0, 0, 0, 0,                         // the unsupported marker
        0xFF, 0xE1, 0x00, 0x24, 'E', 'x', 'i', 'f', 0, 0,                 // EXIF
        'M', 'M', 0x00, 0x2A, 0, 0, 0, 8, 0, 1,                           // one entry:
        0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0,       // orientation 6
        0xFF, 0xD9};                                                      // end
    static_assert(sizeof bytes == 52);
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// The feed's end of a loopback connection: the descriptor of this process
// bound to localPort.
int socketOnPort(quint16 localPort)
{
    for (const QString &name : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == localPort)
            return fd;
    }
    return -1;
}

// Everything that arrived on the socket has been read by its owner.
bool drained(int fd)
{
    int waiting = -1;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

QByteArray quarterTurnExif() { return unsupportedMarker().mid(12, 38); }

// Another header error that leaves a handle failing: a scan before any frame header.
QByteArray scanBeforeFrame()
{
    return QByteArray("\xFF\xD8", 2) + quarterTurnExif() + QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10)
        + QByteArray("\xFF\xD9", 2);
}

// A good picture carrying the same quarter-turn request.
QByteArray sidewaysJpeg()
{
    const QByteArray plain = StreamKit::jpeg(64, 48, 1);
    return plain.left(2) + quarterTurnExif() + plain.mid(2);
}
} // namespace

// Each codec a thread keeps, used as its callers do: a bad picture fails,
// and every good picture after it on the same thread still works.
TEST(JpegRecovery, ABadHeaderDoesNotBreakTheThreadsLaterPictures)
{
    const QByteArray good = sidewaysJpeg();
    struct Case
    {
        const char *name;
        std::function<bool(StreamJpegDecoder &, const QByteArray &)> use;
    };
    const QList<Case> cases = {
        {"evidence decode", [](StreamJpegDecoder &, const QByteArray &b) { return Jpeg::decode(b) != nullptr; }},
        {"analysis decode, scaled",
         [](StreamJpegDecoder &, const QByteArray &b) {
             const FramePtr f = Jpeg::decodeScaled(b, {32, 24});
             return f && f->width() == 32;
         }},
        {"header size", [](StreamJpegDecoder &, const QByteArray &b) { return Jpeg::size(b) == QSize(64, 48); }},
        {"evidence decode, then encode",
         [](StreamJpegDecoder &, const QByteArray &b) {
             const FramePtr f = Jpeg::decode(b);
             return f && Jpeg::size(Jpeg::encode(*f, 90)) == QSize(64, 48);
         }},
        {"stream decoder", [](StreamJpegDecoder &d, const QByteArray &b) { return d.decode(b) != nullptr; }},
        {"stream decoder, planes", [](StreamJpegDecoder &d, const QByteArray &b) { return d.decodePlanes(b).has_value(); }},
        {"kept picture, turned upright",
         [](StreamJpegDecoder &, const QByteArray &b) {
             const FramePtr f = FeedPicture({}, b, {}).full();
             return f && f->width() == 48 && f->height() == 64;
         }},
    };
    for (const QByteArray &bad : {unsupportedMarker(), scanBeforeFrame()})
        for (const Case &tc : cases) {
            SCOPED_TRACE(tc.name);
            SCOPED_TRACE(bad.toHex(' ').left(12).toStdString());
            QList<bool> results;
            // A thread of its own: the codecs are kept per thread.
            std::thread([&] {
                StreamJpegDecoder decoder;
                for (const QByteArray *picture : {&good, &bad, &good, &good, &good})
                    results << tc.use(decoder, *picture);
            }).join();
            EXPECT_EQ(results, (QList<bool>{true, false, true, true, true}));
        }
}

namespace {
class JpegRecoveryStream : public TestEnv
{
};
} // namespace

// A camera sends good pictures, now and then a bad one (a header that
// breaks a codec handle, pictures far over the decode budget), then good
// ones again: the feed stays LIVE on its one connection and shows every good
// picture after each bad one, without a message.
TEST_F(JpegRecoveryStream, BadPicturesDoNotTakeTheFeedDown)
{
    QPointer<QTcpSocket> camera;
    LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
        if (LoopbackServer::answerMjpeg(r, s))
            camera = s;
    });
    CameraFeed feed(QUrl(server.url("/video")), QStringLiteral("Porch cam"), 0, &clock);
    feed.networkStream()->setTiming(&delay, 1.0);
    QList<Status> statuses;
    QObject::connect(&feed, &CameraFeed::statusChanged, &feed, [&] { statuses << feed.status(); });
    LogCapture log;
    feed.start();
    ASSERT_TRUE(waitUntil([&] { return !camera.isNull(); }));

    // Each good picture has a width of its own, so the kept frame tells which one was decoded.
    const auto picture = [](int i) { return StreamKit::mjpegPart(StreamKit::jpeg(64 + 16 * i, 48, i)); };
    const auto shows = [&](int i) {
        return waitUntil([&] {
            const FramePtr kept = feed.newestPicture().continuous();
            return kept && kept->width() == 64 + 16 * i;
        });
    };
    const auto send = [&](const QByteArray &bytes) {
        if (camera) // gone when the feed ended the connection
            camera->write(bytes);
    };
    send(picture(0));
    ASSERT_TRUE(shows(0));
    const qsizetype linesBefore = log.lines().size();
    const QList<QByteArray> bad = QList<QByteArray>{unsupportedMarker()} + HostileJpeg::oversize();
    int i = 1;
    for (const QByteArray &b : bad) {
        SCOPED_TRACE(b.toHex(' ').left(36).toStdString());
        // The bad picture arrives with the first half of the next one, so it
        // is the newest whole picture of its read and is decoded.
        const QByteArray next = picture(i);
        send(StreamKit::mjpegPart(b) + next.left(next.size() / 2));
        // The feed's connection takes these bytes before the rest is sent, so
        // they make a read of their own.
        const int feedEnd = socketOnPort(camera->peerPort());
        ASSERT_GE(feedEnd, 0);
        ASSERT_TRUE(waitUntil([&] { return camera && camera->bytesToWrite() == 0 && drained(feedEnd); }));
        send(next.mid(next.size() / 2));
        EXPECT_TRUE(shows(i)) << "the picture after the bad one";
        ++i;
        send(picture(i));
        EXPECT_TRUE(shows(i)) << "picture " << i;
        ++i;
    }
    EXPECT_EQ(statuses, QList<Status>{Status::live});
    EXPECT_EQ(delay.pending(), 0) << "no reconnect was scheduled";
    EXPECT_EQ(log.lines().size(), linesBefore) << log.lines().join('\n').toStdString();
    feed.stop();
    delay.advance(60);
}

// A thread keeps a small picture's encode buffer and lends a large one for
// one picture only: in any order, every picture comes out whole.
TEST(JpegRecovery, LargeAndSmallEncodesOnOneThreadEachComeOutWhole)
{
    std::thread([] {
        for (const QSize size : {QSize(64, 48), QSize(1920, 1080), QSize(320, 180), QSize(1920, 1080), QSize(64, 48)}) {
            SCOPED_TRACE(size.width());
            QImage image(size, QImage::Format_RGB32);
            image.fill(QColor(200, 40, 90));
            const QByteArray bytes = Jpeg::encode(image, 90);
            const FramePtr back = Jpeg::decode(bytes);
            ASSERT_TRUE(back);
            EXPECT_EQ(QSize(back->width(), back->height()), size);
            const uint8_t *p = back->plane(0) + back->stride(0) * (size.height() - 1) + 4 * (size.width() - 1);
            EXPECT_NEAR(p[2], 200, 6); // BGRA: the last pixel is the colour asked for
            EXPECT_NEAR(p[0], 90, 6);
        }
    }).join();
}

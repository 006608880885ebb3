#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/Jpeg.h"
#include "feeds/NetworkStream.h"
#include "feeds/NightVision.h"
#include "ops/ClipRecorder.h"
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A flat grey picture of the given level.
QByteArray greyJpeg(int level)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(level, level, level));
    return Jpeg::encode(image, 95);
}

// Each frame of the clip as one averaged grey level.
QList<int> clipLevels(const QString &file)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", file, "-vf", "scale=1:1", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
    p.waitForFinished(30000);
    const QByteArray raw = p.readAllStandardOutput();
    QList<int> levels;
    for (qsizetype i = 0; i + 2 < raw.size(); i += 3)
        levels << uchar(raw[i + 1]);
    return levels;
}

// A network camera whose next picture the test sends when it wants.
class ClipSource : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        server = std::make_unique<LoopbackServer>([this](const LoopbackServer::Request &r, QTcpSocket *s) {
            if (r.target == "/h264") {
                LoopbackServer::head(s, "404 Not Found", "text/plain");
                s->disconnectFromHost();
                return;
            }
            LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
            video = s;
        });
        feed = std::make_unique<CameraFeed>(QUrl(server->url("/video")), QStringLiteral("Porch"), 0, &clock);
        feed->networkStream()->setTiming(&delay, 10.0);
        feed->start();
        ASSERT_TRUE(waitUntil([&] { return !video.isNull(); }));
    }
    void TearDown() override
    {
        feed->stop();
        feed.reset();
        server.reset();
        TestEnv::TearDown();
    }

    // Sends a picture of this level and waits until the feed shows it.
    void send(int level)
    {
        const int before = shown;
        video->write(StreamKit::mjpegPart(greyJpeg(level)));
        video->flush();
        ASSERT_TRUE(waitUntil([&] { return shown > before; }));
    }

    // Sends the levels one by one, recording one clip frame after each.
    QList<int> record(const QList<int> &levels)
    {
        ClipRecorder recorder(platform);
        send(levels.first());
        EXPECT_TRUE(recorder.start(feed.get()));
        recorder.pumpNow(1);
        for (int level : levels.mid(1)) {
            send(level);
            recorder.pumpNow(1);
        }
        std::optional<QString> file;
        bool done = false;
        recorder.stop([&](std::optional<QString> f) {
            file = f;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20000));
        if (!file)
            return {};
        // The start tick may already have read the first picture.
        QList<int> out = clipLevels(*file);
        return out.mid(out.size() - qsizetype(levels.size()));
    }

    std::unique_ptr<LoopbackServer> server;
    QPointer<QTcpSocket> video;
    std::unique_ptr<CameraFeed> feed;
    int shown = 0;
    QMetaObject::Connection counting;

    void countShown()
    {
        counting = QObject::connect(feed.get(), &CameraFeed::displayImageChanged, feed.get(), [this] { ++shown; });
    }
};

} // namespace

// Every picture the stream sends reaches the clip, not one in five (the
// measuring rate), and night rendering is the clip's own, applied once to
// the plain picture rather than on top of the rendering for the screen.
TEST_F(ClipSource, ANetworkClipChangesPictureAtTheStreamsRateAndIsRenderedForNightOnce)
{
    countShown();
    const QList<int> levels = {40, 60, 80, 100, 120, 140, 160, 180, 200, 220};
    const QList<int> clip = record(levels);
    ASSERT_EQ(clip.size(), levels.size());
    for (qsizetype i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(clip[i], levels[i], 6) << "frame " << i;

    feed->setNightOn(true);
    ASSERT_TRUE(feed->nightOn());
    const QList<int> dark = {30, 50};
    const QList<int> night = record(dark);
    ASSERT_EQ(night.size(), dark.size());
    for (qsizetype i = 0; i < dark.size(); ++i) {
        QImage plain(8, 8, QImage::Format_RGB32);
        plain.fill(QColor(dark[i], dark[i], dark[i]));
        const int once = NightVision::rendered(plain, NightVision::clip).pixelColor(0, 0).green();
        const int twice = NightVision::rendered(NightVision::rendered(plain, NightVision::display), NightVision::clip)
                              .pixelColor(0, 0)
                              .green();
        ASSERT_GT(twice - once, 15) << "the levels must tell the two apart";
        EXPECT_NEAR(night[i], once, 6) << "frame " << i;
    }
}

#include "loop/LoopEnv.h"
#include "measure/FrameKit.h"
#include "feeds/DecodeSize.h"
#include "feeds/FeedPicture.h"
#include "feeds/FrameImage.h"
#include "feeds/FrameMeasure.h"
#include "feeds/Jpeg.h"
#include "feeds/MotionTracker.h"
#include "feeds/StreamFramePath.h"
#include "ops/ClipRecorder.h"
#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

namespace {
// A 1080p camera picture with structure everywhere, so any scaling or
// cropping mistake shows in its pixels.
QByteArray camera1080(int seed = 0)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    for (int y = 0; y < 1080; y += 60)
        for (int x = 0; x < 1920; x += 80)
            p.fillRect(x, y, 80, 60, QColor::fromHsv((x / 8 + y / 6 + seed * 20) % 360, 160, 60 + (x + y) % 180));
    p.end();
    return Jpeg::encode(image, 85);
}

QSize sizeOf(const FramePtr &f) { return f ? QSize(f->width(), f->height()) : QSize(); }

class Pipeline : public LoopEnv
{
protected:
    // A network feed of the wall, fed JPEG by JPEG through its own frame path.
    CameraFeed *streamFeed()
    {
        CameraFeed *feed = liveWall({"A"})[0];
        path = std::make_unique<StreamFramePath>(feed);
        return feed;
    }
    void show(const QByteArray &jpeg, bool settle = true)
    {
        path->consume(jpeg);
        if (settle)
            QCoreApplication::processEvents();
    }
    // Shows the picture until a showing of it is measured: the 5th, 10th …
    // picture of a stream is.
    void showUntilMeasured(const QByteArray &jpeg)
    {
        do
            show(jpeg);
        while (path->shownCount() % 5 != 0);
    }
    std::unique_ptr<StreamFramePath> path;
};
} // namespace

TEST_F(Pipeline, DecodeSizeFollowsTheLargestViewTheGridAndRecording)
{
    struct Row
    {
        const char *what;
        QList<QSize> tiles; // logical size of each view
        double dpr;
        double zoom;
        bool recording;
        QSize measured; // decode of a 1920 × 1080 MJPEG picture the grid reads
        QSize between;  // the picture kept of one it does not: its shown size
                        // where that alone needed the full decode
        QSize shown;    // the display copy of either; empty: as decoded
    };
    const Row rows[] = {
        {"no view: the grid's need, a thumbnail between", {}, 1, 1, false, {960, 540}, {240, 135}, {}},
        {"16-tile wall, 1x: the grid's need, the tile's between", {{480, 270}}, 1, 1, false, {960, 540}, {480, 270},
         {}},
        {"a spotlight strip tile: small views paint their own", {{150, 84}}, 1, 1, false, {960, 540}, {240, 135}, {}},
        {"16-tile wall, 2x display", {{480, 270}}, 2, 1, false, {960, 540}, {960, 540}, {}},
        {"a view one pixel wider than half", {{961, 540}}, 1, 1, false, {960, 540}, {960, 540}, {960, 540}},
        {"4-tile wall at 1.25x", {{960, 540}}, 1.25, 1, false, {960, 540}, {1200, 675}, {1200, 675}},
        {"full window", {{1920, 1080}}, 1, 1, false, {1920, 1080}, {1920, 1080}, {1920, 1080}},
        {"the largest of two views", {{320, 180}, {1000, 560}}, 1, 1, false, {960, 540}, {996, 560}, {996, 560}},
        {"zoomed 4x on a 16-tile view", {{480, 270}}, 1, 4, false, {1920, 1080}, {1920, 1080}, {}},
        {"recording holds full size", {{1280, 720}}, 1, 1, true, {1920, 1080}, {1920, 1080}, {1280, 720}},
    };
    const QByteArray jpeg = camera1080();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        make();
        CameraFeed *feed = streamFeed();
        QList<int> views(r.tiles.size());
        for (int i = 0; i < r.tiles.size(); ++i)
            feed->setViewerSize(&views[i], (QSizeF(r.tiles[i]) * r.dpr).toSize());
        if (r.zoom > 1)
            feed->zoomBy(r.zoom);
        feed->holdFullSize(this, r.recording);
        for (int i = 1; i <= 4; ++i)
            show(jpeg);
        const auto shown = [&](QSize decoded) { return r.shown.isEmpty() ? decoded : r.shown; };
        EXPECT_EQ(feed->latestFrame(), nullptr) << "the 1st to 4th pictures are not measured";
        EXPECT_EQ(sizeOf(feed->newestPicture().continuous()), r.between);
        EXPECT_EQ(feed->displayImage().size(), shown(r.between));
        show(jpeg); // the fifth is
        EXPECT_EQ(sizeOf(feed->latestFrame()), r.measured);
        EXPECT_EQ(feed->displayImage().size(), shown(r.measured)) << "shown at the view's pixels, not as measured";
        show(jpeg);
        EXPECT_EQ(sizeOf(feed->newestPicture().continuous()), r.between);
        EXPECT_EQ(feed->displayImage().size(), shown(r.between));
        EXPECT_EQ(sizeOf(feed->latestFrame()), r.measured) << "grid readers keep a picture the grid can read";
        feed->holdFullSize(this, false);
    }

    // One picture in five is measured, so a 16-tile wall decodes mostly at a quarter.
    make();
    CameraFeed *feed = streamFeed();
    int tile = 0;
    feed->setViewerSize(&tile, {480, 270});
    QList<QSize> sizes;
    for (int i = 0; i < 10; ++i) {
        show(jpeg);
        sizes << sizeOf(feed->newestPicture().continuous());
        EXPECT_EQ(feed->displayImage().size(), sizes.back()) << "a small tile paints its own picture";
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sizes[i], i == 4 || i == 9 ? QSize(960, 540) : QSize(480, 270)) << "picture " << i + 1;

    // The display copy: the pixels the picture covers in the view, fitted or
    // filled and zoomed, never more than the picture.
    struct Shown
    {
        QSize picture, view;
        double zoom;
        bool fill;
        QSize out;
    };
    const Shown shownRows[] = {
        {{1920, 1080}, {400, 400}, 1, false, {400, 225}},
        {{1920, 1080}, {400, 400}, 1, true, {712, 400}},
        {{1920, 1080}, {800, 300}, 1, false, {534, 300}},
        {{1920, 1080}, {800, 300}, 1, true, {800, 450}},
        {{1920, 1080}, {400, 400}, 2, false, {800, 450}},
        {{1080, 1920}, {800, 300}, 1, false, {169, 300}},
        {{1920, 1080}, {1920, 1200}, 1, false, {1920, 1080}},
        {{1920, 1080}, {400, 225}, 6, false, {1920, 1080}},
        {{1920, 1080}, {}, 1, false, {1920, 1080}},
    };
    for (const Shown &r : shownRows)
        EXPECT_EQ(DecodeSize::shownAt(r.picture, r.view, r.zoom, r.fill), r.out)
            << r.view.width() << "x" << r.view.height() << " zoom " << r.zoom << " fill " << r.fill;
    // The tile's fill switch reaches the stream thread.
    make();
    feed = streamFeed();
    feed->setViewerSize(&tile, {1000, 1000});
    feed->setFillMode(true);
    show(jpeg);
    EXPECT_EQ(feed->displayImage().size(), QSize(1778, 1000));
    feed->setFillMode(false);
    show(jpeg);
    EXPECT_EQ(feed->displayImage().size(), QSize(1000, 563));

    // Larger cameras step further down; small ones are read whole.
    const QSize grid = DecodeSize::need({}, 1, false, true);
    EXPECT_EQ(DecodeSize::jpegFactor({3840, 2160}, grid), (DecodeSize::Factor{1, 4}));
    EXPECT_EQ(DecodeSize::jpegFactor({1280, 720}, grid), (DecodeSize::Factor{1, 2}));
    EXPECT_EQ(DecodeSize::jpegFactor({640, 480}, grid), (DecodeSize::Factor{1, 1}));
    EXPECT_EQ(DecodeSize::scaled({1366, 767}, {1, 2}), QSize(683, 384)) << "rounded up, as the decoder does";

    // H.264 and local pictures scale freely: just large enough, aspect kept.
    EXPECT_EQ(DecodeSize::cover({1920, 1080}, grid), QSize(640, 360));
    EXPECT_EQ(DecodeSize::cover({1920, 1080}, {1000, 500}), QSize(1000, 564));
    EXPECT_EQ(DecodeSize::cover({1280, 720}, {1920, 1080}), QSize(1280, 720)) << "never enlarged";
    EXPECT_EQ(DecodeSize::cover({1920, 1080}, {}), QSize(1920, 1080)) << "empty need: full size";
}

// A picture decoded at full size only to be shown smaller is converted from
// its own planes straight to the shown size: the same picture as a full
// decode scaled down, in every chroma layout cameras send; readers that need
// more still get the full picture.
TEST_F(Pipeline, AShownCopyFromThePlanesMatchesTheFullDecodeScaled)
{
    // Grey ramps from black to white (a wrong range or matrix bends them)
    // over coloured blocks (a wrong chroma layout or order scrambles them).
    QImage picture(1920, 1080, QImage::Format_RGB32);
    QPainter p(&picture);
    for (int x = 0; x < 1920; ++x)
        p.fillRect(x, 0, 1, 540, QColor(x * 255 / 1919, x * 255 / 1919, x * 255 / 1919));
    for (int y = 540; y < 1080; y += 60)
        for (int x = 0; x < 1920; x += 80)
            p.fillRect(x, y, 80, 60, QColor::fromHsv((x / 8 + y / 6) % 360, 40 + (x + y) % 200, 40 + (x * 3 + y) % 215));
    p.end();
    QTemporaryDir dir;
    ASSERT_TRUE(picture.save(dir.filePath("camera.png")));

    struct Row
    {
        const char *pixFmt; // as the camera stores it
        QSize view;
        bool fill;
    };
    const Row rows[] = {
        {"yuvj420p", {1438, 809}, false},
        {"yuvj420p", {999, 562}, false}, // odd widths: the last pixel has a chroma sample of its own
        {"yuvj422p", {1201, 900}, false},
        {"yuvj444p", {1000, 1000}, true},
        {"yuvj440p", {1100, 620}, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pixFmt);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-i", dir.filePath("camera.png"), "-pix_fmt", r.pixFmt, "-q:v", "2",
                                "-f", "mjpeg", "-"});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        const QByteArray jpeg = ffmpeg.readAllStandardOutput();
        ASSERT_EQ(Jpeg::size(jpeg), QSize(1920, 1080));

        make();
        CameraFeed *feed = streamFeed();
        int tile = 0;
        feed->setViewerSize(&tile, r.view);
        feed->setFillMode(r.fill);
        show(jpeg);
        const QSize shownSize = DecodeSize::shownAt({1920, 1080}, r.view, 1, r.fill);
        const QImage shown = feed->displayImage();
        ASSERT_EQ(shown.size(), shownSize);
        EXPECT_EQ(sizeOf(feed->newestPicture().continuous()), shownSize) << "kept at the size shown";

        // Per channel: the mean difference and the mean absolute one against
        // a full decode smoothly scaled. A video-range reading spreads the
        // ramps by about 9 levels; the scaler's own rounding keeps green
        // about 1.5 low where chroma is halved across.
        const auto matchesFullDecode = [&](const QImage &image, double spreadLimit) {
            const QImage reference = FrameImage::toImage(Jpeg::decode(jpeg))
                                         .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            double bias[3] = {}, spread[3] = {};
            int n = 0;
            for (int y = 3; y < image.height() - 3; y += 5)
                for (int x = 3; x < image.width() - 3; x += 5) {
                    const QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
                    const int d[3] = {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)};
                    for (int k = 0; k < 3; ++k) {
                        bias[k] += d[k];
                        spread[k] += std::abs(d[k]);
                    }
                    ++n;
                }
            for (int k = 0; k < 3; ++k) {
                EXPECT_LT(std::fabs(bias[k] / n), 2.0) << "channel " << k;
                EXPECT_LT(spread[k] / n, spreadLimit) << "channel " << k;
            }
        };
        matchesFullDecode(shown, 2.5);

        EXPECT_EQ(sizeOf(feed->fullFrame()), QSize(1920, 1080)) << "evidence still gets the whole picture";
        // Analysis reads 1024 wide: averaged down from the planes, within a
        // level of the full decode smoothly scaled (it measures 0.15 to 0.55).
        EXPECT_EQ(feed->frameAtMost(1024).size(), QSize(1024, 576));
        const FramePtr analysis = FeedPicture({}, jpeg, {}).atLeast(1024);
        ASSERT_EQ(sizeOf(analysis), QSize(1024, 576)) << "no more than asked for: never the full decode";
        matchesFullDecode(FrameImage::toImage(analysis, 1024), 1.0);
        showUntilMeasured(jpeg);
        // No full-size picture is made for the grid either: it reads the
        // size it reads under any tile, and the same grid.
        ASSERT_EQ(sizeOf(feed->latestFrame()), QSize(960, 540));
        EXPECT_EQ(feed->latestFrame()->format(), Frame::Format::BGRA);
        const std::vector<float> grid = FrameMeasure::lumaGrid(*feed->latestFrame());
        const std::vector<float> halfGrid = FrameMeasure::lumaGrid(*Jpeg::decodeScaled(jpeg, {960, 540}));
        ASSERT_EQ(grid.size(), halfGrid.size());
        double gridDiff = 0;
        for (size_t i = 0; i < grid.size(); ++i)
            gridDiff += std::fabs(grid[i] - halfGrid[i]) / double(grid.size());
        EXPECT_LT(gridDiff, 1.0) << "the grid's readings do not jump when the tile grows past half size";
        EXPECT_EQ(sizeOf(feed->newestPicture().continuous()), shownSize) << "the kept picture is still the shown one";
        EXPECT_EQ(feed->displayImage().size(), shownSize);
    }
}

TEST_F(Pipeline, CaptureDuringScaledDecodeSavesTheFullPicture)
{
    CameraFeed *feed = streamFeed();
    int tile = 0;
    feed->setViewerSize(&tile, {480, 270});
    showUntilMeasured(camera1080(1));
    ASSERT_EQ(sizeOf(feed->latestFrame()), QSize(960, 540));

    const auto snap = await(manager->capture(feed, "MANUAL"));
    ASSERT_TRUE(snap);
    QFile file(snap->url);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const FramePtr saved = Jpeg::decode(file.readAll());
    ASSERT_NE(saved, nullptr) << "the evidence file is a readable JPEG";
    EXPECT_EQ(sizeOf(saved), QSize(1920, 1080)) << "evidence never gets smaller than the camera sent it";
    EXPECT_EQ(sizeOf(feed->latestFrame()), QSize(960, 540)) << "the capture leaves the continuous size alone";

    // The resolution shown is what the camera sends, not the decode size.
    clock.advance(1.5);
    for (int i = 0; i < 5; ++i)
        show(camera1080(1));
    EXPECT_EQ(feed->resolution(), "1920x1080");
    EXPECT_EQ(feed->frameSize(), QSizeF(1920, 1080));

    // Night stills are boosted at full size too.
    feed->setNightOn(true);
    EXPECT_EQ(feed->snapshotImage().size(), QSize(1920, 1080));
}

TEST_F(Pipeline, ReadersGetTheirWidthFromAScaledFeed)
{
    CameraFeed *feed = streamFeed();
    showUntilMeasured(camera1080(2));
    ASSERT_EQ(sizeOf(feed->latestFrame()), QSize(960, 540));
    struct Row
    {
        int width;
        QSize image;
    };
    // The vision scan, the relay, the analyst and the chat; the grid's own size.
    for (const Row &r : {Row{1024, {1024, 576}}, Row{800, {800, 450}}, Row{640, {640, 360}}, Row{320, {320, 180}}}) {
        SCOPED_TRACE(r.width);
        const QImage image = DeviceManager::analysisImageOf(feed->newestPicture(), false, r.width);
        EXPECT_EQ(image.size(), r.image);
        EXPECT_EQ(feed->frameAtMost(r.width).size(), r.image);
    }
    // Reading the continuous frame where it suffices, a scaled decode where not:
    // both agree with the full picture scaled down.
    const QImage reference = FrameImage::toImage(Jpeg::decode(camera1080(2)), 640);
    const QImage got = feed->frameAtMost(640);
    double diff = 0;
    for (int y = 0; y < got.height(); y += 7)
        for (int x = 0; x < got.width(); x += 7)
            diff += std::abs(qGray(got.pixel(x, y)) - qGray(reference.pixel(x, y)));
    EXPECT_LT(diff / ((got.height() / 7 + 1) * (got.width() / 7 + 1)), 6.0) << "the same picture, not another crop";
}

TEST_F(Pipeline, RecordingSwitchesToFullSizeAndBack)
{
    CameraFeed *feed = streamFeed();
    int tile = 0;
    feed->setViewerSize(&tile, {480, 270});
    showUntilMeasured(camera1080(3));
    ASSERT_EQ(sizeOf(feed->latestFrame()), QSize(960, 540));

    ClipRecorder recorder(platform);
    const auto clip = recorder.start(feed);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(feed->decodeNeed(false).isEmpty() && feed->decodeNeed(true).isEmpty()) << "a clip records at full size";
    EXPECT_GE(recorder.pumpNow(2), 2) << "frames from before the switch are made full size";
    show(camera1080(4));
    EXPECT_EQ(sizeOf(feed->newestPicture().continuous()), QSize(1920, 1080));
    EXPECT_GE(recorder.pumpNow(2), 4);

    std::optional<QString> done;
    bool finished = false;
    recorder.stop([&](std::optional<QString> path) {
        done = path;
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return finished; }, 20000));
    ASSERT_TRUE(done);
    show(camera1080(5));
    EXPECT_EQ(sizeOf(feed->newestPicture().continuous()), QSize(480, 270)) << "back to the view's size after the clip";

    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                            "csv=p=0", *done});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "1920,1080");
}

TEST_F(Pipeline, FrameBuffersAreReusedNotAllocatedPerFrame)
{
    CameraFeed *feed = streamFeed();
    int tile = 0;
    // The tile's size and the grid's alternate: both are reused.
    feed->setViewerSize(&tile, {480, 270});
    const QList<QByteArray> jpegs = {camera1080(6), camera1080(7)};
    const auto &pool = feed->framePool();

    // The main thread keeps up, night rendering on for half the run.
    for (int i = 0; i < 10; ++i)
        show(jpegs[i % 2]);
    const uint64_t warm = pool->allocations();
    EXPECT_LE(warm, 8u);
    for (int i = 0; i < 300; ++i) {
        feed->setNightOn(i >= 150);
        path->setNightOn(i >= 150);
        show(jpegs[i % 2]);
    }
    EXPECT_LE(pool->allocations() - warm, 2u) << "300 frames, plain and night, from the same few buffers";
    EXPECT_LE(pool->spares(), 2 * FramePool::defaultKeep);

    // A main thread that falls behind: shown pictures replace each other
    // instead of queueing, so the frames in flight stay few.
    const uint64_t before = pool->allocations();
    for (int i = 0; i < 300; ++i)
        show(jpegs[i % 2], false);
    QCoreApplication::processEvents();
    EXPECT_LE(pool->allocations() - before, 2u);
    EXPECT_EQ(sizeOf(feed->latestFrame()), QSize(960, 540));
}

TEST(PipelineFootage, GridFromAScaledDecodeAgreesWithTheFullDecode)
{
    const QString footage = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    if (!QFile::exists(footage) || QStandardPaths::findExecutable("ffmpeg").isEmpty())
        GTEST_SKIP() << "needs opencv-doc's sample footage and ffmpeg";
    // Street footage, people walking; as a 1080p MJPEG camera would send it.
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", footage, "-frames:v", "90", "-vf", "scale=1920:1080", "-q:v", "4",
                            dir.filePath("%03d.jpg")});
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    const QStringList files = QDir(dir.path()).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 90);

    StreamJpegDecoder scaledDecoder;
    MotionTracker fullMotion, scaledMotion;
    double cellSum = 0, cellMax = 0, motionMax = 0;
    int cells = 0, flagged = 0, flagsDiffer = 0;
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray jpeg = f.readAll();
        const FramePtr full = Jpeg::decode(jpeg);
        const FramePtr scaled = scaledDecoder.decode(jpeg, DecodeSize::need({}, 1, false, true));
        ASSERT_EQ(sizeOf(scaled), QSize(960, 540));
        const auto a = FrameMeasure::lumaGrid(*full), b = FrameMeasure::lumaGrid(*scaled);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            const double d = std::fabs(a[i] - b[i]);
            cellSum += d;
            cellMax = std::max(cellMax, d);
            ++cells;
        }
        QVector<bool> fa, fb;
        const double ma = fullMotion.sample(a, fa), mb = scaledMotion.sample(b, fb);
        motionMax = std::max(motionMax, std::fabs(ma - mb));
        for (qsizetype i = 0; i < fa.size() && i < fb.size(); ++i) {
            flagged += fa[i] ? 1 : 0;
            flagsDiffer += fa[i] != fb[i] ? 1 : 0;
        }
    }
    // Tolerances: cells within 2 grey levels on average and 30 at worst (an
    // edge under a sample point), the motion fraction within 0.01, and at
    // most 1 in 5 of the moving cells (0.5% of all cells) flagged otherwise.
    EXPECT_LT(cellSum / cells, 2.0);
    EXPECT_LT(cellMax, 30.0);
    EXPECT_LT(motionMax, 0.01);
    EXPECT_GT(flagged, 300) << "the footage moves";
    EXPECT_LE(flagsDiffer * 5, flagged);
    EXPECT_LE(flagsDiffer * 200, cells);
    std::printf("grid: mean |d| %.2f, max %.1f; motion max |d| %.3f; flags differ %d of %d moving\n",
                cellSum / cells, cellMax, motionMax, flagsDiffer, flagged);
}

TEST_F(Pipeline, LocalCameraIsShownAtTheViewSizeAndKeptWhole)
{
    CameraFeed local(CaptureDevice{"usb-1", "Desk", "/dev/video9"}, 0, &clock);
    const FramePtr camera = kit::frame(Frame::Format::NV12, 1280, 720, [](int x, int y) { return uint8_t((x + y) % 251); });
    local.ingest(camera);
    QCoreApplication::processEvents();
    EXPECT_TRUE(local.displayImage().isNull()) << "nothing is converted while no view shows the feed";

    int tile = 0;
    local.setViewerSize(&tile, {320, 180});
    local.ingest(camera);
    QCoreApplication::processEvents();
    EXPECT_EQ(local.displayImage().size(), QSize(320, 180))
        << "converted and scaled once, to the view's size: the grid reads the camera's own frame";
    EXPECT_EQ(local.fullFrame().get(), camera.get()) << "the camera's own picture is the full one";
    EXPECT_EQ(local.frameAtMost(1024).size(), QSize(1024, 576));

    local.setViewerSize(&tile, {});
    local.setNightOn(true);
    local.setViewerSize(&tile, {1920, 1080});
    local.ingest(camera);
    QCoreApplication::processEvents();
    EXPECT_EQ(local.displayImage().size(), QSize(1280, 720)) << "never enlarged";
    EXPECT_GT(qGray(local.displayImage().pixel(100, 20)), qGray(FrameImage::toImage(camera).pixel(100, 20)))
        << "night rendering shows";
}

TEST_F(Pipeline, H264IsScaledOnceAndKeepsTheDecodersFullPicture)
{
    // 1280 × 720 H.264 access units, each behind an access unit delimiter.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30", "-frames:v", "10",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-tune", "zerolatency", "-x264-params", "aud=1:keyint=3", "-f", "h264",
                            "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray stream = ffmpeg.readAllStandardOutput();
    const QByteArray aud("\x00\x00\x00\x01\x09", 5);
    QList<QByteArray> units;
    for (qsizetype at = stream.indexOf(aud); at >= 0;) {
        const qsizetype next = stream.indexOf(aud, at + 1);
        units << stream.mid(at, next < 0 ? -1 : next - at);
        at = next;
    }
    ASSERT_EQ(units.size(), 10);
    const auto record = [](const QByteArray &payload) {
        QByteArray r(4, 0);
        qToBigEndian(quint32(payload.size()), r.data());
        return r + payload;
    };

    CameraFeed *feed = streamFeed();
    path->useH264();
    show(record(units[0]) + record(units[1]) + record(units[2]) + record(units[3]));
    EXPECT_EQ(feed->latestFrame(), nullptr) << "the 1st to 4th pictures are not measured";
    show(record(units[4]));
    ASSERT_NE(feed->latestFrame(), nullptr);
    EXPECT_EQ(sizeOf(feed->latestFrame()), QSize(640, 360)) << "converted straight into the grid's size";
    EXPECT_EQ(feed->latestFrame()->format(), Frame::Format::BGRA);
    const FramePtr full = feed->fullFrame();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(sizeOf(full), QSize(1280, 720)) << "the decoder's own picture, not an enlargement";
    EXPECT_EQ(FrameImage::toImage(full).size(), QSize(1280, 720));
    EXPECT_EQ(feed->frameAtMost(1024).size(), QSize(1024, 576));

    feed->holdFullSize(this, true);
    show(record(units[5]));
    EXPECT_EQ(feed->displayImage().size(), QSize(1280, 720));
    feed->holdFullSize(this, false);
    int tile = 0;
    feed->setViewerSize(&tile, {1000, 500});
    show(record(units[6]));
    EXPECT_EQ(feed->displayImage().size(), QSize(1000, 564)) << "a small view: converted straight to its cover";
    feed->setViewerSize(&tile, {1100, 550});
    show(record(units[7]));
    EXPECT_EQ(feed->displayImage().size(), QSize(976, 550)) << "a large one: straight to the pixels it is shown at";
    show(record(units[8]) + record(units[9])); // the tenth picture is measured
    EXPECT_EQ(sizeOf(feed->latestFrame()), QSize(1100, 620));
}

TEST_F(Pipeline, AFrameSetAloneIsItsOwnFullPicture)
{
    CameraFeed *feed = streamFeed();
    showUntilMeasured(camera1080(8));
    ASSERT_EQ(sizeOf(feed->fullFrame()), QSize(1920, 1080));
    // The measuring step re-sets the kept frame: its full picture stays.
    feed->setLatestFrame(feed->latestFrame());
    EXPECT_EQ(sizeOf(feed->fullFrame()), QSize(1920, 1080));
    // Any other frame replaces the whole picture, never pairs with an old JPEG.
    const FramePtr other = pattern(0, 320, 200);
    feed->setLatestFrame(other);
    EXPECT_EQ(feed->fullFrame().get(), other.get());
    EXPECT_EQ(feed->newestPicture().fullSize(), QSize(320, 200));
}

TEST(FramePoolSizes, OnlyTheThreeSizesLastAskedForAreKept)
{
    const auto pool = FramePool::create(2);
    FramePtr big = pool->take(1920, 1080);
    FramePtr small = pool->take(960, 540);
    FramePtr shown = pool->take(640, 360);
    big.reset();
    EXPECT_EQ(pool->spares(), 1u) << "the grid's size, the view's and the shown copy's alternate: all are kept";
    FramePtr tiny = pool->take(480, 270); // a view shrank: a fourth size
    EXPECT_EQ(pool->spares(), 0u) << "a frame of a size no longer asked for goes back to the system";
    FramePtr a = pool->take(960, 540), b = pool->take(960, 540);
    small.reset();
    a.reset();
    b.reset();
    tiny.reset();
    shown.reset();
    EXPECT_EQ(pool->spares(), 4u) << "no more spares of a size than the pool keeps";
    const uint64_t before = pool->allocations();
    for (int i = 0; i < 50; ++i)
        pool->take(960, 540);
    EXPECT_EQ(pool->allocations(), before);
    EXPECT_EQ(pool->take(0, 10), nullptr);
    EXPECT_EQ(pool->take(20000, 10), nullptr);

    // Large pictures are few in flight: one idle spare of a full-size or
    // large shown picture, not four; small ones keep as many as the pool does.
    const auto feedPool = FramePool::create();
    std::vector<FramePtr> full, shownCopies, thumbs;
    for (int i = 0; i < 4; ++i) {
        full.push_back(feedPool->take(1920, 1080));
        shownCopies.push_back(feedPool->take(1280, 720));
        thumbs.push_back(feedPool->take(480, 270));
    }
    full.clear();
    shownCopies.clear();
    thumbs.clear();
    EXPECT_EQ(feedPool->spares(), 1u + 1u + 4u);
    // The measured frame is held until the next one is decoded: two in
    // flight, and no buffer taken fresh frame after frame.
    FramePtr measured = feedPool->take(1920, 1080);
    const uint64_t taken = feedPool->allocations();
    for (int i = 0; i < 20; ++i) {
        measured = feedPool->take(1920, 1080);
        feedPool->take(1280, 720);
    }
    EXPECT_EQ(feedPool->allocations(), taken + 1);

    // A frame may outlive its feed and the feed's pool; its buffer stays valid.
    std::shared_ptr<Frame> survivor;
    std::weak_ptr<FramePool> gone;
    {
        const auto shortLived = FramePool::create();
        gone = shortLived;
        survivor = shortLived->take(64, 64);
    }
    EXPECT_FALSE(gone.expired()) << "the frame holds its pool";
    std::fill(survivor->mutablePlane(0), survivor->mutablePlane(0) + 64 * 64 * 4, uint8_t(7));
    survivor.reset();
    EXPECT_TRUE(gone.expired());
}

#include "fakes/TestEnv.h"
#include "FileSizeLimit.h"
#include "feeds/CameraFeed.h"
#include "core/ClipMedia.h"
#include "ui/screens/ClipDecoder.h"
#include "ops/ClipRecorder.h"
#include "ops/Vault.h"
#include "platform/H264Writer.h"
#include "platform/QuitWaits.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <thread>

namespace {

// A BGRA frame with a gradient, a moving bar and some sensor noise.
FramePtr testFrame(int w, int h, int phase = 0)
{
    auto f = Frame::allocate(Frame::Format::BGRA, w, h);
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f->mutablePlane(0) + y * f->stride(0);
        for (int x = 0; x < w; ++x) {
            const bool bar = ((x + phase * 7) / 24) % 6 == 0;
            const int noise = int(rng->bounded(9)) - 4;
            row[4 * x + 0] = uint8_t(std::clamp((x * 255) / w + noise, 0, 255));
            row[4 * x + 1] = uint8_t(std::clamp((y * 255) / h + noise, 0, 255));
            row[4 * x + 2] = bar ? 230 : 40;
            row[4 * x + 3] = 255;
        }
    }
    return f;
}

struct Probe
{
    QString codec;
    QString pixFmt;
    int width = 0;
    int height = 0;
    int frames = -1;
    double duration = -1;
    QString rate;
    QString profile;
};

Probe ffprobe(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,profile,pix_fmt,width,height,nb_read_frames,duration,r_frame_rate", "-of",
                        "json", file});
    p.waitForFinished(30000);
    const QJsonObject s = QJsonDocument::fromJson(p.readAllStandardOutput())["streams"][0].toObject();
    Probe r;
    r.codec = s["codec_name"].toString();
    r.pixFmt = s["pix_fmt"].toString();
    r.width = s["width"].toInt();
    r.height = s["height"].toInt();
    r.frames = s["nb_read_frames"].toString("-1").toInt();
    r.duration = s["duration"].toString("-1").toDouble();
    r.rate = s["r_frame_rate"].toString();
    r.profile = s["profile"].toString();
    return r;
}

// The times of the key frames of a clip's first video stream, in seconds.
QList<double> keyFrameTimes(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of",
                        "csv=p=0", file});
    p.waitForFinished(30000);
    QList<double> times;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 2 && fields[1].contains('K'))
            times << fields[0].toDouble();
    }
    return times;
}

// The types of an MP4 file's top-level boxes, in order.
QStringList topLevelBoxes(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QStringList types;
    for (qsizetype at = 0; at + 8 <= bytes.size();) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
        const quint32 size = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
        if (size < 8)
            break;
        types << QString::fromLatin1(bytes.mid(at + 4, 4));
        at += size;
    }
    return types;
}

} // namespace

class ClipRecorderTest : public TestEnv
{
protected:
    // Stops and waits for the completion, which must arrive on the main thread.
    std::optional<QString> stopAndWait(ClipRecorder &rec)
    {
        bool called = false;
        std::optional<QString> result;
        rec.stop([&](std::optional<QString> file) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            called = true;
            result = file;
        });
        EXPECT_TRUE(waitUntil([&] { return called; }, 20000));
        return result;
    }
    std::unique_ptr<CameraFeed> networkFeed(int index = 1)
    {
        return std::make_unique<CameraFeed>(QUrl("http://127.0.0.1:8080/video"), "Porch", index, &clock);
    }
};

TEST_F(ClipRecorderTest, RecordsAPlayableClipTimedByFrameCount)
{
    clock.set(QDateTime(QDate(2025, 3, 14), QTime(21, 5, 3)));
    auto feed = networkFeed(1);
    feed->setLatestFrame(testFrame(641, 361));
    ClipRecorder rec(platform);

    const auto file = rec.start(feed.get());
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, places.clipsDir() + "/kestrel-net-02-20250314-210503.mp4");
    EXPECT_TRUE(rec.isRecording());
    EXPECT_EQ(rec.feed(), feed.get());
    EXPECT_EQ(rec.size(), QSize(640, 360));

    int frames = 0;
    for (int i = 0; i < 45; ++i) {
        feed->setLatestFrame(testFrame(641, 361, i));
        frames = rec.pumpNow(1);
    }
    EXPECT_GE(frames, 45);
    EXPECT_EQ(stopAndWait(rec), file);
    EXPECT_FALSE(rec.isRecording());
    EXPECT_EQ(rec.url(), file) << "the last clip's file is kept";

    const Probe p = ffprobe(*file);
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.profile, "High") << "not the Constrained Baseline of the bare fastest preset";
    EXPECT_EQ(p.pixFmt, "yuv420p");
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 360);
    EXPECT_EQ(p.rate, "30/1");
    EXPECT_EQ(p.frames, frames);
    EXPECT_NEAR(p.duration, frames / 30.0, 0.001);

    // The index sits in front of the media data.
    QFile f(*file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
}

// Closing a clip during a quit writes the rest of it and moves its index to
// the front, which takes long for a long clip on a slow disk: every write
// renews the quit's mark, so a launch behind it keeps waiting.
TEST_F(ClipRecorderTest, ClosingAClipDuringAQuitRenewsTheQuitsMarkAsItWrites)
{
    auto feed = networkFeed(1);
    feed->setLatestFrame(testFrame(641, 361));
    ClipRecorder rec(platform);
    ASSERT_TRUE(rec.start(feed.get()));
    for (int i = 0; i < 45; ++i) {
        feed->setLatestFrame(testFrame(641, 361, i));
        rec.pumpNow(1);
    }
    std::atomic<int> renewed = 0;
    {
        QuitWaits quitting([&](qint64) { ++renewed; });
        renewed = 0;
        ASSERT_TRUE(stopAndWait(rec));
        ASSERT_TRUE(quitting.renewedWithin(60000));
    }
    EXPECT_GE(renewed.load(), 1);
}

TEST_F(ClipRecorderTest, TimerPumpsAboutThirtyFramesASecond)
{
    auto feed = networkFeed();
    feed->setLatestFrame(testFrame(320, 240));
    ClipRecorder rec(platform);
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(rec.start(feed.get()));
    QThread::msleep(1000);
    const auto file = stopAndWait(rec);
    const double elapsed = wall.elapsed() / 1000.0;
    ASSERT_TRUE(file);
    const Probe p = ffprobe(*file);
    // About 30 a second, never more than real time allows; a busy machine
    // may make the recorder drop ticks, never replay them.
    EXPECT_GE(p.frames, 10);
    EXPECT_LE(p.frames, int(elapsed * 30) + 1);
    // The clip lasts as long as it recorded, dropped ticks included.
    EXPECT_GE(p.duration, p.frames / 30.0 - 0.001);
    EXPECT_LE(p.duration, elapsed + 0.05);
}

TEST(ClipRecorderTicks, MissedTicksMergeIntoTheNewestOneDue)
{
    struct Row
    {
        qint64 last;
        qint64 elapsedMs;
        qint64 next;
    };
    const Row rows[] = {
        {0, 0, 1},      // on time: the next tick
        {0, 20, 1},
        {5, 180, 6},    // tick 6 is due at 200 ms
        {5, 200, 6},
        {5, 240, 7},    // one missed: tick 6 is dropped, 7 is due now
        {5, 1000, 30},  // a one-second stall: one frame, at the current tick
        {30, 1010, 31},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ClipRecorder::nextTick(r.last, r.elapsedMs), r.next) << r.last << " at " << r.elapsedMs << " ms";
}

TEST_F(ClipRecorderTest, StartDuringARecordingKeepsTheFirstClip)
{
    auto first = networkFeed(1);
    auto second = networkFeed(2);
    first->setLatestFrame(testFrame(320, 240));
    second->setLatestFrame(testFrame(640, 480));
    ClipRecorder rec(platform);
    const auto a = rec.start(first.get());
    ASSERT_TRUE(a);
    clock.advance(5);
    EXPECT_EQ(rec.start(second.get()), a);
    EXPECT_EQ(rec.feed(), first.get());
    EXPECT_EQ(rec.size(), QSize(320, 240));
    rec.pumpNow(3);
    EXPECT_EQ(stopAndWait(rec), a);
    EXPECT_EQ(ffprobe(*a).width, 320);
}

TEST_F(ClipRecorderTest, ClipSizeFollowsTheSourceRoundedToEvenSides)
{
    ClipRecorder rec(platform);
    struct Row { const char *what; QSize frame; QSize display; QSize expected; };
    const Row rows[] = {
        {"one pixel wide keeps the first default", {1, 480}, {}, {1280, 720}},
        {"odd camera frame", {1919, 1081}, {}, {1918, 1080}},
        {"one pixel wide keeps the previous clip's", {1, 480}, {}, {1918, 1080}},
        {"decoded stream picture", {}, {801, 601}, {800, 600}},
        {"a tiny frame does not fall back to the picture", {1, 1}, {321, 241}, {800, 600}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        auto feed = networkFeed();
        if (!r.frame.isEmpty())
            feed->setLatestFrame(testFrame(r.frame.width(), r.frame.height()));
        if (!r.display.isEmpty()) {
            QImage img(r.display, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            feed->setDisplayImage(img);
        }
        clock.advance(1);
        ASSERT_TRUE(rec.start(feed.get()));
        EXPECT_EQ(rec.size(), r.expected);
        stopAndWait(rec);
    }
}

TEST_F(ClipRecorderTest, NetworkFeedIsRecordedFromItsDecodedPicture)
{
    auto feed = networkFeed();
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::blue);
    feed->setDisplayImage(img);
    ClipRecorder rec(platform);
    ASSERT_TRUE(rec.start(feed.get()));
    const int frames = rec.pumpNow(10);
    EXPECT_GE(frames, 10);
    const auto file = stopAndWait(rec);
    ASSERT_TRUE(file);
    EXPECT_EQ(ffprobe(*file).frames, frames);
}

TEST_F(ClipRecorderTest, ClipWithoutFramesIsDeletedAndReportedAsNothing)
{
    auto feed = networkFeed();
    ClipRecorder rec(platform);
    const auto file = rec.start(feed.get());
    ASSERT_TRUE(file);
    EXPECT_EQ(rec.pumpNow(5), 0);
    EXPECT_EQ(stopAndWait(rec), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(*file));
}

TEST_F(ClipRecorderTest, StopWhenIdleAnswersAtOnce)
{
    ClipRecorder rec(platform);
    bool called = false;
    rec.stop([&](std::optional<QString> file) {
        called = true;
        EXPECT_FALSE(file);
    });
    EXPECT_TRUE(called) << "no clip: the completion runs before stop returns";
}

TEST_F(ClipRecorderTest, AnExistingFileIsNeverOverwritten)
{
    clock.set(QDateTime(QDate(2025, 3, 14), QTime(21, 5, 3)));
    auto feed = networkFeed(1);
    feed->setLatestFrame(testFrame(320, 240));
    const QString taken = places.clipsDir() + "/kestrel-net-02-20250314-210503.mp4";
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier clip");
    }
    ClipRecorder rec(platform);
    // The new clip takes the next free name of that second.
    const auto started = rec.start(feed.get());
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, places.clipsDir() + "/kestrel-net-02-20250314-210503-2.mp4");
    rec.pumpNow(3);
    std::optional<QString> finished;
    bool done = false;
    rec.stop([&](std::optional<QString> url) { finished = url; done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(finished, started);
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "an earlier clip");
}

// The disk fills up while a clip records: the recording ends there, on its
// own, and the clip keeps the fragments written whole before that, and
// plays, plays sealed and plays unsealed again; a clip that had none yet is
// gone. Either way the recorder tells, once.
TEST_F(ClipRecorderTest, AClipThatMeetsAFullDiskKeepsWhatWasWrittenWholeOrIsReportedGone)
{
    struct Row
    {
        const char *what;
        int framesBefore; // written before the disk fills
        int keptFrames;   // 0: lost
    };
    // A fragment runs from one key frame (every two seconds: 60 frames here) to the next.
    const Row rows[] = {
        {"midway, after two whole fragments", 130, 120},
        {"before its first fragment was whole", 0, 0},
    };
    Vault::configure(platform);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto feed = networkFeed();
        feed->setLatestFrame(testFrame(320, 240));
        ClipRecorder rec(platform);
        QList<std::tuple<QString, bool, H264Writer::Failure>> told;
        QObject::connect(&rec, &ClipRecorder::cutShort, [&](const QString &path, bool kept, H264Writer::Failure why) {
            told.append({path, kept, why});
        });
        int failures = 0;
        QObject::connect(&rec, &ClipRecorder::writingFailed, [&] { ++failures; });
        const auto file = rec.start(feed.get());
        ASSERT_TRUE(file);
        for (int i = 0; i < row.framesBefore; ++i) {
            feed->setLatestFrame(testFrame(320, 240, i));
            rec.pumpNow(1);
        }
        {
            // Not one byte more fits.
            FileSizeLimit full(rlim_t(QFileInfo(*file).size()));
            ASSERT_TRUE(full.active());
            for (int i = 0; i < 70; ++i) {
                feed->setLatestFrame(testFrame(320, 240, i));
                rec.pumpNow(1);
            }
            // Nobody stops it: the failed write did.
            ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
        }
        EXPECT_FALSE(rec.isRecording());
        EXPECT_EQ(failures, 1);
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(std::get<0>(told[0]), *file);
        EXPECT_EQ(std::get<2>(told[0]), H264Writer::Failure::space);
        EXPECT_EQ(stopAndWait(rec), std::nullopt) << "nothing left to stop";
        EXPECT_EQ(told.size(), 1);
        if (row.keptFrames == 0) {
            EXPECT_FALSE(std::get<1>(told[0]));
            EXPECT_FALSE(QFileInfo::exists(*file));
            continue;
        }
        EXPECT_TRUE(std::get<1>(told[0]));
        const Probe p = ffprobe(*file);
        EXPECT_EQ(p.frames, row.keptFrames);
        EXPECT_NEAR(p.duration, row.keptFrames / 30.0, 0.001);
        const ClipMeta meta = ClipMedia::read(*file);
        EXPECT_FALSE(meta.poster.isNull());
        EXPECT_NEAR(meta.duration, row.keptFrames / 30.0, 0.001);
        // The viewer plays it through to its last whole picture, and seeks in it.
        ClipDecoder viewer;
        ASSERT_TRUE(viewer.open(*file));
        EXPECT_NEAR(viewer.duration(), row.keptFrames / 30.0, 0.001);
        const std::optional<ClipDecoder::Picture> late = viewer.seek(3.0);
        ASSERT_TRUE(late);
        EXPECT_NEAR(late->seconds, 3.0, 0.034);
        int shown = 1;
        while (viewer.next())
            ++shown;
        EXPECT_EQ(shown, row.keptFrames - 90);

        // Sealed and opened again like any clip, it plays the same.
        QFile plain(*file);
        ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
        const QByteArray recorded = plain.readAll();
        Vault::setSealingEnabled(true);
        EXPECT_EQ(Vault::sealClip(*file), Vault::Kept::sealed);
        Vault::setSealingEnabled(false);
        const std::optional<QString> copy = Vault::decryptToTemp(*file);
        ASSERT_TRUE(copy);
        EXPECT_EQ(ffprobe(*copy).frames, row.keptFrames);
        Vault::discardTemp(*copy);
        ASSERT_TRUE(Vault::decryptInPlace(*file));
        EXPECT_EQ(Vault::decryptedData(*file), recorded);
        QFile::remove(*file);
    }
    Vault::configure(Platform{});
}

TEST_F(ClipRecorderTest, StartStopStressWithLiveFramesAndVanishingFeeds)
{
    ClipRecorder rec(platform);
    std::atomic<bool> running{true};
    auto feed = networkFeed();
    CameraFeed *live = feed.get();
    const FramePtr frames[2] = {testFrame(320, 240, 0), testFrame(320, 240, 3)};
    std::thread producer([&] {
        for (int i = 0; running; ++i) {
            live->setLatestFrame(frames[i % 2]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    int completions = 0;
    int finished = 0;
    for (int round = 0; round < 24; ++round) {
        clock.advance(1);
        ASSERT_TRUE(rec.start(live));
        waitUntil([] { return false; }, int(QRandomGenerator::global()->bounded(60)));
        // Stop without waiting: the next start overlaps the finishing clip.
        rec.stop([&](std::optional<QString> file) {
            ++completions;
            if (file && QFileInfo(*file).size() > 0)
                ++finished;
        });
    }
    running = false;
    producer.join();
    ASSERT_TRUE(waitUntil([&] { return completions == 24; }, 30000));
    EXPECT_GT(finished, 0);

    // A feed removed mid-clip: the clip keeps what it had and ends cleanly.
    auto doomed = new CameraFeed(QUrl("http://127.0.0.1:8081/video"), "Gate", 3, &clock);
    doomed->setLatestFrame(testFrame(320, 240));
    clock.advance(1);
    ASSERT_TRUE(rec.start(doomed));
    const int before = rec.pumpNow(5);
    doomed->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rec.feed(), nullptr);
    EXPECT_EQ(rec.pumpNow(5), before) << "nothing is read from a feed that is gone";
    const auto file = stopAndWait(rec);
    ASSERT_TRUE(file);
    EXPECT_EQ(ffprobe(*file).frames, before);

    // Released mid-clip: the clip is completed on the way out.
    auto last = std::make_unique<ClipRecorder>(platform);
    clock.advance(1);
    const auto lastFile = last->start(live);
    ASSERT_TRUE(lastFile);
    const int lastFrames = last->pumpNow(4);
    last.reset();
    EXPECT_EQ(ffprobe(*lastFile).frames, lastFrames);

    // Released while a stopped clip is still being finished (as the quit
    // releases it): same, and its completion still runs, as the recorder goes.
    last = std::make_unique<ClipRecorder>(platform);
    clock.advance(1);
    const auto stoppedFile = last->start(live);
    ASSERT_TRUE(stoppedFile);
    const int stoppedFrames = last->pumpNow(4);
    std::vector<std::optional<QString>> handed;
    last->stop([&](std::optional<QString> file) { handed.push_back(file); });
    last.reset();
    EXPECT_EQ(handed, std::vector<std::optional<QString>>{stoppedFile});
    QCoreApplication::processEvents();
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(ffprobe(*stoppedFile).frames, stoppedFrames);
}

// Colours survive the trip through the clip, both when the picture is at the
// clip's size (converted directly) and when it has to be scaled.
TEST_F(ClipRecorderTest, ClipKeepsTheColoursOfItsPictures)
{
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black, QColor(40, 90, 200),
                                   QColor(230, 180, 20), QColor(128, 128, 128)};
    for (const QSize source : {QSize(96, 64), QSize(131, 83)}) {
        SCOPED_TRACE(source.width());
        const QString path = places.clipsDir() + QStringLiteral("/colours-%1.mp4").arg(source.width());
        H264Writer::Settings settings;
        settings.size = QSize(96, 64);
        auto writer = H264Writer::create(path, settings);
        ASSERT_TRUE(writer);
        for (int i = 0; i < colours.size(); ++i) {
            QImage picture(source, QImage::Format_RGB32);
            picture.fill(colours[i]);
            ASSERT_TRUE(writer->append(picture, i));
        }
        ASSERT_TRUE(writer->finish());

        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray rgb = p.readAllStandardOutput();
        const qsizetype frameBytes = 96 * 64 * 3;
        ASSERT_EQ(rgb.size(), frameBytes * colours.size());
        for (int i = 0; i < colours.size(); ++i) {
            SCOPED_TRACE(colours[i].name().toStdString());
            const auto *px = reinterpret_cast<const uchar *>(rgb.constData()) + i * frameBytes + (32 * 96 + 48) * 3;
            EXPECT_NEAR(px[0], colours[i].red(), 10);
            EXPECT_NEAR(px[1], colours[i].green(), 10);
            EXPECT_NEAR(px[2], colours[i].blue(), 10);
        }
    }
}

// A fragment closes every two seconds of the clip's own time, however few
// pictures a busy recorder manages: what a full disk or a crash can cost
// stays two seconds, not sixty pictures.
TEST_F(ClipRecorderTest, FragmentsFollowTheClipsTimeNotItsPictureCount)
{
    struct Row
    {
        const char *what;
        int step; // ticks of 1/30 s from one picture to the next
        QList<double> keys;
    };
    const Row rows[] = {
        {"every tick served", 1, {0, 2, 4, 6, 8}},
        {"five pictures a second", 6, {0, 2, 4, 6, 8}},
        {"seven ticks apart", 7, {0, 2.1, 4.2, 6.3, 8.4}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = places.clipsDir() + QStringLiteral("/fragments-%1.mp4").arg(row.step);
        H264Writer::Settings settings;
        settings.size = QSize(160, 96);
        auto writer = H264Writer::create(path, settings);
        ASSERT_TRUE(writer);
        for (int tick = 0; tick < 300; tick += row.step) {
            const FramePtr f = testFrame(160, 96, tick);
            ASSERT_TRUE(writer->append(QImage(f->plane(0), 160, 96, f->stride(0), QImage::Format_RGB32), tick));
        }
        ASSERT_TRUE(writer->finish());
        const QList<double> keys = keyFrameTimes(path);
        ASSERT_EQ(keys.size(), row.keys.size()) << ::testing::PrintToString(std::vector<double>(keys.begin(), keys.end()));
        for (qsizetype i = 0; i < keys.size(); ++i)
            EXPECT_NEAR(keys[i], row.keys[i], 0.001) << i;
        EXPECT_EQ(topLevelBoxes(path).count("moof"), row.keys.size()) << "a fragment from each key frame on";
    }
}

// A clip whose fragments are all on disk is not thrown away because the
// system then fails its close, or fails to cut a half-written fragment off
// its end: it is kept, told as cut short with the cause, and plays.
TEST_F(ClipRecorderTest, AClipWhoseFragmentsAreWrittenSurvivesAFailedCloseOrCut)
{
    struct Row
    {
        const char *what;
        bool diskFillsAfterTwoFragments;
        bool cutFails;
        bool closeFails;
        int wholeFrames;
        H264Writer::Failure why;
    };
    const Row rows[] = {
        {"the close fails after the last fragment", false, false, true, 150, H264Writer::Failure::disk},
        {"the disk fills and the cut fails", true, true, false, 120, H264Writer::Failure::space},
        {"the disk fills and the close after the cut fails", true, false, true, 120, H264Writer::Failure::space},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = places.clipsDir() + "/kept.mp4";
        QFile::remove(path);
        auto full = std::make_shared<std::atomic<bool>>(false);
        H264Writer::Disk disk;
        // A full disk takes half of the write that meets it, then refuses.
        disk.write = [full](int fd, const void *bytes, size_t size) -> ssize_t {
            if (!*full)
                return ::write(fd, bytes, size);
            if (size > 1)
                return ::write(fd, bytes, size / 2);
            errno = ENOSPC;
            return -1;
        };
        if (row.cutFails)
            disk.truncate = [](int, off_t) {
                errno = EIO;
                return -1;
            };
        if (row.closeFails)
            disk.close = [](int fd) {
                ::close(fd);
                errno = EIO;
                return -1;
            };
        H264Writer::Settings settings;
        settings.size = QSize(160, 96);
        settings.disk = disk;
        auto writer = H264Writer::create(path, settings);
        ASSERT_TRUE(writer);
        const int frames = row.diskFillsAfterTwoFragments ? 130 : row.wholeFrames;
        for (int i = 0; i < frames; ++i) {
            const FramePtr f = testFrame(160, 96, i);
            ASSERT_TRUE(writer->append(QImage(f->plane(0), 160, 96, f->stride(0), QImage::Format_RGB32), i));
        }
        *full = row.diskFillsAfterTwoFragments;
        for (int i = frames; i < frames + 70 && !writer->failed(); ++i) {
            const FramePtr f = testFrame(160, 96, i);
            writer->append(QImage(f->plane(0), 160, 96, f->stride(0), QImage::Format_RGB32), i);
        }
        EXPECT_TRUE(writer->finish(true));
        EXPECT_TRUE(writer->cutShort());
        EXPECT_EQ(writer->failure(), row.why);
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_GE(ffprobe(path).frames, row.wholeFrames);
        const ClipMeta meta = ClipMedia::read(path);
        EXPECT_FALSE(meta.poster.isNull());
        EXPECT_GE(meta.duration, row.wholeFrames / 30.0 - 0.001);
    }
}

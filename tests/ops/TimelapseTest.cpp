/*
 * Renders evidence frames into movies and checks them from outside with ffprobe, so frame times
 * and size come from the finished file and not from the engine's own figures. Some tests call the
 * static `renderTimelapse` directly with images. The others go through `exportTimelapse`, which
 * takes the controller's snapshots, renders in the background and reports through the log, speech
 * and the file reveal. Those must wait for `done()` before they look at the clips folder.
 */
#include "fakes/FakeFileReveal.h"
#include "loop/LoopEnv.h"
#include "ops/OpsEngine.h"
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <sys/resource.h>

namespace {
// The hue turns by 37° and the white square moves 13 px per index, so neighbouring frames differ
// visibly.
QImage still(int i, QSize size = {320, 180})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    QPainter p(&image);
    p.fillRect(QRect((i * 13) % size.width(), 10, 40, 40), Qt::white);
    return image;
}
QList<QImage> stills(int n, QSize size = {320, 180})
{
    QList<QImage> out;
    for (int i = 0; i < n; ++i)
        out << still(i, size);
    return out;
}

struct Probe
{
    QSize size;
    QList<double> pts; // presentation times of the video packets, sorted
};

// Runs ffprobe twice, once for the size and once for the packet times. If it fails or prints
// nothing, the result is a 0×0 size and no times, which the callers' checks then reject.
Probe probe(const QString &path)
{
    Probe out;
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                        "csv=p=0", path});
    p.waitForFinished(30000);
    const QStringList wh = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(',');
    out.size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                        "csv=p=0", path});
    p.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        out.pts << line.trimmed().toDouble();
    // Packets are listed in file order, which is decoding order. With reordered frames their
    // presentation times need not rise.
    std::sort(out.pts.begin(), out.pts.end());
    return out;
}
} // namespace

class Timelapse : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        // Set before `make()`, so that the controller used by the tests is built with the fake
        // reveal in place.
        platform.fileReveal = &reveal;
        make();
        manager->ops()->manager = manager.get();
    }
    OpsEngine *ops() { return manager->ops(); }
    void snapshots(int n, QSize size = {320, 180})
    {
        QList<Snapshot> list;
        for (int i = n - 1; i >= 0; --i) // newest first
            list << Snapshot(clock.now(), QString("/x/%1.jpg").arg(i), still(i, size), "Porch", "CAM-01", "MANUAL");
        manager->setSnapshots(list);
    }
    bool done() { return waitUntil([&] { return !ops()->timelapseBusy(); }, 60000); }
    // Lists by prefix and in name order, so other files in the clips folder do not count.
    QStringList movies() const
    {
        return QDir(places.clipsDir()).entryList({"kestrel-timelapse-*"}, QDir::Files, QDir::Name);
    }
    QString folder() const { return places.clipsDir(); }

    FakeFileReveal reveal;
};

TEST_F(Timelapse, FramesAreTimedByTheTicksTable)
{
    struct Row
    {
        int images;
        double seconds;
        int ticks;
    };
    // A frame lasts seconds × 600 / images ticks, rounded down: 20 × 600 / 7 gives 1714. It is
    // never shorter than 20 ticks: 120 images in 3 s would get 15, so they get 20 and the movie
    // runs 4 s.
    const Row rows[] = {{120, 20, 100}, {4, 20, 3000}, {120, 3, 20}, {7, 20, 1714}};
    int n = 0;
    for (const Row &r : rows) {
        EXPECT_EQ(OpsEngine::timelapseTicks(r.seconds, r.images), r.ticks);
        const std::optional<QString> path =
            OpsEngine::renderTimelapse(stills(r.images), r.seconds, folder(), QString("row%1").arg(n++));
        ASSERT_TRUE(path) << r.images;
        const Probe p = probe(*path);
        ASSERT_EQ(p.pts.size(), r.images);
        for (int i = 0; i < r.images; ++i)
            EXPECT_NEAR(p.pts[i], i * r.ticks / 600.0, 0.002) << "frame " << i << " of " << r.images;
    }
}

TEST_F(Timelapse, SizeAndSkippedFrames)
{
    // Odd sides on purpose: the movie comes out one pixel smaller each way, with even sides.
    QList<QImage> images = stills(6, {1281, 721});
    images[3] = QImage(); // no picture: left out, no gap in time
    images[4] = still(4, {640, 480}); // another shape: stretched
    const std::optional<QString> path = OpsEngine::renderTimelapse(images, 6, folder(), "mixed");
    ASSERT_TRUE(path);
    const Probe p = probe(*path);
    EXPECT_EQ(p.size, QSize(1280, 720));
    ASSERT_EQ(p.pts.size(), 5);
    // The step is worked out from all six images, 6 × 600 / 6 = 600 ticks, so the fifth written
    // frame is at 4 s. Dividing by the five usable ones would put it at 4.8 s.
    EXPECT_NEAR(p.pts[4], 4 * 600 / 600.0, 0.002);

    images[0] = QImage();
    EXPECT_FALSE(OpsEngine::renderTimelapse(images, 6, folder(), "nofirst")) << "the first frame decides the size";
    EXPECT_FALSE(OpsEngine::renderTimelapse({}, 6, folder(), "empty"));
    // Rounded down to even sides, one pixel by one would leave nothing to encode.
    EXPECT_FALSE(OpsEngine::renderTimelapse({QImage(1, 1, QImage::Format_RGB32)}, 6, folder(), "tiny"));
    // The refused renders left no file behind, not even an empty one.
    EXPECT_EQ(movies(), QStringList{"kestrel-timelapse-mixed.mp4"});
}

TEST_F(Timelapse, ExportGuardsAndReports)
{
    snapshots(3);
    ops()->exportTimelapse();
    EXPECT_EQ(manager->log().first().text, "TIMELAPSE — need at least 4 evidence frames");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::warn);
    EXPECT_FALSE(ops()->timelapseBusy());

    snapshots(10);
    ops()->setVoiceAlerts(true);
    ops()->exportTimelapse();
    // Busy is already set when the call returns, which is what lets a second press be refused
    // straight away.
    EXPECT_TRUE(ops()->timelapseBusy());
    EXPECT_EQ(manager->log().first().text, "TIMELAPSE — rendering 10 frames into a 20s clip…");
    // A second press while it renders is told so.
    ops()->exportTimelapse();
    EXPECT_EQ(manager->log().first().text, "TIMELAPSE — already rendering");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::warn);
    ASSERT_TRUE(done());
    ASSERT_EQ(movies().size(), 1);
    const QString name = movies().first();
    EXPECT_TRUE(name.startsWith("kestrel-timelapse-20260314-1200")) << name.toStdString();
    EXPECT_EQ(manager->log().first().text, "TIMELAPSE SAVED → " + name);
    EXPECT_EQ(reveal.shownItems, QStringList{folder() + "/" + name});
    EXPECT_EQ(ops()->queuedSpeech().last(), "Timelapse ready.");
    const Probe p = probe(folder() + "/" + name);
    ASSERT_EQ(p.pts.size(), 10);
    EXPECT_NEAR(p.pts[1], 2.0, 0.002) << "one frame every 2 s (1,200 ticks)";

    // A stored length of 1 renders 3 s; a second export in the same second
    // takes the next free name instead of replacing the first.
    ops()->setTimelapseSeconds(1);
    ops()->exportTimelapse();
    EXPECT_EQ(manager->log().first().text, "TIMELAPSE — rendering 10 frames into a 3s clip…");
    ASSERT_TRUE(done());
    EXPECT_EQ(movies().size(), 2);
    // `chopped(4)` takes off ".mp4", so the counter is expected before the extension.
    EXPECT_TRUE(movies().contains(name.chopped(4) + "-2.mp4")) << movies().join(' ').toStdString();
}

// A render that failed half way used to leave a broken movie for the library.
TEST_F(Timelapse, AFailedWriteLeavesNoMovie)
{
    // Noise does not compress: the movie outgrows the limit after a few frames.
    QList<Snapshot> list;
    for (int i = 0; i < 40; ++i) {
        QImage noise(640, 360, QImage::Format_RGB32);
        auto *px = reinterpret_cast<quint32 *>(noise.bits());
        // `fillRange` counts 32-bit values, not bytes, hence the division by 4: 640 × 360 pixels
        // are 230,400 values.
        QRandomGenerator::global()->fillRange(px, qsizetype(noise.sizeInBytes() / 4));
        list << Snapshot(clock.now(), "/x.jpg", noise, "Porch", "CAM-01", "MANUAL");
    }
    manager->setSnapshots(list);
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error instead, and that is the case under test. It has to
    // be in place before the limit drops.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit goes down, to 262,144 bytes. The hard limit stays, so the old value can
    // be put back without privileges.
    small.rlim_cur = 256 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    ops()->exportTimelapse();
    const bool finished = done();
    // Restored before the assertion, because a failed ASSERT returns at once and would leave the
    // whole test process under the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(finished);
    EXPECT_EQ(manager->log().first().text, "TIMELAPSE — render failed");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::alert);
    EXPECT_TRUE(movies().isEmpty()) << movies().join(' ').toStdString();
    EXPECT_TRUE(reveal.shownItems.isEmpty());
}

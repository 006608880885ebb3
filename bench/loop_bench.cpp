// The monitoring pass and one evidence capture, as the main thread pays for
// them. Main-thread cost is that thread's CPU time from the call until the
// work has reported back (the wait itself sleeps in the event loop), against
// the 2 ms a pass of 16 live feeds may cost; a whole capture is set against
// writing the same frame with the evidence store alone.
#include "core/DeviceManager.h"
#include "core/EvidenceStore.h"
#include "feeds/CameraFeed.h"
#include "feeds/Frame.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <mutex>
#include <time.h>

namespace {

// Time moves only when the benchmark moves it; evidence writers read it too.
class BenchClock final : public Clock
{
public:
    QDateTime now() const override
    {
        std::lock_guard guard(lock);
        return t;
    }
    qint64 steadyMs() const override
    {
        std::lock_guard guard(lock);
        return steady;
    }
    void advance(double s)
    {
        std::lock_guard guard(lock);
        t = t.addMSecs(qint64(s * 1000));
        steady += qint64(s * 1000);
    }

private:
    mutable std::mutex lock;
    QDateTime t{QDate(2026, 3, 14), QTime(12, 0, 0)};
    qint64 steady = 1;
};

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A camera-like frame: gradients plus noise, so JPEG sizes are realistic.
FramePtr cameraFrame(int width, int height, int shift)
{
    auto f = Frame::allocate(Frame::Format::BGRA, width, height);
    quint32 seed = 12345u + quint32(shift);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = f->mutablePlane(0) + std::ptrdiff_t(y) * f->stride(0);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const int block = ((x / 80 + y / 80) % 2) * 90;
            row[x * 4] = uint8_t(qBound(0, x * 200 / width + noise + shift, 255));
            row[x * 4 + 1] = uint8_t(qBound(0, 30 + block + noise + shift, 255));
            row[x * 4 + 2] = uint8_t(qBound(0, y * 200 / height + noise + shift, 255));
            row[x * 4 + 3] = 255;
        }
    }
    return f;
}

struct Rig
{
    Rig()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
        qunsetenv("XDG_PICTURES_DIR");
        defaults = std::make_unique<Defaults>(places.configFile("settings.ini"));
        platform.clock = &clock;
        platform.delay = &delay;
        platform.places = &places;
        platform.defaults = defaults.get();
        manager = std::make_unique<DeviceManager>(platform);
    }
    ~Rig()
    {
        manager->waitForEvidence();
        manager.reset();
    }
    QList<CameraFeed *> liveFeeds(int n, int width, int height)
    {
        QList<CameraFeed *> feeds;
        for (int i = 0; i < n; ++i) {
            auto *f = new CameraFeed(QUrl(QString("http://127.0.0.1/cam%1").arg(i)), QString("Cam %1").arg(i), i,
                                     &clock, manager.get());
            f->setStatus(CameraFeed::Status::live);
            f->setHasAudio(true);
            f->publishAudio(-40);
            CameraFeed::Window w;
            w.luma = 0.4;
            f->publishWindow(w);
            f->setLatestFrame(cameraFrame(width, height, i));
            feeds << f;
        }
        manager->setFeeds(feeds);
        return feeds;
    }

    QTemporaryDir home;
    BenchClock clock;
    TimerDelay delay;
    XdgPlaces places;
    std::unique_ptr<Defaults> defaults;
    Platform platform;
    std::unique_ptr<DeviceManager> manager;
};

// Steady scene: no events, only the per-feed checks and the schedules.
void BM_TickSixteenLiveFeedsQuiet(benchmark::State &state)
{
    Rig rig;
    const auto feeds = rig.liveFeeds(16, 1280, 720);
    for (CameraFeed *f : feeds)
        f->publishMotion({0.02, {}, {}});
    for (auto _ : state) {
        rig.clock.advance(1);
        const double t0 = threadSeconds();
        QCoro::waitFor(rig.manager->tick());
        state.SetIterationTime(threadSeconds() - t0);
    }
}
BENCHMARK(BM_TickSixteenLiveFeedsQuiet)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Worst pass: every feed starts a motion episode and saves a 720p frame,
// with its log line and narration.
void BM_TickSixteenLiveFeedsAllCapturing(benchmark::State &state)
{
    Rig rig;
    const auto feeds = rig.liveFeeds(16, 1280, 720);
    // Two frames per feed, different enough for the change gate, made once.
    QList<FramePtr> frames[2];
    for (int i = 0; i < feeds.size(); ++i)
        for (int k = 0; k < 2; ++k)
            frames[k] << cameraFrame(1280, 720, k * 40 + i);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        rig.clock.advance(301); // past every cooldown; old episodes are stale
        for (int i = 0; i < feeds.size(); ++i) {
            feeds[i]->publishMotion({0.3, {}, {}});
            feeds[i]->setLatestFrame(frames[round % 2][i]);
        }
        state.ResumeTiming();
        const double t0 = threadSeconds();
        QCoro::waitFor(rig.manager->tick());
        state.SetIterationTime(threadSeconds() - t0);
    }
}
BENCHMARK(BM_TickSixteenLiveFeedsAllCapturing)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// The same pass disarmed: every feed starts an episode, nothing is saved.
void BM_TickSixteenLiveFeedsAllMovingDisarmed(benchmark::State &state)
{
    Rig rig;
    rig.manager->setArmed(false);
    const auto feeds = rig.liveFeeds(16, 1280, 720);
    for (auto _ : state) {
        state.PauseTiming();
        rig.clock.advance(301);
        for (CameraFeed *f : feeds)
            f->publishMotion({0.3, {}, {}});
        state.ResumeTiming();
        const double t0 = threadSeconds();
        QCoro::waitFor(rig.manager->tick());
        state.SetIterationTime(threadSeconds() - t0);
    }
}
BENCHMARK(BM_TickSixteenLiveFeedsAllMovingDisarmed)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One 1080p capture: main-thread share, and the whole save end to end.
void BM_OneCaptureMainThread(benchmark::State &state)
{
    Rig rig;
    CameraFeed *feed = rig.liveFeeds(1, 1920, 1080).first();
    for (auto _ : state) {
        rig.clock.advance(1);
        const double t0 = threadSeconds();
        const auto snap = QCoro::waitFor(rig.manager->capture(feed, QStringLiteral("MANUAL")));
        state.SetIterationTime(threadSeconds() - t0);
        if (!snap) {
            state.SkipWithError("capture failed");
            break;
        }
    }
}
BENCHMARK(BM_OneCaptureMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_OneCaptureEndToEnd(benchmark::State &state)
{
    Rig rig;
    CameraFeed *feed = rig.liveFeeds(1, 1920, 1080).first();
    for (auto _ : state) {
        rig.clock.advance(1);
        const auto snap = QCoro::waitFor(rig.manager->capture(feed, QStringLiteral("MANUAL")));
        if (!snap) {
            state.SkipWithError("capture failed");
            break;
        }
    }
}
BENCHMARK(BM_OneCaptureEndToEnd)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor: the evidence store writing the same still, with no controller around it.
void BM_StoreWriteAlone(benchmark::State &state)
{
    QTemporaryDir tmp;
    EvidenceShot shot;
    shot.frame = DeviceManager::analysisImageOf(FeedPicture(cameraFrame(1920, 1080, 0), {}, nullptr), false, 0).copy();
    shot.trigger = "MANUAL";
    shot.facts.code = "NET-01";
    QDateTime stamp(QDate(2026, 3, 14), QTime(12, 0, 0));
    for (auto _ : state) {
        const EvidenceResult r = EvidenceStore::write(tmp.path(), shot, stamp, stamp);
        benchmark::DoNotOptimize(r.ok);
        stamp = stamp.addSecs(1);
    }
}
BENCHMARK(BM_StoreWriteAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

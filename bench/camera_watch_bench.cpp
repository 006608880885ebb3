// What a camera's pace costs per picture: the stream thread records every
// picture and reads its stall limit again to re-arm its timer. A 30-a-second
// camera with two minutes of history behind it (3600 gaps in the window),
// its pictures evenly spaced or jittering by up to ±12 ms with a pause of
// 0.3-1.5 s now and then, as a camera on a busy network sends them.
#include "feeds/CameraWatch.h"
#include "platform/Clock.h"
#include <benchmark/benchmark.h>
#include <random>

namespace {
class StepClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(ms); }
    qint64 steadyMs() const override { return ms; }
    qint64 ms = 1000;
};

struct Camera
{
    bool jitters;
    std::mt19937 random{7};
    qint64 sent = 0;
    // Milliseconds to its next picture.
    qint64 nextGap()
    {
        ++sent;
        if (!jitters)
            return sent % 3 == 0 ? 34 : 33;
        if (random() % 600 == 0)
            return 300 + qint64(random() % 1200);
        return 21 + qint64(random() % 25);
    }
};

void BM_PictureAndStallLimit(benchmark::State &state)
{
    StepClock clock;
    CameraWatch watch(&clock);
    Camera camera{state.range(0) != 0};
    for (int i = 0; i < 4000; ++i) {
        clock.ms += camera.nextGap();
        watch.pictureKept(clock.ms);
    }
    for (auto _ : state) {
        clock.ms += camera.nextGap();
        watch.pictureKept(clock.ms);
        benchmark::DoNotOptimize(watch.stallLimitMs(true));
    }
    state.SetLabel(state.range(0) ? "30 fps, jittering, a pause now and then" : "30 fps, even");
}
} // namespace

BENCHMARK(BM_PictureAndStallLimit)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();

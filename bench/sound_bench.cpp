// Cues must start without delay: a tone or blip after the first costs about
// what starting the same samples on the mixer costs.
#include "ops/SoundKit.h"
#include "platform/AudioDecode.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/Platform.h"
#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Time moves only when the benchmark says so.
class StepClock final : public Clock
{
public:
    QDateTime now() const override { return t; }
    qint64 steadyMs() const override { return ms; }
    void advance(double s)
    {
        t = t.addMSecs(qint64(s * 1000));
        ms += qint64(s * 1000);
    }
    qint64 ms = 1;
    QDateTime t = QDateTime(QDate(2026, 3, 14), QTime(12, 0));
};

class NoDelay final : public Delay
{
public:
    void after(double, QObject *, std::function<void()>) override {}
};

struct Env
{
    StepClock clock;
    NoDelay delay;
    AudioOutput audio{&clock, &delay};
    Platform platform;
    std::unique_ptr<SoundKit> kit;
    Env()
    {
        platform.clock = &clock;
        platform.delay = &delay;
        platform.audio = &audio;
        kit = std::make_unique<SoundKit>(platform);
    }
};

AudioClip infoClip()
{
    QFile f(":/Sounds/info.mp3");
    f.open(QIODevice::ReadOnly);
    return decodeMp3(f.readAll()).value_or(AudioClip());
}

void BM_Tone(benchmark::State &state)
{
    Env env;
    for (auto _ : state) {
        env.clock.advance(1.0);
        env.kit->play(Tone::info);
    }
}
BENCHMARK(BM_Tone);

// Floor: the same samples started on the mixer directly.
void BM_Tone_Floor(benchmark::State &state)
{
    Env env;
    const AudioClip clip = infoClip();
    for (auto _ : state) {
        env.clock.advance(1.0);
        benchmark::DoNotOptimize(env.audio.play(clip));
    }
}
BENCHMARK(BM_Tone_Floor);

void BM_Blip(benchmark::State &state)
{
    Env env;
    env.kit->blip(Blip::key);
    for (auto _ : state) {
        env.clock.advance(0.03);
        env.kit->blip(Blip::key);
    }
}
BENCHMARK(BM_Blip);

// Floor: queueing an already rendered clip on a lane.
void BM_Blip_Floor(benchmark::State &state)
{
    Env env;
    const AudioClip clip = *env.kit->blipEngine().buffer(Blip::key);
    int lane = 0;
    for (auto _ : state) {
        env.clock.advance(0.03);
        env.audio.queueOnLane(lane++ % 6, clip);
    }
}
BENCHMARK(BM_Blip_Floor);

// What every blip would cost without the cache.
void BM_BlipRender(benchmark::State &state)
{
    for (auto _ : state) {
        BlipEngine engine(nullptr);
        benchmark::DoNotOptimize(engine.buffer(Blip::resolve));
    }
}
BENCHMARK(BM_BlipRender);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

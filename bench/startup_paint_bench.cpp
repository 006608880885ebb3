// One frame of the boot overlay and of the first run painted at the window's
// default size in software, each next to its floor: a plain fill of the same
// image.
#include "platform/Delay.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Theme.h"
#include "ui/shell/BootOverlay.h"
#include "ui/shell/OnboardingView.h"
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

namespace {

const QSize windowSize(1440, 900);

// Waits that run when the bench says so.
class StepDelay final : public Delay
{
public:
    void after(double, QObject *, std::function<void()> fn) override { due.push_back(std::move(fn)); }
    void step()
    {
        auto now = std::move(due);
        due.clear();
        for (auto &fn : now)
            fn();
    }

private:
    std::vector<std::function<void()>> due;
};

QImage canvas()
{
    return QImage(windowSize, QImage::Format_ARGB32_Premultiplied);
}

void BM_PlainFillFloor(benchmark::State &state)
{
    QImage image = canvas();
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Theme::bg);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainFillFloor)->Unit(benchmark::kMicrosecond);

void BM_BootOverlayFrame(benchmark::State &state)
{
    StepDelay delay;
    BootOverlay overlay(delay, {}, [] {});
    overlay.resize(windowSize);
    overlay.show();
    // Mid-way: six lines typed, the band half-way down.
    for (int i = 0; i < 6; ++i)
        delay.step();
    AnimationClock::shared().advance(1.3);
    QImage image = canvas();
    for (auto _ : state) {
        overlay.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BootOverlayFrame)->Unit(benchmark::kMicrosecond);

void BM_FirstRunFrame(benchmark::State &state)
{
    OnboardingView flow(nullptr, {}, nullptr, [] {});
    flow.resize(windowSize);
    flow.show();
    AnimationClock::shared().advance(3);
    QImage image = canvas();
    for (auto _ : state) {
        flow.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FirstRunFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AnimationClock::shared().setManual(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

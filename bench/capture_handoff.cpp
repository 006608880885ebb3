// The capture side's per-frame costs: handing a frame over and wrapping the
// Qt frame as ours. Each is paired with its floor (a bare lock pair; one
// copy of the frame) so results read as ratios.
#include "feeds/LatestSlot.h"
#include "feeds/LocalCapture.h"
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
QVideoFrame nv12(QSize size)
{
    QVideoFrame f(QVideoFrameFormat(size, QVideoFrameFormat::Format_NV12));
    f.map(QVideoFrame::WriteOnly);
    for (int i = 0; i < f.planeCount(); ++i)
        std::memset(f.bits(i), 100, size_t(f.mappedBytes(i)));
    f.unmap();
    return f;
}

void BM_HandOff(benchmark::State &state)
{
    LatestSlot<QVideoFrame> slot;
    const QVideoFrame frame = nv12(QSize(64, 32));
    for (auto _ : state) {
        slot.offer(frame);
        benchmark::DoNotOptimize(slot.take());
        slot.take();
    }
}
BENCHMARK(BM_HandOff);

void BM_HandOffFloor(benchmark::State &state)
{
    std::mutex m;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            m.lock();
            benchmark::ClobberMemory();
            m.unlock();
        }
    }
}
BENCHMARK(BM_HandOffFloor);

void BM_WrapFrame1080p(benchmark::State &state)
{
    const QVideoFrame frame = nv12(QSize(1920, 1080));
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalCapture::toFrame(frame));
}
BENCHMARK(BM_WrapFrame1080p);

void BM_CopyFrame1080pFloor(benchmark::State &state)
{
    std::vector<uint8_t> src(1920 * 1080 * 3 / 2, 100), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrame1080pFloor);
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

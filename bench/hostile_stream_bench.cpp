// A 1280 × 720 camera whose every 20th picture is a hostile one (each of the
// decode budget's refused pictures in turn), through the feed's frame path
// one whole picture per read: the processor time the hostile pictures take
// beyond cutting their bytes out of the stream, as a share of what the good
// ones take. At a ninth or less, a camera sending as fast as the feed
// decodes still gets at least 90% of its good pictures shown.
#include "HostileJpeg.h"
#include "feeds/CameraFeed.h"
#include "feeds/MjpegReassembler.h"
#include "feeds/StreamFramePath.h"
#include "platform/Clock.h"
#include <QCoreApplication>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

const QList<HostileJpeg::Named> &hostile()
{
    static const QList<HostileJpeg::Named> all = [] {
        QList<HostileJpeg::Named> list = HostileJpeg::refused();
        list.prepend({"20480 x 20480 progressive", HostileJpeg::hugeProgressive()});
        return list;
    }();
    return all;
}

void BM_EveryTwentiethHostile(benchmark::State &state)
{
    const HostileJpeg::Named &h = hostile()[state.range(0)];
    static const QList<QByteArray> goods{HostileJpeg::detailed(1280, 720, {}, 1), HostileJpeg::detailed(1280, 720, {}, 2),
                                          HostileJpeg::detailed(1280, 720, {}, 3), HostileJpeg::detailed(1280, 720, {}, 4)};
    SystemClock clock;
    double goodSeconds = 0, hostileSeconds = 0, cutSeconds = 0;
    for (auto _ : state) {
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("bench"), 0, &clock);
        StreamFramePath path(&feed);
        for (int i = 1; i <= 100; ++i) {
            const bool isHostile = i % 20 == 0;
            const double start = threadSeconds();
            path.consume(isHostile ? h.jpeg : goods[i % goods.size()]);
            const double spent = threadSeconds() - start;
            if (!isHostile) {
                goodSeconds += spent;
                continue;
            }
            hostileSeconds += spent;
            MjpegReassembler cut;
            const double cutStart = threadSeconds();
            benchmark::DoNotOptimize(cut.push(h.jpeg));
            cutSeconds += threadSeconds() - cutStart;
        }
        QCoreApplication::processEvents();
    }
    state.counters["hostile_share"] = goodSeconds > 0 ? (hostileSeconds - cutSeconds) / goodSeconds : 0;
    state.SetLabel(h.what);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_EveryTwentiethHostile", BM_EveryTwentiethHostile)
        ->DenseRange(0, int(hostile().size()) - 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// What cutting pictures out of an MJPEG stream costs per byte of the
// stream, for a camera's 1080p multipart stream, for the streams that made
// the cut walk bytes again (segments each holding a start marker) and for
// those it stepped through two or three bytes at a time, read 1460 bytes,
// 64 KB or all 2 MB at a time; and the longest single call of the feed's
// frame path on a 2 MB read of each (a stream thread's reply buffer read at
// once). Compare each crafted shape's cost per byte to the camera stream's
// at the same reads.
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
constexpr qsizetype streamBytes = 2 * 1024 * 1024;

QByteArray part(const QByteArray &jpeg)
{
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) + "\r\n\r\n"
        + jpeg + "\r\n";
}

struct Shape
{
    const char *name;
    QByteArray bytes;
};

const QList<Shape> &shapes()
{
    static const QList<Shape> all = [] {
        const QByteArray picture = part(HostileJpeg::detailed(1920, 1080, {.quality = 80}));
        QByteArray camera;
        while (camera.size() < streamBytes)
            camera += picture;
        QList<Shape> all{
            {"camera 1080p multipart", camera.left(streamBytes)},
            {"comments holding start markers", HostileJpeg::startMarkerChain(streamBytes)},
            {"APP1 segments holding start markers", HostileJpeg::startMarkerChain(streamBytes, 0xE1)},
            {"comments holding start markers, 100 fill bytes after each",
             HostileJpeg::startMarkerChain(streamBytes, 0xFE, 100)},
            {"comments running past start markers", HostileJpeg::overrunningComments(streamBytes)},
            {"Photoshop blocks each listing 1480 thumbnails", HostileJpeg::thumbnailResourceFlood(streamBytes)},
        };
        for (const HostileJpeg::Named &shape : HostileJpeg::steppingShapes(streamBytes))
            all.append({shape.what, shape.jpeg});
        return all;
    }();
    return all;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The reassembler alone, in reads of the second argument's bytes (0: the
// whole stream at once): processor time per stream byte.
void BM_CutPerByte(benchmark::State &state)
{
    const Shape &shape = shapes()[state.range(0)];
    const QByteArrayView stream(shape.bytes);
    const qsizetype read = state.range(1) ? state.range(1) : stream.size();
    for (auto _ : state) {
        MjpegReassembler r;
        for (qsizetype at = 0; at < stream.size(); at += read)
            benchmark::DoNotOptimize(r.push(stream.sliced(at, std::min<qsizetype>(read, stream.size() - at))));
    }
    state.counters["ns_per_byte"] = benchmark::Counter(double(stream.size()) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
    state.SetLabel(shape.name);
}

// The feed's frame path (cutting, and the decode and display of the newest
// picture) on one 2 MB read: the longest call's processor time.
void BM_ConsumeLongest(benchmark::State &state)
{
    const Shape &shape = shapes()[state.range(0)];
    SystemClock clock;
    CameraFeed feed(QUrl("http://127.0.0.1/video"), "bench", 0, &clock);
    double longest = 0;
    for (auto _ : state) {
        StreamFramePath path(&feed);
        const double begun = threadSeconds();
        path.consume(shape.bytes);
        longest = std::max(longest, threadSeconds() - begun);
        QCoreApplication::processEvents();
    }
    state.counters["longest_ms"] = longest * 1e3;
    state.SetLabel(shape.name);
}
} // namespace

constexpr int shapeCount = 13;
BENCHMARK(BM_CutPerByte)
    ->ArgsProduct({benchmark::CreateDenseRange(0, shapeCount - 1, 1), {1460, 65536, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsumeLongest)->DenseRange(0, shapeCount - 1)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One remote-view pass over sixteen 1080p feeds: the main thread's share
// (taking each visible feed's picture) and the encode share (scale to 800 px,
// JPEG at 45, spread over the pool), against the floor of bare libturbojpeg
// encodes of the same sixteen 800-px pictures on one thread.
#include "feeds/CameraFeed.h"
#include "links/CloudRelay.h"
#include <QCoreApplication>
#include <QImage>
#include <QUrl>
#include <QtConcurrent>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

namespace {
constexpr int feedCount = 16;

// The seed steps through a linear congruential generator, so a given seed yields the same picture
// on each run, while different seeds give different noise for the encoder to work on.
FramePtr frame1080(quint32 seed)
{
    auto f = Frame::allocate(Frame::Format::BGRA, 1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        uint8_t *row = f->mutablePlane(0) + y * f->stride(0);
        for (int x = 0; x < 1920; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7; qBound then stops a
            // dark or bright pixel from wrapping around in uint8_t.
            const int noise = int(seed >> 28) - 8;
            row[4 * x + 0] = uint8_t(qBound(0, x * 255 / 1920 + noise, 255));
            row[4 * x + 1] = uint8_t(qBound(0, y * 255 / 1080 + noise, 255));
            row[4 * x + 2] = uint8_t(qBound(0, ((x + y) / 12) % 256 + noise, 255));
            row[4 * x + 3] = 255;
        }
    }
    return f;
}

struct Wall
{
    // Parent of the feeds, which deletes them; the list below holds plain pointers.
    QObject owner;
    QList<CameraFeed *> feeds;
    Wall()
    {
        for (int i = 0; i < feedCount; ++i) {
            auto *feed = new CameraFeed(QUrl(QStringLiteral("http://127.0.0.1/f%1").arg(i)),
                                        QStringLiteral("FEED %1").arg(i), i, nullptr, &owner);
            feed->setLatestFrame(frame1080(quint32(i + 1)));
            feeds.append(feed);
        }
    }
};

// Built on the first call and then shared by the benchmarks, so they work on the same sixteen
// pictures.
Wall &wall()
{
    static Wall w;
    return w;
}

void BM_RelayMainThreadShare(benchmark::State &state)
{
    for (auto _ : state) {
        QList<CloudRelay::Shot> shots = CloudRelay::shotsOf(wall().feeds);
        benchmark::DoNotOptimize(shots);
    }
}
BENCHMARK(BM_RelayMainThreadShare)->Unit(benchmark::kMicrosecond);

void BM_RelayEncodeShare(benchmark::State &state)
{
    // Taken before the loop, so that only scaling and encoding are timed.
    const QList<CloudRelay::Shot> shots = CloudRelay::shotsOf(wall().feeds);
    for (auto _ : state) {
        QList<QByteArray> bodies = QtConcurrent::blockingMapped(shots, &CloudRelay::jpegData);
        benchmark::DoNotOptimize(bodies);
    }
}
// The encoding runs on pool threads, whose work the main thread's CPU time would miss, hence wall
// time.
BENCHMARK(BM_RelayEncodeShare)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: libturbojpeg alone on sixteen pictures already 800 px wide.
void BM_FloorBareTurboJpeg(benchmark::State &state)
{
    QList<QImage> small;
    for (CameraFeed *f : wall().feeds) {
        const FramePtr frame = f->newestPicture().continuous();
        // This image only wraps the frame's pixels, so frame has to outlive it; the scaled copy,
        // 800 x 450 from 1920 x 1080, has its own.
        QImage img(frame->plane(0), frame->width(), frame->height(), frame->stride(0), QImage::Format_RGB32);
        small.append(img.scaledToWidth(800, Qt::SmoothTransformation));
    }
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        for (const QImage &img : small) {
            // A null buffer makes libturbojpeg allocate the output, so each encode needs its own
            // tjFree.
            unsigned char *out = nullptr;
            unsigned long size = 0;
            // BGRX matches the byte order of Format_RGB32 on a little-endian machine, with the
            // fourth byte ignored.
            tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_BGRX, &out, &size,
                        TJSAMP_420, CloudRelay::quality, 0);
            benchmark::DoNotOptimize(size);
            tjFree(out);
        }
    }
    tjDestroy(tj);
}
BENCHMARK(BM_FloorBareTurboJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

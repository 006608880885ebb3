// Poster and length of one clip, against the floor of merely opening it.
#include "core/ClipListing.h"
#include "core/ClipMedia.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
// Times opening a clip, reading its poster and length, and scanning a folder of 24 copies. All
// three work from one ten-second 720p clip that ffmpeg makes on the first call to clip(), and
// later calls return the stored path. The clip and its copies live in a static temporary folder,
// which is removed when the program exits.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

const QString &clip()
{
    static const QString path = [] {
        const QString out = folder().path() + "/kestrel-cam-01-20260314-080000.mp4";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30", "-t", "10",
                                "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", out});
        ffmpeg.waitForFinished(120000);
        return out;
    }();
    return path;
}

void BM_OpenOnlyFloor(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(clip());
    for (auto _ : state) {
        AVFormatContext *fmt = nullptr;
        // A failed open leaves no context behind, so only the successful branch has something to
        // close.
        if (avformat_open_input(&fmt, path.constData(), nullptr, nullptr) == 0) {
            avformat_find_stream_info(fmt, nullptr);
            benchmark::DoNotOptimize(fmt->duration);
            avformat_close_input(&fmt);
        }
    }
}
BENCHMARK(BM_OpenOnlyFloor)->Unit(benchmark::kMillisecond);

void BM_PosterAndLength(benchmark::State &state)
{
    for (auto _ : state) {
        const ClipMeta meta = ClipMedia::read(clip());
        benchmark::DoNotOptimize(meta.poster.constBits());
    }
}
BENCHMARK(BM_PosterAndLength)->Unit(benchmark::kMillisecond);

// The start-up listing: 24 clips read one after another on one worker.
void BM_ListNewest24(benchmark::State &state)
{
    const QString dir = folder().path() + "/clips";
    QDir().mkpath(dir);
    // The number is padded to two digits, giving names from 080000 to 080023. The benchmark
    // library may call this function several times to settle its iteration count; QFile::copy
    // refuses an existing target, so later calls keep the files already there.
    for (int i = 0; i < 24; ++i)
        QFile::copy(clip(), dir + QStringLiteral("/kestrel-cam-01-20260314-0800%1.mp4").arg(i, 2, 10, QChar('0')));
    for (auto _ : state) {
        const auto clips = ClipListing::scan(dir, {});
        benchmark::DoNotOptimize(clips->size());
    }
}
BENCHMARK(BM_ListNewest24)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

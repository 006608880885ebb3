// One evidence capture (JPEG + sidecar on disk, thumbnail) against the floor
// of encoding the same pixels with libturbojpeg alone.
#include "core/EvidenceStore.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

namespace {

// A camera-like 1080p frame: smooth gradients plus sensor noise, so the JPEG
// is about the size a real scene gives.
const QImage &frame1080()
{
    // Built once and kept, so the two million pixels are never computed inside a timed loop that
    // fetched the frame beforehand.
    static const QImage img = [] {
        QImage out(1920, 1080, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < out.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                // The unsigned product wraps at 32 bits by design. With a fixed seed every run
                // gets the same noise, and so the same picture to encode.
                seed = seed * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, shifted to -8 to 7; in a generator of this kind
                // the high bits are the more random ones. Near black or white the sum can leave
                // the byte range, hence the clamping: 0 - 8 becomes 0.
                const int noise = int(seed >> 28) - 8;
                row[x] = qRgb(qBound(0, x * 255 / 1920 + noise, 255), qBound(0, y * 255 / 1080 + noise, 255),
                              qBound(0, ((x + y) / 12) % 256 + noise, 255));
            }
        }
        return out;
    }();
    return img;
}

EvidenceShot benchShot()
{
    EvidenceShot s;
    // QImage shares its pixels until one side writes, so this copies no picture.
    s.frame = frame1080();
    s.trigger = "MOTION Δ37%";
    s.facts.code = "CAM-01";
    s.facts.device = "FRONT DOOR";
    s.facts.resolution = "1920×1080";
    s.facts.aiReport = "one person near the door";
    s.facts.sceneLabels = {{"outdoor", 0.91}, {"door", 0.62}, {"person", 0.55}};
    return s;
}

void BM_CaptureToDisk(benchmark::State &state)
{
    QTemporaryDir tmp;
    const EvidenceShot shot = benchShot();
    QDateTime stamp(QDate(2026, 3, 14), QTime(12, 0, 0));
    qint64 bytes = 0;
    for (auto _ : state) {
        const EvidenceResult r = EvidenceStore::write(tmp.path(), shot, stamp, stamp);
        if (!r.ok) {
            state.SkipWithError("write failed");
            break;
        }
        // Measuring and deleting the files stays out of the timing, and the deletion keeps the
        // folder from growing with the iterations.
        state.PauseTiming();
        bytes = QFileInfo(r.path).size();
        QFile::remove(r.path);
        // Dropping three characters leaves the dot in place: "a.jpg" becomes "a." and then
        // "a.json".
        QFile::remove(r.path.chopped(3) + "json");
        stamp = stamp.addSecs(1);
        state.ResumeTiming();
    }
    state.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_CaptureToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurboJpegAlone(benchmark::State &state)
{
    const QImage &img = frame1080();
    tjhandle tj = tjInitCompress();
    unsigned long size = 0;
    for (auto _ : state) {
        // A null pointer makes libturbojpeg allocate the output itself, so each round has to free
        // it with tjFree.
        unsigned char *out = nullptr;
        // Format_RGB32 lies in memory as blue, green, red and a filler byte on little-endian
        // machines, which is TJPF_BGRX. The quality is the store's own constant, so a change there
        // moves this floor with it.
        tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_BGRX, &out,
                    &size, TJSAMP_420, EvidenceStore::jpegQuality, TJFLAG_ACCURATEDCT);
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    tjDestroy(tj);
    state.counters["jpeg_bytes"] = double(size);
}
BENCHMARK(BM_TurboJpegAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

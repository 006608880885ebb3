// Frame measurement and image hot paths, each next to its floor: the least
// work the same job could possibly do on the same pixels.
#include "feeds/CameraFeed.h"
#include "feeds/FrameImage.h"
#include "feeds/FrameMeasure.h"
#include "feeds/Jpeg.h"
#include "feeds/NightVision.h"
#include "platform/Clock.h"
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <turbojpeg.h>
#include <vector>

namespace {
// A scene with texture and noise, so JPEG and the grid see realistic data.
uint8_t scene(int x, int y, int seed) { return uint8_t((x / 7 + y / 5 + seed * 13) % 200 + ((x * 31 + y * 17 + seed) % 23)); }

// Builds the same pixels for the same format, size and seed, so a measured function and its floor
// work on equal data. BGRA gets one scene value per pixel, raised by 20 for each further channel,
// with alpha 255. Otherwise plane 0 carries the scene and later planes stay between 110 and 149,
// close to neutral chroma.
FramePtr makeFrame(Frame::Format format, int w, int h, int seed = 0)
{
    auto f = Frame::allocate(format, w, h);
    for (int p = 0; p < f->planeCount(); ++p) {
        for (int y = 0; y < Frame::planeRows(format, h, p); ++y) {
            uint8_t *row = f->mutablePlane(p) + size_t(f->stride(p)) * y;
            // Runs over the full stride, not just the visible width, so any row padding is filled
            // as well.
            for (int b = 0; b < f->stride(p); ++b) {
                if (format == Frame::Format::BGRA)
                    row[b] = b % 4 == 3 ? 255 : uint8_t(scene(b / 4, y, seed) + (b % 4) * 20);
                else
                    row[b] = p == 0 ? scene(b, y, seed) : uint8_t(110 + (b + y) % 40);
            }
        }
    }
    return f;
}

// Byte offsets of every sample position, for the floors.
std::vector<size_t> gridOffsets(const Frame &f, int bytesPerPixel)
{
    // Neighbour distance is a 96th of the width and a 56th of the height, at 1920 x 1080 dx = 20
    // and dy = 19. Below 96 or 56 pixels the division would give 0 and put the neighbours on the
    // centre, hence the minimum of 1.
    const int w = f.width(), h = f.height(), dx = w < 96 ? 1 : w / 96, dy = h < 56 ? 1 : h / 56;
    std::vector<size_t> out;
    for (int r = 0; r < 14; ++r) {
        // Centre of the cell. Multiplying before dividing keeps the rounding from adding up over
        // the rows: at height 1080, row 0 gives 0 + 38 and row 13 gives 1002 + 38 = 1040.
        const int y = r * h / 14 + h / 28;
        for (int c = 0; c < 24; ++c) {
            const int x = c * w / 24 + w / 48;
            // The centre and its right, left, lower and upper neighbours, clamped to the frame so
            // that small frames yield no offset outside the plane. This makes 14 x 24 x 5 = 1680
            // offsets, each of a single byte: luma in NV12, blue in BGRA.
            for (auto [px, py] : {std::pair{x, y}, {std::min(x + dx, w - 1), y}, {std::max(x - dx, 0), y},
                                  {x, std::min(y + dy, h - 1)}, {x, std::max(y - dy, 0)}})
                out.push_back(size_t(py) * f.stride(0) + size_t(px) * bytesPerPixel);
        }
    }
    return out;
}

// One sample every 32 pixels across and 16 down, starting at the top left: 60 x 68 = 4080 offsets
// at 1920 x 1080.
std::vector<size_t> lumaOffsets(const Frame &f, int bytesPerPixel)
{
    std::vector<size_t> out;
    for (int y = 0; y < f.height(); y += 16)
        for (int x = 0; x < f.width(); x += 32)
            out.push_back(size_t(y) * f.stride(0) + size_t(x) * bytesPerPixel);
    return out;
}

// The measured function, or (floor) a plain sum of the bytes it samples.
template <typename Measure>
void measure(benchmark::State &state, Frame::Format format, Measure fn)
{
    const auto f = makeFrame(format, 1920, 1080);
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(*f));
}
void readOffsets(benchmark::State &state, Frame::Format format,
                 std::vector<size_t> (*offsetsOf)(const Frame &, int))
{
    const auto f = makeFrame(format, 1920, 1080);
    // Worked out before timing starts, so the loop pays for the loads and additions but not for
    // the position arithmetic. The offsets hold for this frame's stride and pixel size.
    const auto offsets = offsetsOf(*f, format == Frame::Format::BGRA ? 4 : 1);
    const uint8_t *base = f->plane(0);
    for (auto _ : state) {
        unsigned sum = 0;
        for (size_t o : offsets)
            sum += base[o];
        // Without a visible use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
}

void BM_LumaGrid(benchmark::State &state, Frame::Format format) { measure(state, format, FrameMeasure::lumaGrid); }
void BM_LumaGridFloor(benchmark::State &state, Frame::Format format) { readOffsets(state, format, gridOffsets); }
void BM_MeanLuma(benchmark::State &state, Frame::Format format) { measure(state, format, FrameMeasure::meanLuma); }
void BM_MeanLumaFloor(benchmark::State &state, Frame::Format format) { readOffsets(state, format, lumaOffsets); }
BENCHMARK_CAPTURE(BM_LumaGrid, NV12_1080p, Frame::Format::NV12);
BENCHMARK_CAPTURE(BM_LumaGridFloor, NV12_1080p, Frame::Format::NV12);
BENCHMARK_CAPTURE(BM_LumaGrid, BGRA_1080p, Frame::Format::BGRA);
BENCHMARK_CAPTURE(BM_LumaGridFloor, BGRA_1080p, Frame::Format::BGRA);
BENCHMARK_CAPTURE(BM_MeanLuma, NV12_1080p, Frame::Format::NV12);
BENCHMARK_CAPTURE(BM_MeanLumaFloor, NV12_1080p, Frame::Format::NV12);
BENCHMARK_CAPTURE(BM_MeanLuma, BGRA_1080p, Frame::Format::BGRA);
BENCHMARK_CAPTURE(BM_MeanLumaFloor, BGRA_1080p, Frame::Format::BGRA);

// 30 frames a second of camera time per 30 ingests: five motion samples and
// one window per sequence, with the main-thread hand-offs delivered.
class StepClock final : public Clock
{
public:
    // Both readings derive from ms, so wall and steady time advance together, 33 ms a step: 30
    // steps make 990 ms.
    QDateTime now() const override { return start.addMSecs(ms); }
    qint64 steadyMs() const override { return ms + 1; }
    void step() { ms += 33; }

private:
    QDateTime start = QDateTime::currentDateTime();
    qint64 ms = 0;
};

// ingest() itself, or (floor) only the swap of the newest frame it must do.
void ingestSequence(benchmark::State &state, bool full)
{
    // Declared before the feed, which is given its address, so that it is destroyed after it.
    StepClock clock;
    CameraFeed feed(CaptureDevice{"bench", "Bench", ""}, 0, &clock);
    std::vector<FramePtr> frames;
    // Two scenes alternate, so consecutive frames differ and the feed never sees a still picture.
    // All are made up front to keep their cost out of the timing.
    for (int i = 0; i < 30; ++i)
        frames.push_back(makeFrame(Frame::Format::NV12, 1920, 1080, i % 2));
    size_t i = 0;
    for (auto _ : state) {
        clock.step();
        if (full)
            feed.ingest(frames[i]);
        else
            feed.setLatestFrame(frames[i]);
        // Posted events are delivered once per 30 frames, inside the timed loop, so their cost is
        // spread over the sequence and they don't pile up. The floor makes the same call, which
        // keeps the two comparable.
        if (++i == frames.size()) {
            i = 0;
            QCoreApplication::sendPostedEvents();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Ingest(benchmark::State &state) { ingestSequence(state, true); }
void BM_IngestFloor(benchmark::State &state) { ingestSequence(state, false); }
BENCHMARK(BM_Ingest);
BENCHMARK(BM_IngestFloor);

QImage bgraImage(int w, int h)
{
    // The copy owns its pixels, so the image doesn't depend on the temporary frame, which is gone
    // after this statement.
    return FrameImage::toImage(makeFrame(Frame::Format::BGRA, w, h)).copy();
}

void BM_NightInPlace(benchmark::State &state, NightVision::Pass pass)
{
    // Checked before usePass, so a skipped run leaves the selected pass as it was.
    if (pass != NightVision::Pass::widest && !NightVision::hasPass(pass)) {
        state.SkipWithError("this CPU lacks the pass");
        return;
    }
    NightVision::usePass(pass);
    QImage image = bgraImage(1280, 720);
    const QImage source = image.copy();
    for (auto _ : state) {
        state.PauseTiming();
        // apply overwrites the image, so each round starts again from the source pixels; otherwise
        // it would process its own output. The copy is made with the timer paused.
        std::memcpy(image.bits(), source.constBits(), size_t(source.sizeInBytes()));
        state.ResumeTiming();
        NightVision::apply(image, NightVision::display);
        benchmark::DoNotOptimize(image.constBits());
    }
    // The chosen pass is not tied to the image and would outlast this benchmark, so the widest is
    // selected again for those that follow.
    NightVision::usePass(NightVision::Pass::widest);
}
void BM_NightRendered(benchmark::State &state)
{
    // The source is const and stays unchanged, so no restoring is needed between rounds.
    const QImage source = bgraImage(1280, 720);
    for (auto _ : state)
        benchmark::DoNotOptimize(NightVision::rendered(source, NightVision::still));
}
void BM_NightFloorMemcpy(benchmark::State &state)
{
    // Copies 1280 x 720 x 4 = 3,686,400 bytes a round, into a target allocated beforehand.
    const QImage source = bgraImage(1280, 720);
    QImage target(source.size(), source.format());
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK_CAPTURE(BM_NightInPlace, display_720p, NightVision::Pass::widest)->UseRealTime();
BENCHMARK_CAPTURE(BM_NightInPlace, display_720p_avx2, NightVision::Pass::avx2)->UseRealTime();
BENCHMARK_CAPTURE(BM_NightInPlace, display_720p_portable, NightVision::Pass::portable)->UseRealTime();
BENCHMARK(BM_NightRendered)->UseRealTime();
BENCHMARK(BM_NightFloorMemcpy);

// The evidence path: the still of the newest frame, then JPEG at quality 90.
void BM_StillJpeg(benchmark::State &state, Frame::Format format)
{
    SystemClock clock;
    CameraFeed feed(CaptureDevice{"bench", "Bench", ""}, 0, &clock);
    feed.ingest(makeFrame(format, 1920, 1080));
    // Delivers what ingest posted to this thread before timing begins. The loop then times both
    // making the still and encoding it.
    QCoreApplication::sendPostedEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(Jpeg::encode(feed.snapshotImage(), 90));
}
void BM_StillJpegFloor(benchmark::State &state)
{
    const auto f = makeFrame(Frame::Format::BGRA, 1920, 1080);
    tjhandle h = tjInitCompress();
    // The worst-case size for these dimensions and this subsampling, needed because
    // TJFLAG_NOREALLOC forbids the encoder to enlarge the buffer.
    unsigned long capacity = tjBufSize(1920, 1080, TJSAMP_420);
    unsigned char *buffer = tjAlloc(int(capacity));
    for (auto _ : state) {
        // Goes in as the buffer's capacity and comes back as the length of the JPEG, so it is set
        // afresh each round.
        unsigned long size = capacity;
        tjCompress2(h, f->plane(0), 1920, f->stride(0), 1080, TJPF_BGRX, &buffer, &size, TJSAMP_420, 90,
                    TJFLAG_NOREALLOC);
        benchmark::DoNotOptimize(size);
    }
    tjFree(buffer);
    tjDestroy(h);
}
BENCHMARK_CAPTURE(BM_StillJpeg, BGRA_1080p, Frame::Format::BGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillJpegFloor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StillJpeg, NV12_1080p, Frame::Format::NV12)->Unit(benchmark::kMillisecond);

void BM_AnalysisImage(benchmark::State &state, Frame::Format format)
{
    SystemClock clock;
    CameraFeed feed(CaptureDevice{"bench", "Bench", ""}, 0, &clock);
    // One frame is ingested outside the loop, so each round makes the image anew from that same
    // frame.
    feed.ingest(makeFrame(format, 1920, 1080));
    for (auto _ : state)
        benchmark::DoNotOptimize(feed.analysisImage(1024));
}
BENCHMARK_CAPTURE(BM_AnalysisImage, NV12_1080p, Frame::Format::NV12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnalysisImage, BGRA_1080p, Frame::Format::BGRA)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Created first because the feed benchmarks deliver posted events through it, and it outlives
    // the runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistake and ends
    // the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

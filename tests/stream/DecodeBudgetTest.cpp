#include "HostileJpeg.h"
#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/ExifOrientation.h"
#include "feeds/FeedPicture.h"
#include "feeds/Jpeg.h"
#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include "feeds/StreamFramePath.h"
#include "feeds/StreamJpegDecoder.h"
#include "feeds/DecodeSize.h"
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <functional>
#include <turbojpeg.h>
#include <unistd.h>

namespace {
using HostileJpeg::claiming;

QByteArray small(int subsampling, bool progressive) { return StreamKit::jpeg(64, 48, 3, 80, subsampling, progressive); }

constexpr uchar arithmeticProgressiveFrame = 0xCA;
constexpr uchar arithmeticFrame = 0xC9;

std::optional<JpegBudget::Header> headerOf(const QByteArray &jpeg)
{
    JpegHandle handle(JpegHandle::Kind::decompress);
    return JpegBudget::read(handle, reinterpret_cast<const uint8_t *>(jpeg.constData()), size_t(jpeg.size()));
}

int64_t bgra(QSize s) { return int64_t(s.width()) * s.height() * 4; }

// The picture as a full-size reader of a feed's kept picture gets it: decoded and turned upright.
FramePtr keptFull(const QByteArray &jpeg) { return FeedPicture({}, jpeg, {}).full(); }

QSize sizeOf(const FramePtr &frame) { return frame ? QSize(frame->width(), frame->height()) : QSize(); }
} // namespace

// The budget from the header alone: what a camera really sends passes, at
// the scale it is used at; more is refused.
TEST(DecodeBudget, RealCamerasPicturesPassAndMoreIsRefused)
{
    const QSize uhd8k(7680, 4320), uhd4k(3840, 2160), quarter8k(1920, 1080);
    struct Row
    {
        const char *what;
        QByteArray jpeg;
        bool readable;
        QSize decodedAt; // the output a decode is asked for
        bool decodes;
    };
    const QByteArray baseline420 = small(TJSAMP_420, false), baseline444 = small(TJSAMP_444, false);
    const QByteArray progressive420 = small(TJSAMP_420, true), progressive444 = small(TJSAMP_444, true);
    const QByteArray progressive422 = small(TJSAMP_422, true);
    const QSize phone(4032, 3024);
    const QList<Row> rows = {
        {"8K, decoded whole", claiming(baseline420, 7680, 4320), true, uhd8k, true},
        {"8K 4:4:4, decoded whole", claiming(baseline444, 7680, 4320), true, uhd8k, true},
        {"4K", claiming(baseline420, 3840, 2160), true, uhd4k, true},
        {"8K progressive, even at a quarter: its scans sweep 100 MB each", claiming(progressive420, 7680, 4320),
         true, quarter8k, false},
        {"8K progressive decoded whole: every coefficient and the picture", claiming(progressive420, 7680, 4320),
         true, uhd8k, false},
        {"8K progressive 4:4:4 even at an eighth", claiming(progressive444, 7680, 4320), true, {960, 540}, false},
        {"4K progressive", claiming(progressive420, 3840, 2160), true, uhd4k, true},
        {"12 MP progressive 4:2:0, the usual script", claiming(progressive420, 4032, 3024), true, phone, true},
        {"12 MP progressive 4:2:2, the usual script", claiming(progressive422, 4032, 3024), true, phone, true},
        {"12 MP progressive 4:4:4, decoded whole", claiming(progressive444, 4032, 3024), true, phone, true},
        {"20 MP progressive 4:2:2, decoded whole", claiming(progressive422, 5472, 3648), true, {5472, 3648}, true},
        {"17 MP progressive 4:4:4 at a quarter", claiming(progressive444, 4752, 3564), true, {1188, 891}, true},
        {"17 MP progressive 4:4:4 decoded whole: its coefficients and the picture",
         claiming(progressive444, 4752, 3564), true, {4752, 3564}, false},
        {"20 MP progressive 4:4:4 even at an eighth", claiming(progressive444, 5472, 3648), true, {684, 456}, false},
        {"8K arithmetic, one pass", claiming(baseline420, 7680, 4320, arithmeticFrame), false, {}, false},
        {"1080p arithmetic progressive", claiming(progressive420, 1920, 1080, arithmeticProgressiveFrame), false, {},
         false},
        {"a column over 8K's pixels", claiming(baseline420, 7681, 4320), false, {}, false},
        {"a side over the widest panorama", claiming(baseline420, 16385, 100), false, {}, false},
        {"20480 x 20480 progressive", HostileJpeg::hugeProgressive(), false, {}, false},
        {"20480 x 20480 arithmetic progressive", claiming(progressive420, 20480, 20480, arithmeticProgressiveFrame),
         false, {}, false},
        {"120 x 63151 progressive", claiming(progressive420, 120, 63151), false, {}, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::optional<JpegBudget::Header> header = headerOf(r.jpeg);
        ASSERT_EQ(header.has_value(), r.readable);
        if (!header)
            continue;
        EXPECT_EQ(JpegBudget::decodes(*header, bgra(r.decodedAt)), r.decodes);
    }
}

namespace {
// BGRA pixels of the picture at `size` from a decoder made for this call.
QByteArray freshPixels(const QByteArray &jpeg, QSize size)
{
    QByteArray out(qsizetype(size.width()) * size.height() * 4, 0);
    tjhandle tj = tjInitDecompress();
    const int rc = tjDecompress2(tj, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                 static_cast<unsigned long>(jpeg.size()), reinterpret_cast<unsigned char *>(out.data()),
                                 size.width(), size.width() * 4, size.height(), TJPF_BGRA, 0);
    tjDestroy(tj);
    return rc == 0 ? out : QByteArray();
}

QByteArray pixelsOf(const FramePtr &frame)
{
    QByteArray out;
    if (frame)
        for (int y = 0; y < frame->height(); ++y)
            out.append(reinterpret_cast<const char *>(frame->plane(0)) + qsizetype(y) * frame->stride(0),
                       qsizetype(frame->width()) * 4);
    return out;
}
} // namespace

// Well-formed pictures come out of every decode exactly as a plain decoder
// makes them: the budget and its scan limit change nothing for them.
TEST(DecodeBudget, WellFormedPicturesDecodeAsBefore)
{
    struct Row
    {
        const char *what;
        int subsampling;
        bool progressive;
    };
    const Row rows[] = {{"4:2:0", TJSAMP_420, false}, {"4:4:4", TJSAMP_444, false},
                        {"4:2:2", TJSAMP_422, false}, {"progressive 4:2:0", TJSAMP_420, true},
                        {"progressive 4:2:2", TJSAMP_422, true}, {"progressive 4:4:4", TJSAMP_444, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const QByteArray jpeg = StreamKit::jpeg(320, 240, 2, 85, r.subsampling, r.progressive);
        const QByteArray full = freshPixels(jpeg, {320, 240});
        ASSERT_FALSE(full.isEmpty());
        StreamJpegDecoder decoder;
        EXPECT_EQ(pixelsOf(decoder.decode(jpeg)), full);
        EXPECT_EQ(pixelsOf(decoder.decode(jpeg, {80, 60})), freshPixels(jpeg, {80, 60})) << "at a quarter";
        const FramePtr evidence = Jpeg::decode(jpeg);
        ASSERT_TRUE(evidence);
        EXPECT_EQ(QSize(evidence->width(), evidence->height()), QSize(320, 240));
        EXPECT_EQ(pixelsOf(evidence), full);
        EXPECT_EQ(pixelsOf(Jpeg::decodeScaled(jpeg, {160, 120})), freshPixels(jpeg, {160, 120}));
        const auto planes = decoder.decodePlanes(jpeg);
        ASSERT_TRUE(planes.has_value());
        EXPECT_EQ(planes->size, QSize(320, 240));
        EXPECT_EQ(sizeOf(keptFull(HostileJpeg::withOrientation(jpeg))), QSize(240, 320));
    }
}

namespace {
struct Cost
{
    long peakGrowthKb = -1;
    double cpuSeconds = -1;
    bool decoded = false;
    uint64_t poolAllocations = 0;
};

// Runs `work` in a child process and reports how far its peak memory grew
// and the processor time it took: the peak cannot be reset within a process.
Cost costInChild(const std::function<bool(StreamJpegDecoder &)> &work)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        StreamJpegDecoder decoder;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const bool decoded = work(decoder);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
        Cost cost;
        cost.peakGrowthKb = after.ru_maxrss - before.ru_maxrss;
        cost.cpuSeconds = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime)
            - seconds(before.ru_stime);
        cost.decoded = decoded;
        cost.poolAllocations = decoder.framePool()->allocations();
        (void)!write(pipeFds[1], &cost, sizeof cost);
        _exit(0);
    }
    close(pipeFds[1]);
    Cost cost;
    if (read(pipeFds[0], &cost, sizeof cost) != sizeof cost)
        cost = {};
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return cost;
}
} // namespace

namespace {
// Every decode of outside bytes there is, each on a decoder that has just
// decoded a good picture of the same size into the buffer it reuses: true
// when any of them made a picture.
bool anyDecodeOf(const QByteArray &jpeg, StreamJpegDecoder &decoder)
{
    const QByteArray good = StreamKit::jpeg(320, 240, 5, 85, TJSAMP_420, true);
    bool made = false;
    for (const QSize need : {QSize(), DecodeSize::measureNeed}) {
        decoder.decode(good, need);
        made |= decoder.decode(jpeg, need) != nullptr;
    }
    decoder.decodePlanes(good);
    made |= decoder.decodePlanes(jpeg).has_value();
    Jpeg::decode(good);
    made |= Jpeg::decode(jpeg) != nullptr;
    made |= Jpeg::decodeScaled(jpeg, {160, 120}) != nullptr;
    made |= keptFull(jpeg) != nullptr;
    return made;
}
} // namespace

// Each hostile picture through every decode: refused (from its markers, or
// because the decode failed), never a picture of another picture's pixels
// or of memory the decoder did not write, and at most twice the processor
// time of an 8K 4:2:0 baseline picture decoded whole, all decodes together.
TEST(DecodeBudget, HostilePicturesAreRefusedWithinTwiceAn8kDecode)
{
    const QByteArray baseline8k = StreamKit::jpeg(7680, 4320, 3, 85);
    const Cost reference = costInChild([&](StreamJpegDecoder &) { return Jpeg::decode(baseline8k) != nullptr; });
    ASSERT_TRUE(reference.decoded);
    for (const HostileJpeg::Named &h : HostileJpeg::refused()) {
        SCOPED_TRACE(h.what);
        ASSERT_FALSE(h.jpeg.isEmpty());
        const Cost cost = costInChild([&](StreamJpegDecoder &d) { return anyDecodeOf(h.jpeg, d); });
        ASSERT_GE(cost.cpuSeconds, 0) << "the child reported";
        EXPECT_FALSE(cost.decoded);
        EXPECT_LE(cost.cpuSeconds, 2 * reference.cpuSeconds) << "8K baseline: " << reference.cpuSeconds << " s";
    }
}

// Libjpeg's warnings alone still leave a whole picture, on every decode
// path: a picture cut short decodes with what arrived, as does one whose
// last scan is repeated, and one whose header only warned (stray bytes
// before the scan's or the tables' marker, a JFIF revision 2.01).
TEST(DecodeBudget, APictureThatOnlyWarnedStillDecodes)
{
    const QByteArray small = StreamKit::jpeg(320, 240, 2, 85, TJSAMP_420, true);
    const QList<QByteArray> cases = QList<QByteArray>{small.left(small.size() * 2 / 3),
                                                      HostileJpeg::withScans(small, HostileJpeg::scanCount(small) + 1),
                                                      StreamKit::jpeg(320, 240, 2).left(2000)}
        + HostileJpeg::headerWarnings();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray &jpeg = cases[i];
        StreamJpegDecoder decoder;
        const FramePtr frame = decoder.decode(jpeg);
        ASSERT_TRUE(frame);
        EXPECT_EQ(QSize(frame->width(), frame->height()), QSize(320, 240));
        EXPECT_TRUE(decoder.decode(jpeg, {80, 60}));
        EXPECT_TRUE(decoder.decodePlanes(jpeg).has_value());
        EXPECT_TRUE(Jpeg::decode(jpeg));
        EXPECT_TRUE(Jpeg::decodeScaled(jpeg, {160, 120}));
        EXPECT_EQ(Jpeg::size(jpeg), QSize(320, 240));
        EXPECT_EQ(sizeOf(keptFull(HostileJpeg::withOrientation(jpeg))), QSize(240, 320));
    }
}

// The heaviest pictures the usual encoders write: a phone's 12 MP picture
// re-saved progressive with libjpeg's default script, 4:2:0 and 4:2:2,
// decodes on every path, and turns upright.
TEST(DecodeBudget, TwelveMegapixelProgressivePicturesDecode)
{
    for (const int subsampling : {TJSAMP_420, TJSAMP_422}) {
        SCOPED_TRACE(subsampling);
        const QByteArray jpeg = HostileJpeg::detailed(4032, 3024, {.subsampling = subsampling, .progressive = true});
        ASSERT_EQ(HostileJpeg::scanCount(jpeg), 10) << "libjpeg's default script";
        StreamJpegDecoder decoder;
        EXPECT_TRUE(decoder.decode(jpeg, DecodeSize::measureNeed));
        EXPECT_TRUE(decoder.decode(jpeg));
        const FramePtr whole = Jpeg::decode(jpeg);
        ASSERT_TRUE(whole);
        EXPECT_EQ(QSize(whole->width(), whole->height()), QSize(4032, 3024));
        EXPECT_TRUE(Jpeg::decodeScaled(jpeg, {1008, 756}));
        EXPECT_EQ(sizeOf(keptFull(HostileJpeg::withOrientation(jpeg))), QSize(3024, 4032));
    }
}

// The 20480 × 20480 progressive picture through the stream decoder, as the
// stream asks for it (no view, measured): refused from its header, it costs
// less memory and time than one 1080p picture decoded the same way.
TEST(DecodeBudget, AHugeProgressivePictureCostsTheStreamLessThanA1080pOne)
{
    const QByteArray normal = StreamKit::jpeg(1920, 1080, 7);
    const QByteArray huge = HostileJpeg::hugeProgressive();
    const QSize need = DecodeSize::measureNeed;
    const Cost good = costInChild([&](StreamJpegDecoder &d) { return d.decode(normal, need) != nullptr; });
    const Cost bad = costInChild([&](StreamJpegDecoder &d) {
        const bool planes = d.decodePlanes(huge).has_value();
        const bool any = d.decode(huge, need) || d.decode(huge, QSize()) || planes;
        return any || d.readHeader(huge).has_value();
    });
    ASSERT_TRUE(good.decoded);
    ASSERT_GE(bad.peakGrowthKb, 0) << "the child reported";
    EXPECT_FALSE(bad.decoded);
    EXPECT_EQ(bad.poolAllocations, 0u) << "no frame was taken for it";
    EXPECT_LE(bad.peakGrowthKb, std::max(good.peakGrowthKb, 1024L)) << "1080p: " << good.peakGrowthKb << " kB";
    // Processor time, not wall time: the refusal reads a header (tens of
    // microseconds); the old decode took 17 s.
    EXPECT_LT(bad.cpuSeconds, 0.05);
}

namespace {
class DecodeBudgetStream : public TestEnv
{
};
} // namespace

// A 1280 × 720 camera whose every 20th picture is a hostile one, through
// the feed's own frame path one whole picture per read: every good picture
// is decoded once and shown, none of the hostile ones reaches the decoder
// (the kept and shown picture stays the last good one), so all they cost is
// cutting their bytes out and reading their markers. What that comes to
// next to the good pictures' decodes is hostile_stream_bench's.
TEST_F(DecodeBudgetStream, EveryTwentiethPictureHostileKeepsTheGoodOnesComing)
{
    QList<HostileJpeg::Named> hostile = HostileJpeg::refused();
    hostile.prepend({"20480 x 20480 progressive", HostileJpeg::hugeProgressive()});
    QList<QByteArray> good;
    for (int seed = 0; seed < 4; ++seed)
        good << StreamKit::jpeg(1280, 720, seed);
    for (const HostileJpeg::Named &h : hostile) {
        SCOPED_TRACE(h.what);
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Porch cam"), 0, &clock);
        StreamFramePath path(&feed);
        int goodSent = 0;
        for (int i = 1; i <= 100; ++i) {
            const bool isHostile = i % 20 == 0;
            const FramePtr before = feed.newestPicture().continuous();
            const quint64 decodesBefore = path.decodeCount();
            path.consume(isHostile ? h.jpeg : good[i % good.size()]);
            const FramePtr kept = feed.newestPicture().continuous();
            if (isHostile) {
                EXPECT_EQ(path.decodeCount(), decodesBefore) << "picture " << i << " reached the decoder";
                EXPECT_EQ(kept, before) << "picture " << i;
            } else {
                ++goodSent;
            }
            ASSERT_TRUE(kept);
            EXPECT_LE(kept->width(), 1280) << "picture " << i;
        }
        EXPECT_EQ(path.decodeCount(), quint64(goodSent)) << "each good picture decoded once";
        EXPECT_EQ(path.shownCount(), quint64(goodSent)) << "every good picture shown, no hostile one";
    }
}

// A camera whose every picture only warned while its header was read
// (stray bytes before a marker, an unknown JFIF revision) is shown whole.
TEST_F(DecodeBudgetStream, PicturesWhoseHeaderOnlyWarnedAreShown)
{
    for (const QByteArray &jpeg : HostileJpeg::headerWarnings()) {
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Porch cam"), 0, &clock);
        StreamFramePath path(&feed);
        for (int i = 0; i < 5; ++i)
            path.consume(jpeg);
        EXPECT_EQ(path.shownCount(), 5u);
        const FramePtr kept = feed.newestPicture().continuous();
        ASSERT_TRUE(kept);
        EXPECT_EQ(feed.newestPicture().fullSize(), QSize(320, 240));
    }
}

namespace {
QList<HostileJpeg::Named> refinementPictures()
{
    QList<HostileJpeg::Named> list;
    for (const HostileJpeg::Named &h : HostileJpeg::costly())
        if (QByteArray(h.what).contains("refinement"))
            list << h;
    return list;
}

// Whether a camera sending `jpeg` has it shown, and at what size it is kept (upright).
struct Shown
{
    bool shown = false;
    QSize kept;
    QSize frame;
};

Shown throughTheStream(StreamFramePath &path, CameraFeed &feed, const QByteArray &jpeg)
{
    const quint64 before = path.shownCount();
    path.consume(jpeg);
    const FeedPicture picture = feed.newestPicture();
    const FramePtr frame = picture.continuous();
    return {path.shownCount() > before, picture.fullSize(), frame ? QSize(frame->width(), frame->height()) : QSize()};
}
} // namespace

// AC refinement scans are weighed by what the decoder does in them: each
// reads every value already set in its band again. Pictures of one first
// scan setting 28 of 63 values per block and then refinement scans of
// random correction bits (2-3 times the 12 MP picture's time, as the budget
// weighed them before; over a 17 MP 4:4:4 array, where each read costs
// more, two refinements) are refused on the stream, its planes and
// evidence alike; they read as pictures, and a picture of the same size and
// scans without the bits passes.
TEST(DecodeBudget, RefinementScansOfRandomBitsAreRefusedEverywhere)
{
    for (const HostileJpeg::Named &h : refinementPictures()) {
        SCOPED_TRACE(h.what);
        ASSERT_LE(h.jpeg.size(), qsizetype(JpegBudget::maxBytes));
        const std::optional<JpegBudget::Header> header = headerOf(h.jpeg);
        ASSERT_TRUE(header) << "read as a picture";
        EXPECT_LE(header->work, JpegBudget::maxWork) << "their blocks pass";
        EXPECT_FALSE(JpegBudget::decodes(*header, 0));
        StreamJpegDecoder decoder;
        EXPECT_FALSE(anyDecodeOf(h.jpeg, decoder));
    }
    // The same scans over a flat picture, for the weight of its blocks alone.
    const QByteArray flat = HostileJpeg::flat(640, 448, {.progressive = true, .grey = true});
    const std::optional<JpegBudget::Header> blocksOnly = headerOf(HostileJpeg::withScans(flat, 200));
    ASSERT_TRUE(blocksOnly);
    EXPECT_TRUE(JpegBudget::decodes(*blocksOnly, 0));
}

namespace {
// Made once for the tests that weigh them: a 16 MP picture takes a second.
const QList<HostileJpeg::Named> &grainyPhonePictures()
{
    static const QList<HostileJpeg::Named> pictures = HostileJpeg::grainyPhonePictures();
    return pictures;
}

// The refinement picture of `width` x `height` with as many scans as the
// budget lets through (one more is over it), looked for below `high`.
QByteArray costliestPassed(int width, int height, bool colour, int high)
{
    int low = 3;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        const auto header = headerOf(HostileJpeg::refinementScans(width, height, mid, colour));
        if (header && JpegBudget::decodes(*header, 0))
            low = mid;
        else
            high = mid - 1;
    }
    return HostileJpeg::refinementScans(width, height, low, colour);
}
} // namespace

// The costliest refinement pictures the budget lets through, small and
// large, grey and colour, cost a full-size decode no more than the
// costliest usual picture within the byte cap, in the same run (the stream
// decodes that one at a quarter, hardly cheaper: its scans cost the same at
// any scale).
TEST(DecodeBudget, TheCostliestRefinementPicturesItPassesCostNoMoreThanTheCostliestUsualPicture)
{
    const auto cost = [](const QByteArray &jpeg) {
        return costInChild([&](StreamJpegDecoder &) { return Jpeg::decode(jpeg) != nullptr; });
    };
    double usual = 0;
    // With them the costliest, the 16 MP one with a script that refines luma three times.
    const QList<HostileJpeg::Named> usualPictures = grainyPhonePictures()
        + QList<HostileJpeg::Named>{{"16 MP, Al 3", HostileJpeg::rescanned(grainyPhonePictures().last().jpeg,
                                                                           HostileJpeg::lumaAtAl3())}};
    for (const HostileJpeg::Named &p : usualPictures) {
        const Cost c = cost(p.jpeg);
        ASSERT_TRUE(c.decoded) << p.what;
        usual = std::max(usual, c.cpuSeconds);
    }
    const HostileJpeg::Named crafted[] = {{"640 x 448", costliestPassed(640, 448, false, 482)},
                                          {"1080p", costliestPassed(1920, 1080, false, 66)},
                                          {"colour 1080p", costliestPassed(1920, 1080, true, 60)}};
    for (const HostileJpeg::Named &h : crafted) {
        SCOPED_TRACE(h.what);
        const Cost c = cost(h.jpeg);
        EXPECT_TRUE(c.decoded) << HostileJpeg::scanCount(h.jpeg) << " scans";
        // A tenth for the noise of two measurements.
        EXPECT_LE(c.cpuSeconds, 1.1 * usual)
            << HostileJpeg::scanCount(h.jpeg) << " scans: " << c.cpuSeconds << " s against " << usual << " s";
    }
}

// A picture stored sideways and decoded at full size for evidence or a
// clip is turned in the memory it was decoded into: an 8K one comes back
// whole and upright at a peak at most a tenth above the same picture
// stored upright, where a turned copy would take a second 133 MB.
TEST(DecodeBudget, An8kPictureStoredSidewaysTakesWhatAnUprightOneTakesDecodedWhole)
{
    const QByteArray stored = StreamKit::jpeg(4320, 7680, 3, 85);
    const auto whole = [](const QByteArray &jpeg, QSize size) {
        return costInChild([&](StreamJpegDecoder &) { return sizeOf(keptFull(jpeg)) == size; });
    };
    const Cost upright = whole(stored, {4320, 7680});
    const Cost sideways = whole(HostileJpeg::withOrientation(stored), {7680, 4320});
    ASSERT_TRUE(upright.decoded);
    EXPECT_TRUE(sideways.decoded) << "whole, upright";
    EXPECT_GT(upright.peakGrowthKb, 120 * 1024) << "the picture itself";
    EXPECT_LE(sideways.peakGrowthKb, upright.peakGrowthKb * 11 / 10) << "upright: " << upright.peakGrowthKb << " kB";
}

// A picture stored sideways costs the stream what its decode costs: it is
// decoded at the size it is needed at and the pixels are turned, never the
// whole JPEG re-encoded. The 4096 x 6144 picture whose every AC value takes
// two bits (its lossless turn writes about 100 MB) is shown upright at no
// more memory than the same picture stored upright. Its time is the
// decode bench's to measure: CPU time stretches on a loaded machine.
TEST_F(DecodeBudgetStream, APictureStoredSidewaysCostsWhatItsDecodeCosts)
{
    const QByteArray stored = HostileJpeg::everyAcValueInTwoBits(4096, 6144);
    CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Phone"), 0, &clock);
    StreamFramePath path(&feed);
    const auto through = [&](const QByteArray &jpeg, QSize kept) {
        return costInChild([&](StreamJpegDecoder &) {
            const Shown s = throughTheStream(path, feed, jpeg);
            return s.shown && s.kept == kept && (s.frame.width() > s.frame.height()) == (kept.width() > kept.height());
        });
    };
    const Cost upright = through(stored, {4096, 6144});
    const Cost sideways = through(HostileJpeg::withOrientation(stored), {6144, 4096});
    ASSERT_TRUE(upright.decoded);
    EXPECT_TRUE(sideways.decoded) << "shown, upright";
    EXPECT_LE(sideways.peakGrowthKb, upright.peakGrowthKb + 8 * 1024) << "upright: " << upright.peakGrowthKb << " kB";
}

// The costliest pictures phones and image libraries write within the byte
// cap (progressive, libjpeg's usual script, 12 MP 4:2:2 and 16 MP 4:2:0 at
// qualities 85-95, grainy) are shown on the stream, pass for planes and
// the scaled reader, and come back whole for evidence, upright when stored
// sideways.
TEST_F(DecodeBudgetStream, GrainyPhonePicturesAreShownOnEveryPath)
{
    for (const HostileJpeg::Named &p : grainyPhonePictures()) {
        SCOPED_TRACE(p.what);
        ASSERT_LE(p.jpeg.size(), qsizetype(JpegBudget::maxBytes));
        ASSERT_EQ(HostileJpeg::scanCount(p.jpeg), 10) << "libjpeg's usual script";
        const std::optional<JpegBudget::Header> header = headerOf(p.jpeg);
        ASSERT_TRUE(header);
        const QSize size = header->size;
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Phone"), 0, &clock);
        StreamFramePath path(&feed);
        const Shown s = throughTheStream(path, feed, p.jpeg);
        EXPECT_TRUE(s.shown) << "stream";
        EXPECT_EQ(s.kept, size);
        // The planes decode takes no side over the stream's 2560: the
        // budget's verdict on its planes, and the scaled reader's decode.
        EXPECT_TRUE(JpegBudget::decodes(*header, int64_t(size.width()) * size.height() * 2)) << "planes";
        const FramePtr scaled = FeedPicture({}, p.jpeg, {}).atLeast(1920);
        ASSERT_TRUE(scaled) << "scaled reader";
        EXPECT_GE(scaled->width(), 1920);
        EXPECT_EQ(sizeOf(Jpeg::decode(p.jpeg)), size) << "evidence";
        EXPECT_EQ(sizeOf(keptFull(HostileJpeg::withOrientation(p.jpeg))), size.transposed()) << "evidence, upright";
    }
}

// The pictures phones and cameras write still come through the stream
// upright and whole: the 12 MP progressive picture of libjpeg's usual
// script stored sideways, and progressive pictures of that script at the
// largest sizes the budget admits (each has refinement scans).
TEST_F(DecodeBudgetStream, TheLargestUsualProgressivePicturesAreShown)
{
    using HostileJpeg::detailed;
    struct Row
    {
        const char *what;
        QByteArray jpeg;
        QSize kept;
    };
    const QList<Row> rows = {
        {"12 MP 4:2:2, EXIF 6",
         HostileJpeg::withOrientation(detailed(4032, 3024, {.subsampling = TJSAMP_422, .progressive = true})),
         {3024, 4032}},
        {"12 MP 4:2:0, EXIF 8",
         HostileJpeg::withOrientation(detailed(4032, 3024, {.progressive = true}), 8), {3024, 4032}},
        {"16 MP 4:2:0", detailed(4608, 3456, {.progressive = true}), {4608, 3456}},
        {"4K 4:4:4", detailed(3840, 2160, {.subsampling = TJSAMP_444, .progressive = true}), {3840, 2160}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::optional<JpegBudget::Header> header = headerOf(r.jpeg);
        ASSERT_TRUE(header);
        EXPECT_LE(header->work, JpegBudget::maxWork);
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Phone"), 0, &clock);
        StreamFramePath path(&feed);
        const Shown s = throughTheStream(path, feed, r.jpeg);
        EXPECT_TRUE(s.shown);
        EXPECT_EQ(s.kept, r.kept);
        EXPECT_EQ(s.frame.width() > s.frame.height(), r.kept.width() > r.kept.height()) << s.frame.width();
        const FramePtr full = feed.newestPicture().full();
        ASSERT_TRUE(full);
        EXPECT_EQ(QSize(full->width(), full->height()), r.kept) << "evidence, upright";
    }
}

// A picture carrying a thumbnail, whose end marker comes long before the
// picture's own, is shown whole at its full size: EXIF thumbnails upright
// and asking for a quarter turn, and a Photoshop one.
TEST_F(DecodeBudgetStream, PicturesCarryingThumbnailsAreShownWhole)
{
    const QByteArray photo = StreamKit::jpeg(1280, 720, 6);
    struct Row
    {
        const char *what;
        QByteArray jpeg;
        QSize kept;
    };
    const Row rows[] = {
        {"EXIF thumbnail", HostileJpeg::withExifThumbnail(photo), {1280, 720}},
        {"EXIF thumbnail, EXIF 6", HostileJpeg::withExifThumbnail(photo, 6), {720, 1280}},
        {"Photoshop thumbnail", HostileJpeg::withPhotoshopThumbnail(photo), {1280, 720}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Phone"), 0, &clock);
        StreamFramePath path(&feed);
        const QByteArray part = StreamKit::mjpegPart(r.jpeg);
        for (qsizetype at = 0; at < part.size(); at += 4096)
            path.consume(QByteArrayView(part).sliced(at, std::min<qsizetype>(4096, part.size() - at)));
        EXPECT_EQ(path.shownCount(), 1u);
        EXPECT_EQ(feed.newestPicture().fullSize(), r.kept);
        const FramePtr full = feed.newestPicture().full();
        EXPECT_EQ(sizeOf(full), r.kept) << "evidence";
    }
}

// Progressive pictures of the usual encoders and optimisers up to 20 MP
// within the byte cap are shown on the stream, and read whole for evidence
// and by the scaled reader: their decode costs what the pictures admitted
// before cost. A 4:4:4 phone picture, 20 MP 4:2:0 and 4:2:2 ones, and the
// costliest 16 MP picture rewritten with a script that sends luma at Al 3
// and refines it three times.
TEST_F(DecodeBudgetStream, ProgressivePicturesUpTo20MegapixelsAreShown)
{
    using HostileJpeg::detailed;
    const QList<HostileJpeg::Named> rows = {
        {"12 MP 4:4:4", detailed(4032, 3024, {.subsampling = TJSAMP_444, .progressive = true})},
        {"20 MP 4:2:0", detailed(5472, 3648, {.progressive = true})},
        {"20 MP 4:2:2, Al 3", HostileJpeg::rescanned(detailed(5472, 3648, {.subsampling = TJSAMP_422}),
                                                     HostileJpeg::lumaAtAl3())},
        {"16 MP 4:2:0 quality 95, Al 3", HostileJpeg::rescanned(grainyPhonePictures().last().jpeg,
                                                                HostileJpeg::lumaAtAl3())},
    };
    for (const HostileJpeg::Named &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_LE(r.jpeg.size(), qsizetype(JpegBudget::maxBytes));
        const std::optional<JpegBudget::Header> header = headerOf(r.jpeg);
        ASSERT_TRUE(header);
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Phone"), 0, &clock);
        StreamFramePath path(&feed);
        const Shown s = throughTheStream(path, feed, r.jpeg);
        EXPECT_TRUE(s.shown) << "stream";
        EXPECT_EQ(s.kept, header->size);
        EXPECT_EQ(sizeOf(Jpeg::decode(r.jpeg)), header->size) << "evidence";
        const FramePtr scaled = FeedPicture({}, r.jpeg, {}).atLeast(1920);
        ASSERT_TRUE(scaled) << "scaled reader";
        EXPECT_GE(scaled->width(), 1920);
    }
}

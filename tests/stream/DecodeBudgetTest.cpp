#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/ExifOrientation.h"
#include "feeds/Jpeg.h"
#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include "feeds/StreamFramePath.h"
#include "feeds/StreamJpegDecoder.h"
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ctime>
#include <functional>
#include <turbojpeg.h>
#include <unistd.h>

namespace {
using StreamKit::claiming;

QByteArray small(int subsampling, bool progressive) { return StreamKit::jpeg(64, 48, 3, 80, subsampling, progressive); }

constexpr uchar arithmeticProgressiveFrame = 0xCA;
constexpr uchar arithmeticFrame = 0xC9;

std::optional<JpegBudget::Header> headerOf(const QByteArray &jpeg)
{
    JpegHandle handle(JpegHandle::Kind::decompress);
    return JpegBudget::read(handle, reinterpret_cast<const uint8_t *>(jpeg.constData()), size_t(jpeg.size()));
}

int64_t bgra(QSize s) { return int64_t(s.width()) * s.height() * 4; }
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
        bool turns;
    };
    const QByteArray baseline420 = small(TJSAMP_420, false), baseline444 = small(TJSAMP_444, false);
    const QByteArray progressive420 = small(TJSAMP_420, true), progressive444 = small(TJSAMP_444, true);
    const QList<Row> rows = {
        {"8K, decoded whole", claiming(baseline420, 7680, 4320), true, uhd8k, true, false},
        {"8K 4:4:4, decoded whole", claiming(baseline444, 7680, 4320), true, uhd8k, true, false},
        {"4K, turned", claiming(baseline420, 3840, 2160), true, uhd4k, true, true},
        {"8K progressive at a quarter", claiming(progressive420, 7680, 4320), true, quarter8k, true, false},
        {"8K progressive decoded whole: every coefficient and the picture", claiming(progressive420, 7680, 4320),
         true, uhd8k, false, false},
        {"8K progressive 4:4:4 even at an eighth", claiming(progressive444, 7680, 4320), true, {960, 540}, false,
         false},
        {"8K arithmetic, one pass, decoded whole: counted as progressive",
         claiming(baseline420, 7680, 4320, arithmeticFrame), true, uhd8k, false, false},
        {"4K arithmetic progressive 4:4:4", claiming(progressive444, 3840, 2160, arithmeticProgressiveFrame), true,
         uhd4k, true, true},
        {"a column over 8K's pixels", claiming(baseline420, 7681, 4320), false, {}, false, false},
        {"a side over the widest panorama", claiming(baseline420, 16385, 100), false, {}, false, false},
        {"20480 x 20480 progressive", StreamKit::hugeProgressive(), false, {}, false, false},
        {"20480 x 20480 arithmetic progressive", claiming(progressive420, 20480, 20480, arithmeticProgressiveFrame),
         false, {}, false, false},
        {"120 x 63151 progressive", claiming(progressive420, 120, 63151), false, {}, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::optional<JpegBudget::Header> header = headerOf(r.jpeg);
        ASSERT_EQ(header.has_value(), r.readable);
        if (!header)
            continue;
        EXPECT_EQ(JpegBudget::decodes(*header, bgra(r.decodedAt)), r.decodes);
        EXPECT_EQ(JpegBudget::turns(*header), r.turns);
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
                        {"progressive 4:4:4", TJSAMP_444, true}};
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
        const QByteArray turned = ExifOrientation::upright(StreamKit::withQuarterTurn(jpeg));
        EXPECT_EQ(Jpeg::size(turned), QSize(240, 320));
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

// The 20480 × 20480 progressive picture through the stream decoder, as the
// stream asks for it (no view, measured): refused from its header, it costs
// less memory and time than one 1080p picture decoded the same way.
TEST(DecodeBudget, AHugeProgressivePictureCostsTheStreamLessThanA1080pOne)
{
    const QByteArray normal = StreamKit::jpeg(1920, 1080, 7);
    const QByteArray huge = StreamKit::hugeProgressive();
    const QSize need = DecodeSize::measureNeed;
    const Cost good = costInChild([&](StreamJpegDecoder &d) { return d.decode(normal, need) != nullptr; });
    const Cost bad = costInChild([&](StreamJpegDecoder &d) {
        const bool planes = d.decodePlanes(huge).has_value();
        const bool any = d.decode(huge, need) || d.decode(huge, {}) || planes;
        return any || !d.headerSize(huge).isEmpty();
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
// Thread processor time, unaffected by other work on the machine.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

class DecodeBudgetStream : public TestEnv
{
};
} // namespace

// A 1280 × 720 camera whose every 20th picture is the huge one, through the
// feed's own frame path one whole picture per read: every good picture is
// shown, none of the huge ones, and each huge one costs less than a good
// one, so the good ones keep their rate.
TEST_F(DecodeBudgetStream, EveryTwentiethPictureHugeKeepsTheGoodOnesComing)
{
    CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Porch cam"), 0, &clock);
    StreamFramePath path(&feed);
    QList<QByteArray> good;
    for (int seed = 0; seed < 4; ++seed)
        good << StreamKit::jpeg(1280, 720, seed);
    const QByteArray huge = StreamKit::hugeProgressive();
    double goodSeconds = 0, worstHuge = 0;
    int goodSent = 0;
    for (int i = 1; i <= 100; ++i) {
        const bool isHuge = i % 20 == 0;
        const double start = threadSeconds();
        path.consume(isHuge ? huge : good[i % good.size()]);
        const double spent = threadSeconds() - start;
        if (isHuge) {
            worstHuge = std::max(worstHuge, spent);
        } else {
            goodSeconds += spent;
            ++goodSent;
        }
        const FramePtr kept = feed.newestPicture().continuous();
        ASSERT_TRUE(kept);
        EXPECT_LE(kept->width(), 1280) << "picture " << i;
    }
    EXPECT_EQ(path.shownCount(), quint64(goodSent)) << "every good picture shown, no huge one";
    EXPECT_GE(path.shownCount(), quint64(goodSent * 9 / 10));
    EXPECT_LT(worstHuge, goodSeconds / goodSent) << "a huge picture costs less than a good one";
}

/*
 * Covers the path between raw frames, QImages and JPEG bytes, with the night boost applied to
 * images on the way. Frames come from the kit helpers, and results are checked by pixel, by size,
 * or by address where sharing memory is the point. A full-size BGRA image uses its frame's own
 * pixels, so the tests also make sure that editing or brightening such an image leaves the frame
 * alone. The choice of night pass is shared state that outlives a single call, so the test that
 * forces one sets it back.
 */
#include "FrameKit.h"
#include "feeds/FrameImage.h"
#include "feeds/Jpeg.h"
#include "feeds/NightVision.h"
#include <gtest/gtest.h>
#include <cstring>

using Format = Frame::Format;
namespace {
QRgb pixelOf(const QImage &image, int x = 0, int y = 0) { return image.pixel(x, y); }

// Needs an image with at least one pixel, since the sum is divided by the area.
double meanGrey(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (double(image.width()) * image.height());
}

// Distance between the strongest and weakest channel: 0 for any grey, 60 for (90, 30, 30).
int chroma(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}); }
} // namespace

TEST(FrameImage, ConvertsEveryFormatToTheSameColours)
{
    struct Colour
    {
        const char *what;
        uint8_t y, u, v;
        QRgb expected;
    };
    // Limited-range BT.601 values: luma runs from 16 to 235 and chroma is neutral at 128. Grey
    // works out as (126 - 16) * 255 / 219 = 128.
    const Colour colours[] = {
        {"black", 16, 128, 128, qRgb(0, 0, 0)},
        {"white", 235, 128, 128, qRgb(255, 255, 255)},
        {"grey", 126, 128, 128, qRgb(128, 128, 128)},
        {"red", 81, 90, 240, qRgb(255, 0, 0)},
        {"blue", 41, 240, 110, qRgb(0, 0, 255)},
    };
    for (const Colour &c : colours) {
        for (Format f : {Format::NV12, Format::I420, Format::YUYV}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(int(f)));
            // The odd size leaves the last column and row with an incomplete chroma block, which
            // the check at (6, 4) reads. One byte of slack makes the stride differ from the row
            // length, so code that assumes packed rows would drift.
            const QImage image = FrameImage::toImage(kit::frame(f, 7, 5, kit::flat(c.y), 1, c.u, c.v));
            ASSERT_EQ(image.size(), QSize(7, 5));
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            for (QPoint at : {QPoint(0, 0), QPoint(6, 4)}) {
                const QRgb p = image.pixel(at);
                EXPECT_NEAR(qRed(p), qRed(c.expected), 2);
                EXPECT_NEAR(qGreen(p), qGreen(c.expected), 2);
                EXPECT_NEAR(qBlue(p), qBlue(c.expected), 2);
            }
        }
    }
}

TEST(FrameImage, ScalesDownOnlyKeepingAspect)
{
    struct Row
    {
        int w, h, maxWidth;
        QSize size;
    };
    // A limit of 0 means no limit, and smaller pictures are not enlarged. For 3000x2 at 100 the
    // exact height would be 0.07, which is held at 1 so the image does not vanish.
    const Row rows[] = {
        {1920, 1080, 1024, {1024, 576}}, {1920, 1080, 800, {800, 450}}, {640, 480, 1024, {640, 480}},
        {640, 480, 640, {640, 480}},     {1920, 1080, 0, {1920, 1080}}, {3000, 2, 100, {100, 1}},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(FrameImage::scaledSize(r.w, r.h, r.maxWidth), r.size) << r.w << "x" << r.h << " @" << r.maxWidth;
    }
    for (Format f : {Format::NV12, Format::BGRA}) {
        // A ramp from 0 at the left edge to 255 at the right, so the last column of the reduced
        // image must still be nearly white.
        auto frame = kit::frame(f, 1920, 1080, [](int x, int) { return uint8_t(x * 255 / 1919); });
        const QImage small = FrameImage::toImage(frame, 1024);
        EXPECT_EQ(small.size(), QSize(1024, 576));
        EXPECT_NEAR(qGray(pixelOf(small, 1023, 300)), 255, 6);
        EXPECT_EQ(FrameImage::toImage(*frame, 1024).size(), QSize(1024, 576));
    }
}

TEST(FrameImage, LargeYuvFramesAreReducedWhileConverting)
{
    struct Row
    {
        Format format;
        int w, h, maxWidth;
        QSize size;
    };
    // Covers even ratios (1000 to 300), uneven ones (53 * 20 / 101 = 10.495 gives 10), a height
    // held at 1, and a hundredfold reduction.
    const Row rows[] = {
        {Format::NV12, 1000, 600, 300, {300, 180}},
        {Format::I420, 1000, 600, 300, {300, 180}},
        {Format::YUYV, 1000, 600, 300, {300, 180}},
        {Format::NV12, 101, 53, 20, {20, 10}},
        {Format::YUYV, 101, 53, 20, {20, 10}},
        {Format::I420, 101, 53, 33, {33, 17}},
        {Format::NV12, 3000, 2, 100, {100, 1}},
        {Format::YUYV, 400, 400, 4, {4, 4}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(int(r.format)) + " " + std::to_string(r.w));
        // Dark on the left, bright on the right, red throughout.
        auto frame = kit::frame(r.format, r.w, r.h, [&](int x, int) { return uint8_t(x < r.w / 2 ? 40 : 200); }, 1,
                                90, 240);
        const QImage image = FrameImage::toImage(frame, r.maxWidth);
        ASSERT_EQ(image.size(), r.size);
        // In the 400 to 4 row these are columns 1 and 2, directly on either side of the brightness
        // edge at x = 200, so a reduction that mixes the halves would show.
        const QRgb left = image.pixel(1, r.size.height() / 2);
        const QRgb right = image.pixel(r.size.width() - 2, r.size.height() / 2);
        EXPECT_LT(qGray(left), qGray(right));
        // With Y 200, U 90 and V 240 the red sum is about 393 and is cut to 255, while green comes
        // to about 138 and blue to 137. Without the cut, red would wrap around in its byte.
        EXPECT_EQ(qRed(right), 255);
        EXPECT_NEAR(qGreen(right), 138, 3);
        EXPECT_NEAR(qBlue(right), 137, 3);
    }
}

TEST(FrameImage, FullSizeBgraSharesTheFramePixels)
{
    auto frame = kit::bgra(1920, 1080, 10, 20, 30);
    const uint8_t *pixels = frame->plane(0);
    // Passing the shared pointer lets the image hold a share of the frame, as the end of this test
    // relies on.
    QImage image = FrameImage::toImage(FramePtr(frame));
    EXPECT_EQ(image.constBits(), pixels) << "wrapped, not copied";
    EXPECT_EQ(pixelOf(image, 5, 5), qRgb(30, 20, 10));

    QImage edited = image;
    edited.setPixel(0, 0, qRgb(1, 2, 3)); // detaches: the frame stays as it was
    // The first byte of a BGRA pixel is blue, which was filled with 10.
    EXPECT_EQ(frame->plane(0)[0], 10);
    EXPECT_EQ(edited.pixel(0, 0), qRgb(1, 2, 3));

    // After reset() only the image still owns the frame. The edited copy detached when it was
    // written to, so it has its own pixels and does not keep the frame alive once the image is
    // cleared.
    std::weak_ptr<const Frame> watch = frame;
    frame.reset();
    EXPECT_FALSE(watch.expired()) << "the image keeps its frame alive";
    image = QImage();
    EXPECT_TRUE(watch.expired());
}

TEST(NightVision, BrightensAndNeutralPassesThrough)
{
    QImage dark(8, 8, QImage::Format_RGB32);
    dark.fill(qRgb(20, 20, 20));
    for (NightParams p : {NightVision::still, NightVision::analysis, NightVision::display, NightVision::clip}) {
        SCOPED_TRACE(p.exposureEV);
        QImage boosted = dark;
        NightVision::apply(boosted, p);
        EXPECT_GT(qGray(boosted.pixel(3, 3)), 40) << "a dark scene becomes visibly brighter";
        EXPECT_EQ(NightVision::rendered(dark, p), boosted) << "in place and copying agree";
        EXPECT_EQ(qGray(dark.pixel(3, 3)), 20) << "the source of a copy is untouched";

        // Both ends of the range must stay put under each preset: black is not lifted to grey and
        // white is neither dimmed nor tinted.
        QImage extremes(2, 1, QImage::Format_RGB32);
        extremes.setPixel(0, 0, qRgb(0, 0, 0));
        extremes.setPixel(1, 0, qRgb(255, 255, 255));
        NightVision::apply(extremes, p);
        EXPECT_EQ(extremes.pixel(0, 0), qRgb(0, 0, 0));
        EXPECT_EQ(extremes.pixel(1, 0), qRgb(255, 255, 255));
    }

    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(qRgb(90, 30, 30));
    // The copy shares its pixels until someone writes. Equal contents alone would not reveal a
    // needless detach, hence the address comparison as well.
    QImage same = colour;
    NightVision::apply(same, NightParams{});
    EXPECT_EQ(same, colour);
    EXPECT_EQ(same.constBits(), colour.constBits()) << "neutral parameters do not even detach";

    const QImage display = NightVision::rendered(colour, NightVision::display);
    const QImage still = NightVision::rendered(colour, NightVision::still);
    EXPECT_GT(qGray(display.pixel(0, 0)), qGray(colour.pixel(0, 0)));
    // Chroma relative to brightness drops where saturation is reduced.
    auto relChroma = [](QRgb p) { return double(chroma(p)) / std::max({qRed(p), qGreen(p), qBlue(p)}); };
    EXPECT_LT(relChroma(display.pixel(0, 0)), relChroma(still.pixel(0, 0)) - 0.1);
}

TEST(NightVision, HandlesOtherFormatsAndAlpha)
{
    // Three bytes per pixel, with 15-byte rows padded to 16, so neither the pixel step nor the row
    // length matches the 32-bit formats.
    QImage rgb888(5, 3, QImage::Format_RGB888);
    rgb888.fill(qRgb(30, 30, 30));
    NightVision::apply(rgb888, NightVision::still);
    EXPECT_GT(qGray(rgb888.pixel(2, 1)), 60);

    QImage argb(5, 3, QImage::Format_ARGB32);
    argb.fill(qRgba(30, 30, 30, 100));
    NightVision::apply(argb, NightVision::display);
    // Only the colours may change; transparency passes through.
    EXPECT_EQ(qAlpha(argb.pixel(2, 1)), 100);
    EXPECT_TRUE(NightVision::rendered(QImage(), NightVision::still).isNull());
}

TEST(NightVision, WideAndPortablePassesAgree)
{
    // Every byte value in every channel, an odd width (a partial last step)
    // and rows that start at odd offsets inside a larger image.
    QImage all(259, 37, QImage::Format_ARGB32);
    // The factors 1, 7 and 13 are odd and a row is longer than 256, so every row takes red, green
    // and blue through all byte values.
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x)
            all.setPixel(x, y, qRgba((x + y) % 256, (x * 7 + y * 3) % 256, (x * 13 + 5 * y) % 256, (x * y) % 256));
    // At eight pixels a step, 257 leaves one pixel over and 250 leaves two.
    const QImage opaque = all.convertToFormat(QImage::Format_RGB32).copy(1, 1, 257, 35);
    const QImage narrow = all.copy(3, 0, 250, 37); // a step count that groups of steps do not divide
    for (NightParams p : {NightVision::still, NightVision::analysis, NightVision::display, NightVision::clip}) {
        for (const QImage &source : {all, opaque, narrow}) {
            // The portable result is the reference; the other passes must equal it exactly, both
            // copying and in place.
            NightVision::usePortablePass(true);
            const QImage portable = NightVision::rendered(source, p);
            NightVision::usePortablePass(false);
            const QImage wide = NightVision::rendered(source, p);
            QImage inPlace = source;
            NightVision::apply(inPlace, p);
            EXPECT_EQ(wide, portable);
            EXPECT_EQ(inPlace, portable);
            EXPECT_EQ(portable.format(), source.format());
            // The middle pass, forced even where a wider one exists.
            NightVision::usePass(NightVision::Pass::avx2);
            QImage middle = source;
            NightVision::apply(middle, p);
            EXPECT_EQ(NightVision::rendered(source, p), portable);
            EXPECT_EQ(middle, portable);
            NightVision::usePass(NightVision::Pass::widest);
        }
    }
    // The setting stays in force after the test ends, so a forced pass left here would carry over
    // into later tests in the same process.
    NightVision::usePortablePass(false);
}

TEST(NightVision, NeverWritesIntoAWrappedFrame)
{
    auto frame = kit::bgra(64, 32, 20, 20, 20);
    QImage image = FrameImage::toImage(FramePtr(frame));
    // At this point the image still points into the frame's buffer, so the boost has to detach
    // before its first write.
    NightVision::apply(image, NightVision::still);
    EXPECT_GT(qGray(image.pixel(0, 0)), 40);
    EXPECT_EQ(frame->plane(0)[0], 20);
}

TEST(Jpeg, RoundTripsAndRejectsGarbage)
{
    // The factors keep the channels in range: at most 95 * 2 = 190 for red and 63 * 3 = 189 for
    // green.
    QImage gradient(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            gradient.setPixel(x, y, qRgb(x * 2, y * 3, 128));
    const QByteArray bytes = Jpeg::encode(gradient, 90);
    ASSERT_FALSE(bytes.isEmpty());
    // Start-of-image marker, the first two bytes of every JPEG stream.
    EXPECT_TRUE(bytes.startsWith("\xff\xd8"));
    const FramePtr back = Jpeg::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), Format::BGRA);
    EXPECT_EQ(back->width(), 96);
    EXPECT_EQ(back->height(), 64);
    const QImage decoded = FrameImage::toImage(back);
    // JPEG stores no alpha, so the decoder has to fill the fourth byte itself.
    EXPECT_EQ(qAlpha(decoded.pixel(10, 10)), 255);
    EXPECT_NEAR(meanGrey(decoded), meanGrey(gradient), 2.0);
    // Red was 50 * 2 = 100 here; the tolerance allows for lossy compression.
    EXPECT_NEAR(qRed(decoded.pixel(50, 30)), 100, 6);

    // Other layouts encode too; a frame that is not BGRA does not.
    QImage grey(32, 16, QImage::Format_Grayscale8);
    grey.fill(90);
    EXPECT_FALSE(Jpeg::encode(grey, 80).isEmpty());
    EXPECT_FALSE(Jpeg::encode(gradient.convertToFormat(QImage::Format_RGB888), 80).isEmpty());
    EXPECT_FALSE(Jpeg::encode(*kit::bgra(40, 30, 1, 2, 3), 150).isEmpty()) << "quality is clamped";
    EXPECT_TRUE(Jpeg::encode(*kit::frame(Format::NV12, 40, 30, kit::flat(9)), 80).isEmpty());
    EXPECT_TRUE(Jpeg::encode(QImage(), 80).isEmpty());

    EXPECT_FALSE(Jpeg::decode(QByteArray()));
    EXPECT_FALSE(Jpeg::decode(QByteArray("not a jpeg at all")));
    EXPECT_FALSE(Jpeg::decode(nullptr, 10));
    // A stream cut mid-frame still gives a picture of the right size, or none.
    const FramePtr cut = Jpeg::decode(bytes.left(bytes.size() / 2));
    if (cut) {
        EXPECT_EQ(cut->width(), 96);
    }
    // Twenty bytes end before the tables and the picture data, so there is nothing to build an
    // image from.
    EXPECT_FALSE(Jpeg::decode(bytes.left(20)));
}

TEST(Jpeg, RefusesHugeDeclaredSize)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray bytes = Jpeg::encode(small, 80);
    // Rewrite the frame header (SOF0) to claim 60000 x 60000 pixels.
    const qsizetype sof = bytes.indexOf("\xff\xc0");
    // Stops the test if the marker is not found; the writes below would otherwise land at offsets
    // counted from -1.
    ASSERT_GT(sof, 0);
    // After the marker come two bytes of length and one of precision, so height starts at offset 5
    // and width at 7, high byte first. 0xEA60 is 60000; at four bytes a pixel, the claimed picture
    // would take 14.4 GB.
    for (int i : {5, 7}) {
        bytes[sof + i] = char(0xEA);
        bytes[sof + i + 1] = char(0x60);
    }
    EXPECT_FALSE(Jpeg::decode(bytes));
}

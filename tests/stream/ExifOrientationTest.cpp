#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/ExifOrientation.h"
#include "feeds/FeedPicture.h"
#include "feeds/FramePool.h"
#include "feeds/Jpeg.h"
#include "feeds/NetworkStream.h"
#include "feeds/StreamFramePath.h"
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A 64 x 48 picture, grey with a red 16 x 16 block in its top-left corner
// (block-aligned, so no turn trims anything).
QByteArray markedJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixelColor(x, y, QColor(230, 20, 20));
    return Jpeg::encode(image, 95);
}

QByteArray u16(uint16_t v, bool big)
{
    QByteArray b(2, 0);
    big ? qToBigEndian(v, b.data()) : qToLittleEndian(v, b.data());
    return b;
}
QByteArray u32(uint32_t v, bool big)
{
    QByteArray b(4, 0);
    big ? qToBigEndian(v, b.data()) : qToLittleEndian(v, b.data());
    return b;
}

struct Entry
{
    uint16_t tag = 0x0112;
    uint16_t type = 3;
    uint32_t count = 1;
    uint32_t value = 1;
};

// A TIFF block with one directory; `claimed` entries announced (the real
// number unless given).
QByteArray tiff(bool big, const QList<Entry> &entries, int claimed = -1, uint32_t directory = 8)
{
    QByteArray t = big ? QByteArray("MM") : QByteArray("II");
    t += u16(42, big) + u32(directory, big);
    t += u16(uint16_t(claimed < 0 ? entries.size() : claimed), big);
    for (const Entry &e : entries) {
        t += u16(e.tag, big) + u16(e.type, big) + u32(e.count, big);
        t += e.type == 3 ? u16(uint16_t(e.value), big) + QByteArray(2, 0) : u32(e.value, big);
    }
    return t + u32(0, big);
}

QByteArray segment(uint8_t marker, const QByteArray &payload)
{
    QByteArray s("\xff", 1);
    s += char(marker);
    return s + u16(uint16_t(payload.size() + 2), true) + payload;
}

// The JPEG with segments put in right after its start marker.
QByteArray withSegments(const QByteArray &jpeg, const QByteArray &segments)
{
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray exif(const QByteArray &tiffBlock) { return segment(0xE1, QByteArray("Exif\0\0", 6) + tiffBlock); }

// Where the red block ended up: which corner of the picture it sits in.
QString redCorner(const QImage &image)
{
    const int w = image.width(), h = image.height();
    const struct { const char *name; QPoint at; } corners[] = {
        {"top-left", {4, 4}}, {"top-right", {w - 5, 4}}, {"bottom-left", {4, h - 5}}, {"bottom-right", {w - 5, h - 5}}};
    QStringList red;
    for (const auto &c : corners)
        if (image.pixelColor(c.at).red() > 180 && image.pixelColor(c.at).green() < 80)
            red << c.name;
    return red.join(',');
}

} // namespace

TEST(ExifOrientation, ReadsTheTagAndNothingThatIsNotThere)
{
    const QByteArray jpeg = markedJpeg();
    const QByteArray xmp = segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    QByteArray truncatedLength = exif(tiff(false, {{.value = 6}}));
    truncatedLength[3] = char(0xF0); // claims more bytes than the file holds
    QByteArray badMagic = tiff(false, {{.value = 6}});
    badMagic[2] = 43;
    struct Row
    {
        const char *name;
        QByteArray bytes;
        int orientation;
    };
    const Row rows[] = {
        {"no metadata", jpeg, 1},
        {"little-endian 6", withSegments(jpeg, exif(tiff(false, {{.value = 6}}))), 6},
        {"big-endian 8", withSegments(jpeg, exif(tiff(true, {{.value = 8}}))), 8},
        {"after another tag", withSegments(jpeg, exif(tiff(true, {{.tag = 0x010F, .type = 2, .count = 4}, {.value = 3}}))), 3},
        {"as a long", withSegments(jpeg, exif(tiff(false, {{.type = 4, .value = 5}}))), 5},
        {"behind an XMP segment and fill bytes", withSegments(jpeg, xmp + "\xff" + exif(tiff(false, {{.value = 7}}))), 7},
        {"out of range", withSegments(jpeg, exif(tiff(false, {{.value = 9}}))), 1},
        {"zero", withSegments(jpeg, exif(tiff(false, {{.value = 0}}))), 1},
        {"two values", withSegments(jpeg, exif(tiff(false, {{.count = 2, .value = 6}}))), 1},
        {"a type without a number", withSegments(jpeg, exif(tiff(false, {{.type = 2, .value = 6}}))), 1},
        {"count claims more entries than exist", withSegments(jpeg, exif(tiff(false, {{.value = 6}}, 4000))), 6},
        {"count claims entries, none is the tag", withSegments(jpeg, exif(tiff(false, {{.tag = 1}}, 65535))), 1},
        {"directory past the end", withSegments(jpeg, exif(tiff(false, {{.value = 6}}, -1, 0xFFFFFFF0))), 1},
        {"directory at the last byte", withSegments(jpeg, exif(tiff(false, {{.value = 6}}, -1, 21))), 1},
        {"bad TIFF magic", withSegments(jpeg, exif(badMagic)), 1},
        {"not TIFF at all", withSegments(jpeg, exif("XXXXXXXXXXXX")), 1},
        {"segment longer than the file", withSegments(jpeg, truncatedLength).left(40), 1},
        {"only the start", jpeg.left(2), 1},
        {"not a JPEG", QByteArray("GIF89a") + exif(tiff(false, {{.value = 6}})), 1},
        {"empty", QByteArray(), 1},
        // Metadata after the image data is not the picture's.
        {"after the scan", jpeg.left(jpeg.size() - 2) + exif(tiff(false, {{.value = 6}})) + jpeg.right(2), 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ExifOrientation::read(r.bytes), r.orientation) << r.name;
}

// Every orientation turns the decoded picture upright, on its own and for
// whoever reads a feed's kept picture at full size or scaled.
TEST(ExifOrientation, EveryOrientationStandsUpright)
{
    const QByteArray jpeg = markedJpeg();
    struct Row
    {
        int orientation;
        QSize size;
        QString corner;
    };
    const Row rows[] = {
        {1, {64, 48}, "top-left"},    {2, {64, 48}, "top-right"},   {3, {64, 48}, "bottom-right"},
        {4, {64, 48}, "bottom-left"}, {5, {48, 64}, "top-left"},    {6, {48, 64}, "top-right"},
        {7, {48, 64}, "bottom-right"}, {8, {48, 64}, "bottom-left"},
    };
    const auto image = [](const FramePtr &f) {
        return f ? QImage(f->plane(0), f->width(), f->height(), f->stride(0), QImage::Format_RGB32).copy() : QImage();
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.orientation);
        const QByteArray tagged = withSegments(jpeg, exif(tiff(r.orientation % 2, {{.value = uint32_t(r.orientation)}})));
        ASSERT_EQ(ExifOrientation::read(tagged), r.orientation);
        EXPECT_EQ(ExifOrientation::turned(QSize(64, 48), r.orientation), r.size);
        const QImage turned =
            image(ExifOrientation::upright(Jpeg::decode(tagged), r.orientation, *FramePool::create(1)));
        EXPECT_EQ(turned.size(), r.size);
        EXPECT_EQ(redCorner(turned), r.corner);
        const FeedPicture kept({}, tagged, {});
        EXPECT_EQ(kept.fullSize(), r.size);
        EXPECT_EQ(image(kept.full()), turned) << "full size";
        const QImage half = image(kept.atLeast(r.size.width() / 2));
        EXPECT_EQ(half.size(), r.size / 2) << "scaled";
        EXPECT_EQ(redCorner(half), r.corner) << "scaled";
    }
    const FramePtr plain = Jpeg::decode(jpeg);
    EXPECT_EQ(ExifOrientation::upright(plain, 1, *FramePool::create(1)), plain) << "upright already: the same frame";
}

namespace {
// A frame whose every pixel holds its own index, so that any pixel out of
// place shows.
std::shared_ptr<Frame> numbered(FramePool &pool, int width, int height)
{
    std::shared_ptr<Frame> frame = pool.take(width, height);
    auto *p = reinterpret_cast<uint32_t *>(frame->mutablePlane(0));
    for (uint32_t i = 0; i < uint32_t(width) * uint32_t(height); ++i)
        p[i] = i;
    return frame;
}

QByteArray pixels(const FramePtr &f)
{
    QByteArray out;
    for (int y = 0; y < f->height(); ++y)
        out.append(reinterpret_cast<const char *>(f->plane(0)) + qsizetype(y) * f->stride(0), qsizetype(f->width()) * 4);
    return out;
}
} // namespace

// A decoded picture nothing else holds is turned in its own memory: no
// second picture is taken, and every pixel lands where a turned copy puts
// it, whatever the sides (rows in bands of 16, 8, 4, 2 or 1; a single row or
// column; a square).
TEST(ExifOrientation, APictureNothingElseHoldsIsTurnedInItsOwnMemory)
{
    const QSize sizes[] = {{64, 48}, {48, 64}, {37, 23}, {100, 20}, {19, 36}, {30, 30}, {1, 9}, {9, 1}, {1, 1}, {257, 130}};
    for (const QSize size : sizes)
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE(QStringLiteral("%1 x %2, orientation %3").arg(size.width()).arg(size.height()).arg(orientation).toStdString());
            const std::shared_ptr<FramePool> pool = FramePool::create(1);
            const FramePtr held = numbered(*pool, size.width(), size.height());
            const FramePtr copy = ExifOrientation::upright(held, orientation, *FramePool::create(1));
            ASSERT_TRUE(copy);
            ASSERT_NE(copy->plane(0), held->plane(0)) << "held elsewhere: turned into a copy";
            FramePtr alone = numbered(*pool, size.width(), size.height());
            const uint8_t *memory = alone->plane(0);
            const uint64_t taken = pool->allocations();
            const FramePtr turned = ExifOrientation::upright(std::move(alone), orientation, *pool);
            ASSERT_TRUE(turned);
            EXPECT_EQ(turned->plane(0), memory);
            EXPECT_EQ(pool->allocations(), taken);
            EXPECT_EQ(QSize(turned->width(), turned->height()), QSize(copy->width(), copy->height()));
            EXPECT_EQ(turned->stride(0), turned->width() * 4);
            EXPECT_TRUE(pixels(turned) == pixels(copy));
        }
}

// A phone streaming portrait pictures stored sideways (orientation 6, and 8
// for the other hand) is shown standing up.
class ExifFeed : public TestEnv
{
};

TEST_F(ExifFeed, ANetworkFeedShowsPhonePicturesUpright)
{
    for (int orientation : {6, 8}) {
        SCOPED_TRACE(orientation);
        const QByteArray tagged = withSegments(markedJpeg(), exif(tiff(false, {{.value = uint32_t(orientation)}})));
        LoopbackServer server([&](const LoopbackServer::Request &r, QTcpSocket *s) {
            if (r.target == "/h264") {
                LoopbackServer::head(s, "404 Not Found", "text/plain");
                s->disconnectFromHost();
                return;
            }
            LoopbackServer::head(s, "200 OK", "multipart/x-mixed-replace; boundary=frame");
            for (int i = 0; i < 3; ++i)
                s->write(StreamKit::mjpegPart(tagged));
            s->flush();
        });
        CameraFeed feed(QUrl(server.url("/video")), QStringLiteral("Phone"), 0, &clock);
        feed.networkStream()->setTiming(&delay, 10.0);
        feed.start();
        ASSERT_TRUE(waitUntil([&] { return !feed.displayImage().isNull(); }));
        const QImage shown = feed.displayImage();
        EXPECT_EQ(shown.size(), QSize(48, 64));
        EXPECT_EQ(redCorner(shown), orientation == 6 ? "top-right" : "bottom-left");
        feed.stop();
    }
}

// A phone streaming sideways reuses its buffers picture after picture, as
// an upright camera does: the pictures decoded as stored, before their
// turn, do not push the feed's own sizes out of its pool.
TEST_F(ExifFeed, ASidewaysStreamAllocatesNothingOnceRunning)
{
    for (const int orientation : {1, 6}) {
        SCOPED_TRACE(orientation);
        const QByteArray jpeg = withSegments(StreamKit::jpeg(1280, 720, 3),
                                             exif(tiff(false, {{.value = uint32_t(orientation)}})));
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Phone"), 0, &clock);
        StreamFramePath path(&feed);
        for (int i = 0; i < 10; ++i)
            path.consume(jpeg);
        const uint64_t warm = feed.framePool()->allocations();
        for (int i = 0; i < 50; ++i)
            path.consume(jpeg);
        EXPECT_EQ(path.shownCount(), 60u);
        EXPECT_EQ(feed.framePool()->allocations(), warm) << "every fifth picture is measured at its own size";
    }
}

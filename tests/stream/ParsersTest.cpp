#include "HostileJpeg.h"
#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/FeedPicture.h"
#include "feeds/H264RecordParser.h"
#include "feeds/MjpegReassembler.h"
#include "feeds/NetworkStream.h"
#include "feeds/StreamFramePath.h"
#include "feeds/StreamJpegDecoder.h"
#include "feeds/UrlText.h"
#include <QSize>
#include <QtEndian>
#include <limits>
#include <turbojpeg.h>
#include <gtest/gtest.h>

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// A fake "JPEG": a frame and a scan header, then coded data that holds no marker.
QByteArray img(char fill, int size = 10)
{
    return hex("ffd8ffc0000b080001000101011100ffda0008010100003f00") + QByteArray(size, fill) + hex("ffd9");
}

struct ChunkCase
{
    const char *name;
    QList<QByteArray> chunks;
    QList<QByteArray> shown; // what each push returns
};
} // namespace

TEST(MjpegReassembler, FindsImagesByMarkersAcrossChunks)
{
    const QByteArray a = img('a'), b = img('b'), c = img('c');
    const QByteArray stuffed = img('s').chopped(2) + hex("ff00ffd0ffffd9");
    const QByteArray inComment = a.left(2) + hex("fffe0006ffd9ffd9") + a.mid(2);
    const QList<ChunkCase> cases = {
        {"three whole images in one chunk show only the last", {a + b + c}, {c}},
        {"split image shows when its second half arrives", {"junk" + a.left(7), a.mid(7)}, {{}, a}},
        {"FF D8 FF D9 is not an image", {hex("ffd8ffd9")}, {{}}},
        {"an end marker before any scan is not an image's", {hex("ffd8ff01ffd9") + a}, {a}},
        {"end marker split between chunks", {a.left(a.size() - 1), a.right(1)}, {{}, a}},
        {"start marker split between chunks", {"xx" + a.left(2), a.mid(2)}, {{}, a}},
        {"stuffed, restart and doubled FF bytes in the coded data", {stuffed}, {stuffed}},
        {"a doubled FF before the start marker", {hex("ffff") + a}, {a}},
        {"an end marker inside a comment is not the image's", {inComment.left(20), inComment.mid(20)}, {{}, inComment}},
        {"multipart headers between images are skipped",
         {StreamKit::mjpegPart(a) + StreamKit::mjpegPart(b).left(40), StreamKit::mjpegPart(b).mid(40)},
         {a, b}},
    };
    for (const ChunkCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        MjpegReassembler r;
        for (qsizetype i = 0; i < tc.chunks.size(); ++i)
            EXPECT_EQ(r.push(tc.chunks[i]).toHex(), tc.shown[i].toHex()) << "chunk " << i;
    }
}

TEST(MjpegReassembler, ByteByByteGivesEveryImage)
{
    const QByteArray stream = StreamKit::mjpegPart(img('a', 300)) + StreamKit::mjpegPart(img('b', 5));
    MjpegReassembler r;
    QList<QByteArray> got;
    for (char ch : stream)
        if (QByteArray out = r.push(QByteArrayView(&ch, 1)); !out.isEmpty())
            got << out;
    EXPECT_EQ(got, (QList<QByteArray>{img('a', 300), img('b', 5)}));
}

namespace {
// Every picture the reassembler gives for `stream` pushed `step` bytes at a time.
QList<QByteArray> cut(const QByteArray &stream, qsizetype step, MjpegReassembler &r)
{
    QList<QByteArray> got;
    for (qsizetype i = 0; i < stream.size(); i += step)
        if (QByteArray out = r.push(QByteArrayView(stream).sliced(i, std::min(step, stream.size() - i)));
            !out.isEmpty())
            got << out;
    return got;
}

QList<QByteArray> cut(const QByteArray &stream, qsizetype step)
{
    MjpegReassembler r;
    return cut(stream, step, r);
}

QByteArray withApp0Length(QByteArray jpeg, int length)
{
    // libturbojpeg writes its JFIF block right after the start marker.
    jpeg[4] = char(length >> 8);
    jpeg[5] = char(length & 0xFF);
    return jpeg;
}
} // namespace

// A picture's end is its own end marker, not one inside a segment: pictures
// carrying an EXIF thumbnail (upright or asking for a quarter turn) or a
// Photoshop one come out whole, however the stream is split.
TEST(MjpegReassembler, PicturesWithThumbnailsComeOutWholeHoweverTheStreamIsSplit)
{
    const QByteArray photo = StreamKit::jpeg(320, 240, 1);
    const QList<QByteArray> pictures = {
        HostileJpeg::withExifThumbnail(photo), HostileJpeg::withExifThumbnail(StreamKit::jpeg(320, 240, 2), 6),
        HostileJpeg::withPhotoshopThumbnail(photo), StreamKit::jpeg(320, 240, 3, 80, TJSAMP_420, true)};
    QByteArray stream;
    qsizetype smallest = std::numeric_limits<qsizetype>::max();
    for (const QByteArray &p : pictures) {
        stream += StreamKit::mjpegPart(p);
        smallest = std::min(smallest, p.size());
    }
    for (qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(509), smallest / 2}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(cut(stream, step), pictures);
    }
    // Cut at random places: each push completes at most one picture.
    uint32_t random = 12345;
    for (int round = 0; round < 20; ++round) {
        MjpegReassembler r;
        QList<QByteArray> got;
        for (qsizetype i = 0; i < stream.size();) {
            random = random * 1664525u + 1013904223u;
            const qsizetype n = std::min<qsizetype>(1 + (random >> 8) % 2000, stream.size() - i);
            if (QByteArray out = r.push(QByteArrayView(stream).sliced(i, n)); !out.isEmpty())
                got << out;
            i += n;
        }
        EXPECT_EQ(got, pictures) << "round " << round;
    }
}

// A picture cut short, wherever, gives way to the whole one after it; and
// a segment length that runs into the next pictures does not take them.
TEST(MjpegReassembler, ABrokenPictureGivesWayToTheNextOnes)
{
    // Each longer than the EXIF block: a picture inside a cut segment's
    // length comes out once the length has run out.
    const QByteArray whole = StreamKit::jpeg(640, 480, 4);
    const QByteArray exif = HostileJpeg::withExifThumbnail(StreamKit::jpeg(640, 480, 5));
    struct Case
    {
        const char *name;
        QByteArray broken;
    };
    const Case cases[] = {
        {"cut in its coded data", whole.left(whole.size() * 2 / 3)},
        {"cut in its quantisation table", whole.left(40)},
        {"cut inside its EXIF block, before the thumbnail", exif.left(60)},
        {"cut inside its EXIF thumbnail", exif.left(400)},
        {"cut in its coded data after the EXIF block", exif.left(exif.size() - 100)},
        {"an APP0 length running into the next picture", withApp0Length(whole, 3000)},
        {"more markers than any encoder writes", HostileJpeg::commentFlood(3000)},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        for (const QByteArray &next : {whole, exif}) {
            EXPECT_EQ(cut(tc.broken + next, tc.broken.size() + next.size()), QList<QByteArray>{next}) << "at once";
            MjpegReassembler r;
            EXPECT_EQ(r.push(tc.broken), QByteArray());
            EXPECT_EQ(r.push(next), next) << "in turn";
            EXPECT_EQ(r.push(whole), whole) << "and after it";
        }
    }
    // Its longest length: the pictures inside it come out once it is
    // passed (the newest of them), each one after it as it arrives.
    QList<QByteArray> next;
    for (int seed = 10; next.size() < 12; ++seed)
        next << StreamKit::jpeg(320, 240, seed);
    MjpegReassembler r;
    r.push(withApp0Length(whole, 0xFFFF));
    qsizetype sent = whole.size();
    for (const QByteArray &p : next) {
        const QByteArray out = r.push(p);
        sent += p.size();
        if (sent - p.size() > 6 + 0xFFFF)
            EXPECT_EQ(out, p);
        else
            EXPECT_TRUE(out.isEmpty() || next.contains(out));
    }
}

namespace {
QSize sizeOf(const QByteArray &jpeg)
{
    const std::optional<JpegBudget::Header> header = StreamJpegDecoder().readHeader(jpeg);
    return header ? header->size : QSize();
}
} // namespace

// Segments each holding a start marker made the walk go back over them
// after every drop: thousands of looks per byte. However they are read,
// every byte is looked at a few times, and the camera's picture after them
// still comes out.
TEST(MjpegReassembler, HostileSegmentChainsCostAFewLooksPerByte)
{
    constexpr qsizetype bytes = 256 * 1024;
    const QByteArray picture = StreamKit::jpeg(320, 240, 7);
    const HostileJpeg::Named chains[] = {
        {"comments holding start markers", HostileJpeg::startMarkerChain(bytes)},
        {"APP1 segments holding start markers", HostileJpeg::startMarkerChain(bytes, 0xE1)},
        {"comments holding start markers, 100 fill bytes after each",
         HostileJpeg::startMarkerChain(bytes, 0xFE, 100)},
        {"comments running past the start markers after them", HostileJpeg::overrunningComments(bytes)},
        {"Photoshop blocks each listing 1480 thumbnails", HostileJpeg::thumbnailResourceFlood(bytes)},
    };
    for (const auto &[what, chain] : chains) {
        SCOPED_TRACE(what);
        const QByteArray stream = chain + StreamKit::mjpegPart(picture);
        for (const qsizetype read : {qsizetype(1460), qsizetype(65536), stream.size()}) {
            SCOPED_TRACE(read);
            MjpegReassembler r;
            EXPECT_EQ(cut(stream, read, r), QList<QByteArray>{picture});
            EXPECT_LE(r.visits(), 4 * stream.size());
        }
    }
}

// Streams the walk stepped through two or three bytes at a time, each call
// costing some 20 times a byte the search passes: whatever the reads, the
// calls stay near the camera stream's (a call per read and per picture),
// and the camera's picture after them still comes out.
TEST(MjpegReassembler, SteppingShapesCostACallPerReadAndPicture)
{
    constexpr qsizetype bytes = 256 * 1024;
    const QByteArray picture = StreamKit::jpeg(320, 240, 7);
    QList<HostileJpeg::Named> shapes = HostileJpeg::steppingShapes(bytes);
    QByteArray camera;
    while (camera.size() < bytes)
        camera += StreamKit::mjpegPart(StreamKit::jpeg(640, 480, int(camera.size() % 7)));
    shapes.prepend({"a camera's stream", camera});
    for (const auto &[what, shape] : std::as_const(shapes)) {
        SCOPED_TRACE(what);
        const QByteArray stream = shape + StreamKit::mjpegPart(picture);
        for (const qsizetype read : {qsizetype(1460), qsizetype(65536), stream.size()}) {
            SCOPED_TRACE(read);
            MjpegReassembler r;
            const QList<QByteArray> got = cut(stream, read, r);
            ASSERT_FALSE(got.isEmpty());
            EXPECT_EQ(got.last(), picture);
            const qint64 reads = (stream.size() + read - 1) / read;
            EXPECT_LE(r.steps(), reads + stream.size() / 16);
            EXPECT_LE(r.visits(), 4 * stream.size());
        }
    }
}

// A picture whose EXIF block is followed by a few stray bytes reads whole
// (the decoder warns and skips them): it is cut whole, however the stream
// is split, and its thumbnail is not taken for it.
TEST(MjpegReassembler, StrayBytesAfterAThumbnailsBlockKeepThePictureWhole)
{
    const QByteArray picture = HostileJpeg::withStrayAfterExif(
        HostileJpeg::flat(1920, 1080, {.progressive = true}), QByteArray(4, '\0'));
    const FramePtr decoded = StreamJpegDecoder().decode(picture);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(QSize(decoded->width(), decoded->height()), QSize(1920, 1080));
    const QByteArray stream = StreamKit::mjpegPart(picture) + StreamKit::mjpegPart(picture);
    for (qsizetype step : {1, 2, 3, 7, 509}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(cut(stream, step), (QList<QByteArray>{picture, picture}));
    }
}

// A picture broken after its EXIF block gives no picture of its thumbnail,
// and the whole picture after it comes out, however the stream is split.
TEST(MjpegReassembler, ABrokenPicturesThumbnailIsNeverShown)
{
    const QByteArray broken =
        HostileJpeg::withTablesMarker(HostileJpeg::withExifThumbnail(StreamKit::jpeg(640, 480, 3)), 0x02);
    const QByteArray whole = StreamKit::jpeg(320, 240, 4);
    struct Case
    {
        const char *name;
        QByteArray stream;
        QList<QByteArray> shown;
    };
    const Case cases[] = {
        {"alone", StreamKit::mjpegPart(broken), {}},
        {"followed by a whole picture", StreamKit::mjpegPart(broken) + StreamKit::mjpegPart(whole), {whole}},
    };
    for (const Case &tc : cases)
        for (qsizetype step : {qsizetype(1), qsizetype(7), qsizetype(509), qsizetype(65536)}) {
            SCOPED_TRACE(tc.name);
            SCOPED_TRACE(step);
            EXPECT_EQ(cut(tc.stream, step), tc.shown);
        }
}

// A picture cut short inside its EXIF block, whose length then runs into
// the whole picture after it: that one comes out wherever the stream is
// split in two.
TEST(MjpegReassembler, APictureCutInsideItsExifBlockGivesWayAtEverySplit)
{
    // Longer than the EXIF block, as a camera's picture is.
    const QByteArray exif = HostileJpeg::withExifThumbnail(StreamKit::jpeg(640, 480, 5));
    const QByteArray whole = StreamKit::jpeg(640, 480, 6);
    for (const qsizetype cutAt : {qsizetype(60), qsizetype(400)}) {
        SCOPED_TRACE(cutAt);
        const QByteArray stream = exif.left(cutAt) + whole;
        int wrong = 0;
        for (qsizetype split = 1; split < stream.size(); ++split) {
            MjpegReassembler r;
            QList<QByteArray> got;
            for (const QByteArrayView part : {QByteArrayView(stream).first(split), QByteArrayView(stream).sliced(split)})
                if (QByteArray out = r.push(part); !out.isEmpty())
                    got << out;
            wrong += got != QList<QByteArray>{whole};
        }
        EXPECT_EQ(wrong, 0);
    }
}

namespace {
struct Break
{
    QString name;
    QByteArray picture;
    bool whole = false; // every byte of it there
};

// A picture carrying a thumbnail in `carrier` right after its start, broken
// after the block in each way a camera or a network breaks it.
QList<Break> brokenAfterThumbnail(const QByteArray &picture, HostileJpeg::Carrier carrier)
{
    const QByteArray blocks = HostileJpeg::thumbnailBlocks(carrier);
    const qsizetype after = 2 + blocks.size();
    const QByteArray whole = picture.left(2) + blocks + picture.mid(2);
    const auto stray = [&](int n) { return whole.left(after) + QByteArray(n, '\0') + whole.mid(after); };
    QList<Break> out = {{"cut right after the block", whole.left(after)}};
    for (const int n : {17, 32, 100})
        out.append({QString("%1 stray bytes after the block").arg(n), stray(n), true});
    for (const int by : {-10, -300, 17, 32, 100}) {
        QByteArray b = whole;
        const qsizetype lengthAt = 2 + HostileJpeg::thumbnailBlockAt(carrier) + 2;
        qToBigEndian<quint16>(quint16(qFromBigEndian<quint16>(b.constData() + lengthAt) + by), b.data() + lengthAt);
        out.append({QString("the block's length off by %1").arg(by), b});
    }
    for (const int n : {4, 16, 17, 32, 100}) {
        const QByteArray s = stray(n);
        out.append({QString("%1 stray bytes, then a cut inside the scan").arg(n), s.left(s.size() * 2 / 3)});
    }
    return out;
}
} // namespace

// A thumbnail is never the camera's picture, whatever breaks after its
// block and whatever carries it: the next picture comes out, and so does
// the broken one when it still reads whole, in raw and multipart streams,
// however the stream is read.
TEST(MjpegReassembler, AThumbnailIsNeverThePictureWhateverBreaksAfterItsBlock)
{
    const QByteArray primary = StreamKit::jpeg(640, 480, 5);
    const QByteArray next = StreamKit::jpeg(640, 480, 6);
    ASSERT_EQ(sizeOf(HostileJpeg::thumbnail()), QSize(160, 120));
    const std::pair<const char *, HostileJpeg::Carrier> carriers[] = {
        {"APP1 EXIF", HostileJpeg::Carrier::exif},
        {"APP13 image resource", HostileJpeg::Carrier::photoshop},
        {"APP2 FlashPix", HostileJpeg::Carrier::flashPix},
        {"APP0 JFXX", HostileJpeg::Carrier::jfxx},
    };
    for (const auto &[carrierName, carrier] : carriers) {
        SCOPED_TRACE(carrierName);
        for (const Break &b : brokenAfterThumbnail(primary, carrier)) {
            SCOPED_TRACE(b.name.toStdString());
            // libjpeg skips the stray bytes with a warning.
            if (b.whole) {
                const FramePtr decoded = StreamJpegDecoder().decode(b.picture);
                ASSERT_TRUE(decoded);
                EXPECT_EQ(QSize(decoded->width(), decoded->height()), QSize(640, 480));
            }
            for (const bool multipart : {false, true}) {
                SCOPED_TRACE(multipart ? "multipart" : "raw");
                const QByteArray broken = multipart ? StreamKit::mjpegPart(b.picture) : b.picture;
                const QByteArray after = multipart ? StreamKit::mjpegPart(next) : next;
                for (const qsizetype read : {qsizetype(1), qsizetype(1460), qsizetype(65536)}) {
                    SCOPED_TRACE(read);
                    // Each picture's bytes in reads of their own: a read
                    // completing two pictures shows only the later one.
                    MjpegReassembler r;
                    const QList<QByteArray> got = cut(broken, read, r) + cut(after, read, r);
                    ASSERT_FALSE(got.isEmpty());
                    EXPECT_EQ(got.last(), next);
                    if (b.whole) {
                        EXPECT_TRUE(got.contains(b.picture));
                    }
                    for (const QByteArray &p : got) {
                        EXPECT_TRUE(p == b.picture || p == next);
                        EXPECT_NE(sizeOf(p), QSize(160, 120));
                    }
                }
            }
        }
    }
}

namespace {
// An APP1 block of `length` claimed bytes holding an EXIF header whose
// second IFD points nowhere, then `carried` (as a maker's preview lies),
// then zeros up to the length; `body` of them kept, all when -1.
QByteArray exifCarrying(const QByteArray &carried, int length, qsizetype body = -1)
{
    QByteArray block = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + QByteArray("Exif\0\0", 6)
        + QByteArray("MM\x00\x2A\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00", 14) + QByteArray(10, '\0') + carried;
    block += QByteArray(std::max<qsizetype>(0, 2 + length - block.size()), '\0');
    return body < 0 ? block : block.left(4 + body);
}
} // namespace

// A preview no pointer names, inside an EXIF block after which the camera's
// picture goes on past stray bytes (or is cut): once a camera picture has
// been seen, one smaller than it ending inside the block is the block's.
TEST(MjpegReassembler, APreviewNoPointerNamesIsNeverThePictureOnceTheCamerasSizeIsKnown)
{
    const QByteArray seen = StreamKit::jpeg(640, 480, 4);
    const QByteArray primary = StreamKit::jpeg(640, 480, 5);
    const QByteArray next = StreamKit::jpeg(640, 480, 6);
    const QByteArray preview = HostileJpeg::thumbnail();
    const QByteArray block = exifCarrying(preview, 30 + int(preview.size()) + 8);
    const auto with = [&](const QByteArray &after) { return primary.left(2) + block + after + primary.mid(2); };
    const std::pair<const char *, QByteArray> breaks[] = {
        {"cut right after the block", primary.left(2) + block},
        {"17 stray bytes", with(QByteArray(17, '\x11'))},
        {"32 stray bytes", with(QByteArray(32, '\x11'))},
        {"100 stray bytes", with(QByteArray(100, '\0'))},
    };
    for (const auto &[name, picture] : breaks) {
        SCOPED_TRACE(name);
        const bool whole = picture.size() > primary.size();
        for (const bool multipart : {false, true}) {
            SCOPED_TRACE(multipart ? "multipart" : "raw");
            const auto part = [&](const QByteArray &p) { return multipart ? StreamKit::mjpegPart(p) : p; };
            for (const qsizetype read : {qsizetype(1), qsizetype(1460), qsizetype(65536)}) {
                SCOPED_TRACE(read);
                MjpegReassembler r;
                QList<QByteArray> got;
                for (const QByteArray &p : {seen, picture, next})
                    got += cut(part(p), read, r);
                ASSERT_FALSE(got.isEmpty());
                EXPECT_EQ(got.last(), next);
                EXPECT_EQ(got.contains(picture), whole);
                EXPECT_FALSE(got.contains(preview));
            }
        }
    }
}

// The rule above gives way to the camera's own: a picture of the camera's
// size lying whole inside the length of a block cut short is the next one.
TEST(MjpegReassembler, ACameraPictureWholeInsideACutBlocksLengthStillComesOut)
{
    const QByteArray seen = StreamKit::jpeg(640, 480, 4);
    QList<QByteArray> after;
    for (int seed = 5; seed < 9; ++seed)
        after << StreamKit::jpeg(640, 480, seed);
    // Cut 40 bytes into a block claiming more than the next picture.
    const QByteArray cutShort = QByteArray("\xFF\xD8", 2) + exifCarrying({}, int(after[0].size()) + 500, 40);
    // Reads short of the next picture: one completing two shows the later.
    for (const qsizetype read : {qsizetype(1), qsizetype(1460), qsizetype(4096)}) {
        SCOPED_TRACE(read);
        MjpegReassembler r;
        QList<QByteArray> got;
        for (const QByteArray &p : QList<QByteArray>{seen, cutShort} + after)
            got += cut(p, read, r);
        EXPECT_EQ(got, QList<QByteArray>{seen} + after);
    }
}

// A picture cut right after its JFIF block's length, whose 14 bytes then
// end inside the next picture's JFXX block, just where its thumbnail's
// first block starts; or cut inside that length, which then holds the next
// picture's start marker: the next picture comes out, never its thumbnail
// read as the cut one's or taken for a picture after a cut.
TEST(MjpegReassembler, ALengthEndingInsideTheNextPicturesBlockGivesWayToIt)
{
    const QByteArray cutPicture = StreamKit::jpeg(640, 480, 9);
    const QByteArray whole = StreamKit::jpeg(640, 480, 10);
    const std::tuple<const char *, QByteArray, HostileJpeg::Carrier> cases[] = {
        {"after the length, before a JFXX thumbnail", cutPicture.left(6), HostileJpeg::Carrier::jfxx},
        {"inside the length, before an EXIF thumbnail", cutPicture.left(5), HostileJpeg::Carrier::exif},
    };
    for (const auto &[what, broken, carrier] : cases) {
        SCOPED_TRACE(what);
        const QByteArray next = whole.left(2) + HostileJpeg::thumbnailBlocks(carrier) + whole.mid(2);
        for (const qsizetype read : {qsizetype(1), qsizetype(1460), broken.size() + next.size()}) {
            SCOPED_TRACE(read);
            EXPECT_EQ(cut(broken + next, read), QList<QByteArray>{next});
        }
    }
}

namespace {
class StreamFramePathThumbnails : public TestEnv
{
};
} // namespace

// Through the feed's own frame path, a camera whose every third picture is
// cut right after its thumbnail's block: the feed never holds the
// thumbnail, and every whole picture is shown.
TEST_F(StreamFramePathThumbnails, APictureCutAfterItsThumbnailIsNeverShown)
{
    const QByteArray good = StreamKit::jpeg(640, 480, 8);
    for (const HostileJpeg::Carrier carrier : {HostileJpeg::Carrier::exif, HostileJpeg::Carrier::photoshop,
                                               HostileJpeg::Carrier::flashPix, HostileJpeg::Carrier::jfxx}) {
        SCOPED_TRACE(int(carrier));
        const QByteArray cutAfter = good.left(2) + HostileJpeg::thumbnailBlocks(carrier);
        CameraFeed feed(QUrl("http://127.0.0.1:9/video"), QStringLiteral("Porch cam"), 0, &clock);
        StreamFramePath path(&feed);
        int goodSent = 0;
        for (int i = 1; i <= 12; ++i) {
            const QByteArray part = StreamKit::mjpegPart(i % 3 == 0 ? cutAfter : good);
            goodSent += i % 3 != 0;
            for (qsizetype at = 0; at < part.size(); at += 1460) {
                path.consume(QByteArrayView(part).sliced(at, std::min<qsizetype>(1460, part.size() - at)));
                const QSize kept = feed.newestPicture().fullSize();
                EXPECT_TRUE(kept.isEmpty() || kept == QSize(640, 480)) << "picture " << i;
            }
        }
        EXPECT_EQ(path.shownCount(), quint64(goodSent));
    }
}

// A phone's file streamed as it was saved: a 4000 x 3000 picture whose MPF
// index lists a 1920 x 1080 one after its end. The main picture is the
// camera's picture every time, whatever the reads.
TEST(MjpegReassembler, APhoneFilesSecondaryPictureIsNotShown)
{
    const QByteArray main = HostileJpeg::flat(4000, 3000, {.progressive = true});
    const QByteArray secondary = HostileJpeg::flat(1920, 1080);
    const QByteArray file = HostileJpeg::withMpfSecondary(main, secondary);
    const QByteArray shownMain = file.chopped(secondary.size());
    ASSERT_EQ(sizeOf(shownMain), QSize(4000, 3000));
    const QByteArray part = StreamKit::mjpegPart(file);
    const QByteArray stream = part.repeated(3);
    EXPECT_EQ(cut(stream, 65536), QList<QByteArray>(3, shownMain)) << "64 KB reads";
    EXPECT_EQ(cut(stream, part.size()), QList<QByteArray>(3, shownMain)) << "whole-file reads";
}

// An MPF index hides only the pictures it lists that follow the main one
// back to back, each where and as large as it says: entries left pointing
// past a picture whose secondary was stripped hide none of the camera's
// pictures after it, and an index of many entries hides every one.
TEST(MjpegReassembler, AnMpfIndexHidesOnlyItsOwnPicturesThatFollow)
{
    QList<QByteArray> stripped;
    for (int seed = 20; seed < 26; ++seed) {
        const QByteArray main = StreamKit::jpeg(640, 480, seed);
        const QByteArray secondary = HostileJpeg::flat(320, 240);
        stripped << HostileJpeg::withMpfSecondary(main, secondary).chopped(secondary.size());
    }
    QList<QByteArray> many;
    for (int i = 0; i < 20; ++i)
        many << HostileJpeg::flat(64 + 8 * i, 48);
    const QByteArray index = HostileJpeg::withMpfSecondaries(StreamKit::jpeg(640, 480, 30), many);
    qsizetype manyBytes = 0;
    for (const QByteArray &m : many)
        manyBytes += m.size();
    const QByteArray next = StreamKit::jpeg(640, 480, 31);
    struct Case
    {
        const char *name;
        QList<QByteArray> parts;
        QList<QByteArray> shown;
    };
    const Case cases[] = {
        {"pictures that kept an index of a stripped secondary", stripped, stripped},
        {"an index of 20 secondaries, then the camera's next picture", {index, next},
         {index.chopped(manyBytes), next}},
    };
    for (const Case &tc : cases)
        for (const bool multipart : {false, true}) {
            SCOPED_TRACE(tc.name);
            SCOPED_TRACE(multipart ? "multipart" : "raw");
            // 0: each picture's part read at once.
            for (const qsizetype read : {qsizetype(1460), qsizetype(65536), qsizetype(0)}) {
                SCOPED_TRACE(read);
                QList<QByteArray> got;
                MjpegReassembler r;
                for (const QByteArray &p : tc.parts) {
                    const QByteArray part = multipart ? StreamKit::mjpegPart(p) : p;
                    got += cut(part, read ? read : part.size(), r);
                }
                EXPECT_EQ(got, tc.shown);
            }
        }
}

TEST(MjpegReassembler, MemoryStaysBoundedWhateverThePeerSends)
{
    const QByteArray chunk(64 * 1024, 'g');
    {
        SCOPED_TRACE("endless bytes without a start marker");
        MjpegReassembler r;
        qsizetype peak = 0;
        for (int i = 0; i < 100; ++i) {
            r.push(chunk);
            peak = std::max(peak, r.buffered());
        }
        EXPECT_LE(peak, MjpegReassembler::noMarkerLimit + chunk.size());
    }
    {
        SCOPED_TRACE("a 100 MB image that never ends");
        MjpegReassembler r;
        r.push(hex("ffd8ffe0"));
        qsizetype peak = 0;
        for (int i = 0; i < 1600; ++i) {
            r.push(chunk);
            peak = std::max(peak, r.buffered());
        }
        EXPECT_LE(peak, MjpegReassembler::openImageLimit + chunk.size());
        // After the drop the stream recovers at the next whole image.
        EXPECT_EQ(r.push(img('z')), img('z'));
    }
    {
        SCOPED_TRACE("a backlog of pictures read at once");
        MjpegReassembler r;
        QByteArray backlog;
        while (backlog.size() <= MjpegReassembler::burstChunk)
            backlog += StreamKit::mjpegPart(img('b', 200'000));
        const QByteArray next = StreamKit::mjpegPart(img('n', 1000));
        EXPECT_EQ(r.push(backlog + next.left(100)), img('b', 200'000));
        EXPECT_LT(r.capacity(), 1'000'000) << "the backlog's room is given back";
        EXPECT_EQ(r.push(next.mid(100)), img('n', 1000));
    }
}

TEST(H264RecordParser, CutsRecordsWhateverTheChunking)
{
    const QList<QByteArray> payloads = {QByteArray(5, 'a'), QByteArray(1, 'b'), QByteArray(300, 'c')};
    const QByteArray body = StreamKit::records(payloads);
    for (int step : {1, 2, 3, 4, 5, 7, int(body.size())}) {
        SCOPED_TRACE(step);
        H264RecordParser p;
        QList<QByteArray> got;
        for (qsizetype i = 0; i < body.size(); i += step)
            p.feed(QByteArrayView(body).sliced(i, std::min<qsizetype>(step, body.size() - i)),
                   [&](QByteArrayView rec) { got << rec.toByteArray(); });
        EXPECT_EQ(got, payloads);
        EXPECT_EQ(p.buffered(), 0);
    }
}

TEST(H264RecordParser, BadLengthsDropTheBufferAndHugeOnesAreNeverReserved)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        int records;
        qsizetype buffered;
    };
    const QByteArray ok = StreamKit::record("xyz");
    const QList<Case> cases = {
        {"length 0 empties the buffer, later bytes too", ok + hex("00000000") + ok, 1, 0},
        {"length 50,000,000 is refused", hex("02faf080") + ok, 0, 0},
        {"length 4 GB is refused", hex("ffffffff") + QByteArray(100, 'x'), 0, 0},
        {"length 49,999,999 waits for its bytes", hex("02faf07f") + QByteArray(100, 'x'), 0, 104},
        {"header cut inside the length waits", ok + hex("0000"), 1, 2},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        H264RecordParser p;
        int n = 0;
        p.feed(tc.body, [&](QByteArrayView) { ++n; });
        EXPECT_EQ(n, tc.records);
        EXPECT_EQ(p.buffered(), tc.buffered);
    }
}

TEST(H264RecordParser, SplitsAnnexB)
{
    struct Case
    {
        const char *name;
        QByteArray payload;
        QList<QByteArray> units;
    };
    const QList<Case> cases = {
        {"mixed 3- and 4-byte start codes", hex("00000167aa bb 0000000168cc 00000165dd ee"),
         {hex("67aabb"), hex("68cc"), hex("65ddee")}},
        {"adjacent start codes give no empty unit", hex("000001 000001 65aa"), {hex("65aa")}},
        {"bytes before the first start code are not a unit", hex("ffee 000001 41bb"), {hex("41bb")}},
        {"a zero before a 4-byte start code ends the previous unit", hex("000001 65aa 00 00000001 41bb"),
         {hex("65aa00"), hex("41bb")}},
        {"shorter than 3 bytes", hex("0000"), {}},
        {"no start code", hex("65aabbcc"), {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        QList<QByteArray> got;
        for (QByteArrayView u : H264RecordParser::splitAnnexB(tc.payload))
            got << u.toByteArray();
        EXPECT_EQ(got, tc.units);
    }
}

TEST(StreamUrls, VariantsKeepHostAndPortAndDropOrReplaceTheQuery)
{
    const QUrl feed("http://cam:pw@127.0.0.1:8080/video?res=hd#x");
    EXPECT_EQ(NetworkStream::h264Variant(feed)->toString(), "http://cam:pw@127.0.0.1:8080/h264#x");
    EXPECT_EQ(NetworkStream::lensURL(feed, false)->toString(), "http://cam:pw@127.0.0.1:8080/lens?facing=back#x");
    EXPECT_EQ(NetworkStream::lensURL(feed, true)->query(), "facing=front");
    EXPECT_FALSE(NetworkStream::h264Variant(QUrl("video")).has_value());
    EXPECT_FALSE(NetworkStream::lensURL(QUrl(), true).has_value());
}

TEST(StreamUrls, RedactedUrlNeverCarriesCredentials)
{
    const QList<std::pair<QUrl, QString>> cases = {
        {QUrl("http://admin:hunter2@127.0.0.1:81/video?x=1"), "http://127.0.0.1:81/video?x=1"},
        {QUrl("rtsp://onlyuser@127.0.0.1/h264"), "rtsp://127.0.0.1/h264"},
        {QUrl("http://127.0.0.1/video"), "http://127.0.0.1/video"},
        {QUrl("http://a%40b:p%3Aw@127.0.0.1/"), "http://127.0.0.1/"},
    };
    for (const auto &[url, text] : cases) {
        EXPECT_EQ(redactedURL(url), text);
        EXPECT_FALSE(redactedURL(url).contains("hunter2"));
    }
}

TEST(StreamJpegDecoder, DecodesAtSizeAndScalesDownOnlyPastTheLimit)
{
    struct Case
    {
        int w, h;
        QSize out;
    };
    // 2600 wide needs the 7/8 step (rounded up); nothing is ever enlarged.
    const QList<Case> cases = {{640, 360, {640, 360}}, {33, 17, {33, 17}}, {2600, 100, {2275, 88}}};
    StreamJpegDecoder dec;
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.w);
        FramePtr f = dec.decode(StreamKit::jpeg(tc.w, tc.h, 0));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(QSize(f->width(), f->height()), tc.out);
        EXPECT_EQ(f->format(), Frame::Format::BGRA);
    }
    const QByteArray good = StreamKit::jpeg(64, 48, 0);
    EXPECT_EQ(dec.decode(good.left(20)), nullptr);
    EXPECT_EQ(dec.decode("not a jpeg"), nullptr);
    EXPECT_EQ(dec.decode({}), nullptr);
}

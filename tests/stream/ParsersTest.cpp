#include "StreamKit.h"
#include "feeds/H264RecordParser.h"
#include "feeds/MjpegReassembler.h"
#include "feeds/NetworkStream.h"
#include "feeds/StreamJpegDecoder.h"
#include "feeds/UrlText.h"
#include <QSize>
#include <gtest/gtest.h>

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// A fake "JPEG": markers around a body that holds neither marker.
QByteArray img(char fill, int size = 10) { return hex("ffd8ffe0") + QByteArray(size, fill) + hex("ffd9"); }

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
    const QList<ChunkCase> cases = {
        {"three whole images in one chunk show only the last", {a + b + c}, {c}},
        {"split image shows when its second half arrives", {"junk" + a.left(7), a.mid(7)}, {{}, a}},
        {"FF D8 FF D9 is not an image", {hex("ffd8ffd9")}, {{}}},
        {"end marker split between chunks", {a.left(a.size() - 1), a.right(1)}, {{}, a}},
        {"start marker split between chunks", {"xx" + a.left(2), a.mid(2)}, {{}, a}},
        {"stuffed and doubled FF bytes inside an image", {hex("ffd8ffe0ff00ffd0ffffd9")}, {hex("ffd8ffe0ff00ffd0ffffd9")}},
        {"a doubled FF before the start marker", {hex("ffff") + a}, {a}},
        {"earlier end marker cuts the image", {hex("ffd8ff01ffd9") + "tail" + hex("ffd9")}, {hex("ffd8ff01ffd9")}},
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

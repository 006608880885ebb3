#include "StreamKit.h"
#include "feeds/H264StreamDecoder.h"
#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

QByteArray digest(const Frame &f)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (int y = 0; y < f.height(); ++y)
        h.addData(QByteArrayView(reinterpret_cast<const char *>(f.plane(0) + y * f.stride(0)), f.width() * 4));
    return h.result().toHex();
}

// Decodes body cut into pieces of `step` bytes; returns one digest per picture.
QList<QByteArray> decodeInSteps(H264StreamDecoder &dec, const QByteArray &body, qsizetype step)
{
    QList<QByteArray> pictures;
    dec.onPixelBuffer = [&](const FramePtr &f) {
        EXPECT_EQ(f->format(), Frame::Format::BGRA);
        pictures << digest(*f);
    };
    for (qsizetype i = 0; i < body.size(); i += step)
        dec.feed(QByteArrayView(body).sliced(i, std::min(step, body.size() - i)));
    return pictures;
}

QList<QByteArray> unitsOfType(const QByteArray &au, int type)
{
    QList<QByteArray> out;
    for (QByteArrayView u : H264StreamDecoder::splitAnnexB(au))
        if ((uint8_t(u[0]) & 0x1F) == type)
            out << u.toByteArray();
    return out;
}

QByteArray annexB(const QList<QByteArray> &units)
{
    QByteArray out;
    for (const QByteArray &u : units)
        out += hex("00000001") + u;
    return out;
}

class H264StreamDecoderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { aus = StreamKit::h264AccessUnits(96, 64, 12, 4); }
    static inline QList<QByteArray> aus;
};
} // namespace

TEST_F(H264StreamDecoderTest, ChunkingNeverChangesThePictures)
{
    const QByteArray body = StreamKit::records(aus);
    H264StreamDecoder whole;
    const QList<QByteArray> reference = decodeInSteps(whole, body, body.size());
    ASSERT_EQ(reference.size(), aus.size());
    EXPECT_GT(QSet<QByteArray>(reference.begin(), reference.end()).size(), 6) << "pictures should differ";
    for (qsizetype step : {qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(1000)}) {
        SCOPED_TRACE(step);
        H264StreamDecoder dec;
        EXPECT_EQ(decodeInSteps(dec, body, step), reference);
        EXPECT_EQ(dec.buffered(), 0);
    }
    // Several records per chunk: every record is decoded within the call.
    H264StreamDecoder dec;
    int n = 0;
    dec.onPixelBuffer = [&](const FramePtr &f) {
        ++n;
        EXPECT_EQ(f->width(), 96);
        EXPECT_EQ(f->height(), 64);
    };
    dec.feed(StreamKit::records(aus.mid(0, 3)));
    EXPECT_EQ(n, 3);
}

TEST_F(H264StreamDecoderTest, SlicesBeforeBothParameterSetsAreDropped)
{
    const QByteArray idr = aus[0];
    const QList<QByteArray> sps = unitsOfType(idr, 7), pps = unitsOfType(idr, 8), slices = unitsOfType(idr, 5);
    ASSERT_EQ(sps.size(), 1);
    ASSERT_EQ(pps.size(), 1);
    ASSERT_FALSE(slices.isEmpty());
    H264StreamDecoder dec;
    int pictures = 0;
    dec.onPixelBuffer = [&](const FramePtr &) { ++pictures; };
    dec.feed(StreamKit::record(annexB(slices)));
    dec.feed(StreamKit::record(annexB(sps + slices)));
    EXPECT_EQ(pictures, 0);
    EXPECT_FALSE(dec.hasSession());
    // SEI (6) and delimiters (9) change nothing; the record with both sets decodes.
    dec.feed(StreamKit::record(hex("00000109f0") + annexB(pps + slices) + hex("0000010605ff")));
    EXPECT_EQ(pictures, 1);
}

TEST_F(H264StreamDecoderTest, RepeatedParameterSetsKeepTheSessionAndInvalidateStopsIt)
{
    H264StreamDecoder dec;
    int pictures = 0;
    dec.onPixelBuffer = [&](const FramePtr &) { ++pictures; };
    // Every IDR (one in four records) repeats SPS/PPS; none of them rebuilds,
    // so the P pictures keep decoding across them.
    dec.feed(StreamKit::records(aus));
    EXPECT_EQ(pictures, aus.size());

    dec.invalidate();
    EXPECT_FALSE(dec.hasSession());
    dec.feed(StreamKit::records(aus));
    EXPECT_EQ(pictures, aus.size()) << "unchanged sets must not rebuild";

    // Another stream (other size, so another SPS) rebuilds with it.
    const QList<QByteArray> other = StreamKit::h264AccessUnits(64, 48, 2, 4);
    int w = 0;
    dec.onPixelBuffer = [&](const FramePtr &f) { w = f->width(); ++pictures; };
    dec.feed(StreamKit::records(other));
    EXPECT_TRUE(dec.hasSession());
    EXPECT_EQ(w, 64);
}

TEST_F(H264StreamDecoderTest, DamagedInputIsDroppedSilently)
{
    H264StreamDecoder dec;
    int pictures = 0;
    dec.onPixelBuffer = [&](const FramePtr &) { ++pictures; };
    // Nonsense parameter sets and slice: no picture, and the real sets that
    // follow replace them.
    dec.feed(StreamKit::record(hex("0000000167ffffffff 0000000168ff 0000000165ffffff")));
    EXPECT_EQ(pictures, 0);
    // Garbage slices after a good start neither crash nor stop later pictures.
    dec.feed(StreamKit::record(aus[0]));
    QByteArray broken = aus[1];
    for (qsizetype i = 8; i < broken.size(); i += 3)
        broken[i] = char(0xA5);
    dec.feed(StreamKit::record(broken));
    dec.feed(StreamKit::records(aus.mid(4, 2)));
    EXPECT_GE(pictures, 3);
}

// The MJPEG path of a network feed as it runs on the stream thread: body
// bytes cut into reads, pictures cut out by their markers, decoded by the
// stream's decoder at the sizes the feed asks for and turned upright. After
// the body the same decoder must still read a good picture exactly as a
// fresh decoder does.
//
// Input: one byte picking the read length, one picking what looks at the
// feed (the view's size, zoom, a full-size hold), then the body. Or "T" and
// a recipe of a stream of the camera's pictures with thumbnails and
// secondary pictures (TaggedStreams.h): neither is ever shown.
#include "GoodPicture.h"
#include "TaggedStreams.h"
#include "feeds/DecodeSize.h"
#include "feeds/ExifOrientation.h"
#include "feeds/MjpegReassembler.h"
#include "feeds/StreamJpegDecoder.h"
#include <cstddef>
#include <cstdint>

namespace {
constexpr qsizetype readLengths[8] = {1, 7, 64, 500, 1460, 4096, 65536, 1 << 30};
constexpr QSize views[4] = {{}, {320, 180}, {1440, 810}, {37, 1000}};
} // namespace

namespace {
void tagged(const uint8_t *data, size_t size)
{
    TaggedStreams::Recipe in{data, size};
    MjpegReassembler reassembler;
    StreamJpegDecoder decoder;
    for (const TaggedStreams::Part &part : TaggedStreams::make(in))
        for (qsizetype at = 0; at < part.bytes.size();) {
            const qsizetype n = std::min<qsizetype>(readLengths[in.byte() % 8], part.bytes.size() - at);
            const QByteArray latest = reassembler.push(QByteArrayView(part.bytes).sliced(at, n));
            at += n;
            if (latest.isEmpty())
                continue;
            TaggedStreams::checkShown(latest);
            if (const FramePtr frame = decoder.decode(latest))
                check(QSize(frame->width(), frame->height()) == TaggedStreams::camera);
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 'T') {
        tagged(data + 1, size - 1);
        return 0;
    }
    if (size < 2)
        return 0;
    const qsizetype readLength = readLengths[data[0] % 8];
    const QSize view = views[data[1] % 4];
    const double zoom = (data[1] >> 2) % 4 == 3 ? 2.5 : 1.0;
    const bool fullHeld = data[1] & 0x80;
    data += 2;
    size -= 2;

    MjpegReassembler reassembler;
    StreamJpegDecoder decoder;
    unsigned shown = 0;
    qint64 reads = 0;
    for (size_t pos = 0; pos < size;) {
        const qsizetype n = std::min<qsizetype>(readLength, qsizetype(size - pos));
        const QByteArray latest =
            reassembler.push(QByteArrayView(reinterpret_cast<const char *>(data + pos), n));
        pos += size_t(n);
        // Cutting looks at each byte a few times, whatever the bytes, and
        // walks on in a call per read and per picture (of 12 bytes at least).
        check(reassembler.visits() <= 8 * qint64(pos) + 64 * ++reads);
        check(reassembler.steps() <= reads + qint64(pos) / 12 + 1);
        if (latest.isEmpty())
            continue;
        const int orientation = ExifOrientation::read(latest);
        const QSize need = ExifOrientation::turned(DecodeSize::need(view, zoom, fullHeld, shown % 5 == 0), orientation);
        if (const FramePtr frame =
                ExifOrientation::upright(decoder.decode(latest, need), orientation, *decoder.framePool())) {
            check(frame->width() <= StreamJpegDecoder::maxSide
                                 && frame->height() <= StreamJpegDecoder::maxSide);
            ++shown;
        }
    }
    GoodPicture::requirePlainPixels(decoder.decode(GoodPicture::plain(), DecodeSize::measureNeed));
    GoodPicture::checkThreadCodecs();
    return 0;
}

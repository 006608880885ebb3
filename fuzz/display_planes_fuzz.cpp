// The path that shows an MJPEG tile: a picture decoded at full size only to
// be shown smaller goes from its own planes (every sampling the decoder
// hands over) straight to the tile's pixels, and every fifth one also to the
// grid's size, each scaler kept from picture to picture as the feed keeps
// it. Odd sizes on both sides. Afterwards the decoder still reads a good
// picture exactly as a fresh one does.
//
// Input: two bytes picking the shown size (a fraction of the picture's,
// down to one pixel), then JPEG bytes.
#include "GoodPicture.h"
#include "feeds/DecodeSize.h"
#include "feeds/FramePool.h"
#include "feeds/FrameScaler.h"
#include "feeds/StreamJpegDecoder.h"
#include <cstddef>
#include <cstdint>

namespace {
void requireBgra(const FramePtr &frame, QSize size)
{
    check(frame && frame->format() == Frame::Format::BGRA && frame->width() == size.width()
                         && frame->height() == size.height());
}

// The planes' samples, row after row, without the padding of their strides.
QByteArray samples(const FrameScaler::Planes &planes)
{
    QByteArray out;
    for (int i = 0; i < 3; ++i) {
        const int sx = i ? planes.chromaShiftX : 0;
        const int sy = i ? planes.chromaShiftY : 0;
        const int w = (planes.size.width() + (1 << sx) - 1) >> sx;
        const int h = (planes.size.height() + (1 << sy) - 1) >> sy;
        for (int y = 0; y < h; ++y)
            out.append(reinterpret_cast<const char *>(planes.data[i]) + qsizetype(y) * planes.stride[i], w);
    }
    return out;
}

// The good picture's planes as a fresh decoder makes them.
const QByteArray &freshGoodSamples()
{
    static const QByteArray bytes = [] {
        StreamJpegDecoder fresh;
        const std::optional<FrameScaler::Planes> planes = fresh.decodePlanes(GoodPicture::plain());
        check(planes.has_value());
        return samples(*planes);
    }();
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t across = data[0];
    const uint8_t down = data[1];
    const QByteArray jpeg = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    static StreamJpegDecoder decoder;
    static FrameScaler displayScaler;
    static FrameScaler gridScaler;
    const std::shared_ptr<FramePool> &pool = decoder.framePool();
    if (const std::optional<FrameScaler::Planes> planes = decoder.decodePlanes(jpeg)) {
        const QSize source = planes->size;
        check(!source.isEmpty() && source.width() <= StreamJpegDecoder::maxSide
                             && source.height() <= StreamJpegDecoder::maxSide);
        // 1 to 255 parts in 256 of each side, at least one pixel: odd sizes
        // come out of odd fractions.
        const QSize shown(std::max(1, int(int64_t(source.width()) * (across | 1) / 256)),
                          std::max(1, int(int64_t(source.height()) * (down | 1) / 256)));
        requireBgra(displayScaler.toBgra(*planes, shown, *pool), shown);
        if (across & 1) {
            const QSize grid = DecodeSize::scaled(source, DecodeSize::jpegFactor(source, DecodeSize::measureNeed));
            requireBgra(gridScaler.toBgra(*planes, grid, *pool, down & 1), grid);
        }
    }
    const std::optional<FrameScaler::Planes> good = decoder.decodePlanes(GoodPicture::plain());
    check(good && good->size == QSize(GoodPicture::width, GoodPicture::height)
                         && samples(*good) == freshGoodSamples());
    return 0;
}

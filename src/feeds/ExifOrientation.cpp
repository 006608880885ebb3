#include "feeds/ExifOrientation.h"
#include "feeds/FramePool.h"
#include "feeds/JpegBudget.h"
#include <algorithm>
#include <cstdint>

namespace {

constexpr int upright0 = 1;
constexpr uint16_t orientationTag = 0x0112;
constexpr uint16_t typeShort = 3;
constexpr uint16_t typeLong = 4;

// Reads of a TIFF block in its own byte order, never past its end.
struct Tiff
{
    const uint8_t *data;
    size_t size;
    bool bigEndian;

    bool has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    uint16_t u16(size_t at) const
    {
        return bigEndian ? uint16_t(data[at] << 8 | data[at + 1]) : uint16_t(data[at + 1] << 8 | data[at]);
    }
    uint32_t u32(size_t at) const
    {
        return bigEndian ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
    }
};

// The orientation in the first directory of an "Exif\0\0" payload; 0 when absent.
int fromExif(const uint8_t *payload, size_t size)
{
    static constexpr char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof header + 8 || !std::equal(header, header + 6, payload))
        return 0;
    Tiff tiff{payload + 6, size - 6, false};
    if (tiff.data[0] == 'M' && tiff.data[1] == 'M')
        tiff.bigEndian = true;
    else if (!(tiff.data[0] == 'I' && tiff.data[1] == 'I'))
        return 0;
    if (tiff.u16(2) != 42)
        return 0;
    const size_t directory = tiff.u32(4);
    if (!tiff.has(directory, 2))
        return 0;
    // Only the entries that are really there, whatever the count claims.
    const size_t claimed = tiff.u16(directory);
    const size_t present = (tiff.size - directory - 2) / 12;
    for (size_t i = 0; i < std::min(claimed, present); ++i) {
        const size_t entry = directory + 2 + i * 12;
        if (tiff.u16(entry) != orientationTag)
            continue;
        const uint16_t type = tiff.u16(entry + 2);
        if (tiff.u32(entry + 4) != 1)
            return 0;
        const uint32_t value = type == typeShort ? tiff.u16(entry + 8) : type == typeLong ? tiff.u32(entry + 8) : 0;
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}

} // namespace

int ExifOrientation::read(QByteArrayView jpeg)
{
    const auto *data = reinterpret_cast<const uint8_t *>(jpeg.data());
    const size_t size = size_t(jpeg.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return upright0;
    size_t at = 2;
    // Past the decode budget's count of markers the picture is refused anyway.
    for (int markers = 0; at + 4 <= size && markers <= JpegBudget::maxMarkers; ++markers) {
        if (data[at] != 0xFF)
            return upright0;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // image data or the end: no metadata after this
            return upright0;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            at += 2;
            continue;
        }
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2)
            return upright0;
        if (marker == 0xE1)
            if (const int found = fromExif(data + at + 4, length - 2))
                return found;
        at += 2 + length;
    }
    return upright0;
}

QSize ExifOrientation::turned(QSize size, int orientation)
{
    return orientation >= 5 && orientation <= 8 ? size.transposed() : size;
}

FramePtr ExifOrientation::upright(const FramePtr &frame, int orientation, FramePool &pool)
{
    if (!frame || orientation < 2 || orientation > 8 || frame->format() != Frame::Format::BGRA)
        return frame;
    const int width = frame->width();
    const int height = frame->height();
    const QSize size = turned(QSize(width, height), orientation);
    const std::shared_ptr<Frame> out = pool.take(size.width(), size.height());
    if (!out || frame->stride(0) % 4 || out->stride(0) % 4)
        return nullptr;
    // In pixels: the stored pixel under the upright picture's top-left one,
    // and how far the stored picture moves along an upright row and down an
    // upright column.
    const ptrdiff_t row = frame->stride(0) / 4;
    struct Walk
    {
        int x, y;
        ptrdiff_t along, down;
    };
    const int right = width - 1, bottom = height - 1;
    const Walk walks[9] = {{},
                           {0, 0, 1, row},
                           {right, 0, -1, row},
                           {right, bottom, -1, -row},
                           {0, bottom, 1, -row},
                           {0, 0, row, 1},
                           {0, bottom, -row, 1},
                           {right, bottom, -row, -1},
                           {right, 0, row, -1}};
    const Walk &w = walks[orientation];
    const auto *origin = reinterpret_cast<const uint32_t *>(frame->plane(0)) + ptrdiff_t(w.y) * row + w.x;
    const ptrdiff_t outRow = out->stride(0) / 4;
    auto *dst = reinterpret_cast<uint32_t *>(out->mutablePlane(0));
    // In tiles, so that a quarter turn's column walk stays in the cache.
    constexpr int tile = 64;
    for (int ty = 0; ty < size.height(); ty += tile)
        for (int tx = 0; tx < size.width(); tx += tile) {
            const int yEnd = std::min(size.height(), ty + tile);
            const int xEnd = std::min(size.width(), tx + tile);
            for (int y = ty; y < yEnd; ++y) {
                const uint32_t *src = origin + ptrdiff_t(y) * w.down + ptrdiff_t(tx) * w.along;
                uint32_t *to = dst + ptrdiff_t(y) * outRow;
                for (int x = tx; x < xEnd; ++x, src += w.along)
                    to[x] = *src;
            }
        }
    return out;
}

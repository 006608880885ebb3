#include "feeds/ExifOrientation.h"
#include "feeds/FramePool.h"
#include "feeds/JpegBudget.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

using Pixel = uint32_t;

// The stored picture's turns that need no second picture: each row
// reversed, the rows' order reversed, or both (half a turn).
void reverseRows(Pixel *p, int width, int height)
{
    for (int y = 0; y < height; ++y)
        std::reverse(p + ptrdiff_t(y) * width, p + ptrdiff_t(y + 1) * width);
}

void reverseOrder(Pixel *p, int width, int height)
{
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(p + ptrdiff_t(top) * width, p + ptrdiff_t(top + 1) * width, p + ptrdiff_t(bottom) * width);
}

// `height` rows of `width` pixels made `width` rows of `height` pixels in
// the same memory. First each band of 16 rows is turned in a copy of the
// band alone, which leaves every upright row as pieces of one cache line
// each, band after band; then those pieces are moved to their places along
// the cycles of that permutation (a piece at a time, with a bit per piece
// to mark it placed). Rows past the last whole band are kept aside and
// joined to the upright rows at the end. What it takes beside the picture:
// two bands and the bits, well under 1% of it.
void transpose(Pixel *p, int width, int height)
{
    constexpr int piece = 16;
    const int whole = height / piece * piece;
    const std::vector<Pixel> rest(p + ptrdiff_t(whole) * width, p + ptrdiff_t(height) * width);
    std::vector<Pixel> band(size_t(piece) * size_t(width));
    for (int b = 0; b < whole / piece; ++b) {
        Pixel *rows = p + ptrdiff_t(b) * piece * width;
        std::copy(rows, rows + band.size(), band.begin());
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < piece; ++i)
                rows[ptrdiff_t(x) * piece + i] = band[size_t(i) * size_t(width) + size_t(x)];
    }
    // Piece x of band b goes from b * width + x to x * bands + b: the
    // transpose of a bands x width matrix of pieces. A place is filled from
    // place * width modulo (pieces - 1); the first and last stay.
    const int64_t pieces = int64_t(whole / piece) * width;
    if (pieces >= 3) {
        const int64_t modulus = pieces - 1;
        std::vector<bool> placed(size_t(pieces), false);
        Pixel held[piece];
        const auto at = [&](int64_t index) { return p + index * piece; };
        for (int64_t start = 1; start < modulus; ++start) {
            if (placed[size_t(start)])
                continue;
            std::copy(at(start), at(start) + piece, held);
            int64_t to = start;
            for (;;) {
                placed[size_t(to)] = true;
                const int64_t from = to * width % modulus;
                if (from == start) {
                    std::copy(held, held + piece, at(to));
                    break;
                }
                // The piece after next, fetched while this one moves.
                __builtin_prefetch(at(from * width % modulus));
                std::copy(at(from), at(from) + piece, at(to));
                to = from;
            }
        }
    }
    if (whole == height)
        return;
    // Each upright row moved out to its full length, the last first (so
    // that no row lands on one not yet moved), and ended with the rows kept
    // aside.
    const int left = height - whole;
    for (int x = width - 1; x >= 0; --x) {
        Pixel *row = p + ptrdiff_t(x) * height;
        std::memmove(row, p + ptrdiff_t(x) * whole, size_t(whole) * sizeof(Pixel));
        for (int i = 0; i < left; ++i)
            row[whole + i] = rest[size_t(i) * size_t(width) + size_t(x)];
    }
}

// The picture turned as `orientation` asks, in its own memory (rows
// tightly packed): its upright width and height.
QSize turnInPlace(Pixel *p, int width, int height, int orientation)
{
    // Quarter turns are the transpose after a turn of the stored picture
    // that needs no second picture.
    switch (orientation) {
    case 2: case 8: reverseRows(p, width, height); break;
    case 3: case 7: std::reverse(p, p + ptrdiff_t(width) * height); break;
    case 4: case 6: reverseOrder(p, width, height); break;
    default: break;
    }
    if (orientation < 5)
        return {width, height};
    transpose(p, width, height);
    return {height, width};
}

// A copy of the frame turned upright in a frame of `pool`.
FramePtr turnedCopy(const Frame &frame, int orientation, FramePool &pool)
{
    const int width = frame.width();
    const int height = frame.height();
    const QSize size = ExifOrientation::turned(QSize(width, height), orientation);
    const std::shared_ptr<Frame> out = pool.take(size.width(), size.height());
    if (!out || frame.stride(0) % 4 || out->stride(0) % 4)
        return nullptr;
    // In pixels: the stored pixel under the upright picture's top-left one,
    // and how far the stored picture moves along an upright row and down an
    // upright column.
    const ptrdiff_t row = frame.stride(0) / 4;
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
    const auto *origin = reinterpret_cast<const Pixel *>(frame.plane(0)) + ptrdiff_t(w.y) * row + w.x;
    const ptrdiff_t outRow = out->stride(0) / 4;
    auto *dst = reinterpret_cast<Pixel *>(out->mutablePlane(0));
    // In tiles, so that a quarter turn's column walk stays in the cache.
    constexpr int tile = 64;
    for (int ty = 0; ty < size.height(); ty += tile)
        for (int tx = 0; tx < size.width(); tx += tile) {
            const int yEnd = std::min(size.height(), ty + tile);
            const int xEnd = std::min(size.width(), tx + tile);
            for (int y = ty; y < yEnd; ++y) {
                const Pixel *src = origin + ptrdiff_t(y) * w.down + ptrdiff_t(tx) * w.along;
                Pixel *to = dst + ptrdiff_t(y) * outRow;
                for (int x = tx; x < xEnd; ++x, src += w.along)
                    to[x] = *src;
            }
        }
    return out;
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

FramePtr ExifOrientation::upright(FramePtr frame, int orientation, FramePool &pool)
{
    if (!frame || orientation < 2 || orientation > 8 || frame->format() != Frame::Format::BGRA)
        return frame;
    const int width = frame->width();
    const int height = frame->height();
    // Held elsewhere, or rows with room at their ends: turned into a copy.
    if (frame.use_count() > 1 || frame->stride(0) != Frame::minStride(Frame::Format::BGRA, width, 0))
        return turnedCopy(*frame, orientation, pool);
    auto *pixels = const_cast<uint8_t *>(frame->plane(0));
    const QSize size = turnInPlace(reinterpret_cast<Pixel *>(pixels), width, height, orientation);
    // The same memory under the upright size, kept by the stored frame.
    return Frame::wrap(Frame::Format::BGRA, size.width(), size.height(), {pixels, nullptr, nullptr},
                       {Frame::minStride(Frame::Format::BGRA, size.width(), 0), 0, 0},
                       std::shared_ptr<const void>(frame, pixels));
}

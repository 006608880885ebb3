#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include <algorithm>
#include <turbojpeg.h>

namespace {
struct Frame
{
    uint8_t type = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    int h[10] = {};
    int v[10] = {};
    int scanComponents = 0;
};

uint16_t u16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

bool isFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The frame marker and the first scan's component count, walked the way the
// decoder walks the markers before the first scan.
std::optional<Frame> frameOf(const uint8_t *d, size_t size)
{
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return std::nullopt;
    std::optional<Frame> frame;
    size_t at = 2;
    for (;;) {
        // The decoder skips stray bytes and fill bytes before a marker.
        while (at < size && d[at] != 0xFF)
            ++at;
        while (at < size && d[at] == 0xFF)
            ++at;
        if (at >= size)
            return std::nullopt;
        const uint8_t marker = d[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD8 || marker == 0xD9 || at + 2 > size)
            return std::nullopt;
        const size_t length = u16(d + at);
        if (length < 2 || length > size - at)
            return std::nullopt;
        const uint8_t *seg = d + at + 2;
        const size_t n = length - 2;
        if (isFrameMarker(marker)) {
            if (frame || n < 6)
                return std::nullopt;
            Frame f;
            f.type = marker;
            f.height = u16(seg + 1);
            f.width = u16(seg + 3);
            f.components = seg[5];
            if (f.components < 1 || f.components > 10 || n < 6 + 3 * size_t(f.components))
                return std::nullopt;
            for (int c = 0; c < f.components; ++c) {
                f.h[c] = seg[6 + 3 * c + 1] >> 4;
                f.v[c] = seg[6 + 3 * c + 1] & 15;
                if (f.h[c] < 1 || f.h[c] > 4 || f.v[c] < 1 || f.v[c] > 4)
                    return std::nullopt;
            }
            frame = f;
        } else if (marker == 0xDA) {
            if (!frame || n < 1)
                return std::nullopt;
            frame->scanComponents = seg[0];
            return frame;
        }
        at += length;
    }
}

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Blocks of 64 coefficients of two bytes, each component's rows and columns
// rounded up to whole MCUs as the decoder allocates them.
int64_t coefficientBytes(const Frame &f)
{
    const int hmax = *std::max_element(f.h, f.h + f.components);
    const int vmax = *std::max_element(f.v, f.v + f.components);
    int64_t blocks = 0;
    for (int c = 0; c < f.components; ++c) {
        const int64_t across = ceilDiv(ceilDiv(int64_t(f.width) * f.h[c], hmax), 8);
        const int64_t down = ceilDiv(ceilDiv(int64_t(f.height) * f.v[c], vmax), 8);
        blocks += ceilDiv(across, f.h[c]) * f.h[c] * ceilDiv(down, f.v[c]) * f.v[c];
    }
    return blocks * 64 * 2;
}

int64_t mcuRows(const Frame &f)
{
    const int vmax = *std::max_element(f.v, f.v + f.components);
    return std::max<int64_t>(1, ceilDiv(f.height, 8 * int64_t(f.components == 1 ? 1 : vmax)));
}
} // namespace

int64_t JpegBudget::Header::decoderBytes() const
{
    // A picture read in one pass needs a row of MCUs at a time: its
    // coefficients and about as much again in samples.
    return wholeInMemory ? coefficientBytes : 2 * rowBytes;
}

std::optional<JpegBudget::Header> JpegBudget::read(JpegHandle &handle, const uint8_t *data, size_t size)
{
    tjhandle tj = data && size ? handle.get() : nullptr;
    Header header;
    int width = 0;
    int height = 0;
    if (!tj
        || !handle.check(tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &width, &height,
                                             &header.subsampling, &header.colorspace)))
        return std::nullopt;
    const std::optional<Frame> frame = frameOf(data, size);
    // Read apart from the decoder; a header the two read differently is not trusted.
    if (!frame || frame->width != width || frame->height != height || width <= 0 || height <= 0
        || int64_t(width) * height > maxPixels || width > maxSide || height > maxSide)
        return std::nullopt;
    header.size = QSize(width, height);
    const bool progressive = frame->type == 0xC2 || frame->type == 0xC6 || frame->type == 0xCA || frame->type == 0xCE;
    const bool arithmetic = frame->type >= 0xC9;
    header.wholeInMemory = progressive || arithmetic || frame->scanComponents < frame->components;
    header.coefficientBytes = coefficientBytes(*frame);
    header.rowBytes = header.coefficientBytes / mcuRows(*frame);
    return header;
}

bool JpegBudget::decodes(const Header &header, int64_t outputBytes)
{
    return outputBytes >= 0 && header.decoderBytes() + outputBytes <= workBytes;
}

bool JpegBudget::turns(const Header &header)
{
    const unsigned long file = tjBufSize(header.size.width(), header.size.height(), header.subsampling);
    return file != static_cast<unsigned long>(-1) && 2 * header.coefficientBytes + int64_t(file) <= workBytes;
}

int JpegBudget::decodeFlags() { return TJFLAG_LIMITSCANS; }

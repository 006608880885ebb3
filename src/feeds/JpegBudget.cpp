#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <turbojpeg.h>

namespace {
struct Frame
{
    uint8_t type = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    int id[10] = {};
    int h[10] = {};
    int v[10] = {};
    int scanComponents = 0;
    // What the decoder reads past the frame header: every scan, and the
    // coefficient blocks each one covers.
    int scans = 0;
    int64_t scanBlocks = 0;
    // Values the AC refinement scans read again, at most (see frameOf()).
    int64_t refinementReads = 0;
    // AC values the scans so far can have set, at most, per component.
    int64_t setValues[10] = {};
};

// The fewest bits that set an AC value with each AC table as last defined:
// its shortest code of a value and that value's own bits (a first scan's),
// or its sign bit alone (a refinement's).
struct AcTables
{
    int firstBits[4] = {2, 2, 2, 2};
    int refineBits[4] = {2, 2, 2, 2};
};

uint16_t u16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

bool isFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// One component's blocks, its rows and columns rounded up to whole MCUs as
// the decoder allocates them.
int64_t blocksOf(const Frame &f, int c)
{
    const int hmax = *std::max_element(f.h, f.h + f.components);
    const int vmax = *std::max_element(f.v, f.v + f.components);
    const int64_t across = ceilDiv(ceilDiv(int64_t(f.width) * f.h[c], hmax), 8);
    const int64_t down = ceilDiv(ceilDiv(int64_t(f.height) * f.v[c], vmax), 8);
    return ceilDiv(across, f.h[c]) * f.h[c] * ceilDiv(down, f.v[c]) * f.v[c];
}

int64_t blocksOf(const Frame &f)
{
    int64_t blocks = 0;
    for (int c = 0; c < f.components; ++c)
        blocks += blocksOf(f, c);
    return blocks;
}

// The blocks a scan's entropy decoding visits: those of each component it
// names (a name the frame lacks fails the decode; counted as the whole picture).
int64_t scanBlocks(const Frame &f, const uint8_t *seg, size_t n)
{
    const int count = n >= 1 ? seg[0] : 0;
    if (count < 1 || n < 1 + 2 * size_t(count))
        return blocksOf(f);
    int64_t blocks = 0;
    for (int i = 0; i < count; ++i) {
        const int *c = std::find(f.id, f.id + f.components, seg[1 + 2 * i]);
        blocks += c == f.id + f.components ? blocksOf(f) : blocksOf(f, int(c - f.id));
    }
    return blocks;
}

// Past a scan's entropy-coded data: stuffed FF 00 pairs, fill bytes and
// restart markers (counted into `restarts`) are part of it; any other
// marker ends it.
size_t pastEntropyData(const uint8_t *d, size_t size, size_t at, int64_t &restarts)
{
    while (at < size) {
        const void *ff = std::memchr(d + at, 0xFF, size - at);
        if (!ff)
            return size;
        at = size_t(static_cast<const uint8_t *>(ff) - d);
        size_t next = at + 1;
        while (next < size && d[next] == 0xFF)
            ++next;
        if (next >= size)
            return size;
        if (d[next] != 0x00 && !(d[next] >= 0xD0 && d[next] <= 0xD7))
            return next - 1;
        restarts += d[next] != 0x00;
        at = next + 1;
    }
    return size;
}

// Whether the decoder reads the segment by its length wherever it meets it:
// tables, restart interval, APPn, comment, DNL. Any other marker past the
// first scan either fails the decode (a frame, an unknown marker), or, below
// 0xC0 and met at a restart boundary, is skipped with the bytes up to the
// next marker.
bool isSegment(uint8_t m) { return m == 0xC4 || m == 0xDB || m == 0xDD || m == 0xDC || m == 0xFE || (m >= 0xE0 && m <= 0xEF); }

bool isArithmetic(uint8_t frameType) { return frameType >= 0xC9; }

bool isProgressive(uint8_t frameType) { return frameType == 0xC2 || frameType == 0xC6; }

// Huffman tables, as many as the segment holds: for each AC table, the
// fewest bits a value takes (a table that sets none counts as two bits:
// the decoder reads zeros where the data ran out).
void readTables(AcTables &f, const uint8_t *seg, size_t n)
{
    size_t at = 0;
    while (at + 17 <= n) {
        const int tableClass = seg[at] >> 4, id = seg[at] & 15;
        int symbols = 0;
        for (int i = 0; i < 16; ++i)
            symbols += seg[at + 1 + i];
        if (at + 17 + size_t(symbols) > n)
            return;
        if (tableClass == 1 && id < 4) {
            int first = 64, refine = 64;
            const uint8_t *symbol = seg + at + 17;
            for (int length = 1; length <= 16; ++length)
                for (int k = 0; k < seg[at + length]; ++k, ++symbol)
                    if (const int size = *symbol & 15) {
                        first = std::min(first, length + size);
                        refine = std::min(refine, length + 1);
                    }
            f.firstBits[id] = first == 64 ? 2 : first;
            f.refineBits[id] = refine == 64 ? 2 : refine;
        }
        at += 17 + size_t(symbols);
    }
}

// An AC scan of a progressive picture (`bits` of coded data in `segments`
// between restart markers). A refinement scan reads one bit again for
// every value already set in its band, in every block: never more than the
// band holds, than the values set before it, or than its bits, save that
// the decoder reads zeros to finish the block (one block an AC scan's MCU)
// where a segment ran out. A value is set by a code and a bit at least of
// its own (a first scan's size, a refinement's sign), as the scan's table
// tells, or by those zeros: a band a segment.
void weighAcScan(Frame &f, const AcTables &tables, const uint8_t *seg, size_t n, int64_t blocks, int64_t bits,
                 int64_t segments)
{
    const int ss = seg[n - 3], se = seg[n - 2], ah = seg[n - 1] >> 4;
    const int64_t band = std::max(1, se - ss + 1);
    // The decoder takes one component an AC scan (a name the frame lacks
    // fails the decode): set before it, summed over those named.
    const int count = seg[0];
    int64_t setBefore = 0;
    int named[4] = {};
    for (int i = 0; i < count; ++i) {
        const int *c = std::find(f.id, f.id + f.components, seg[1 + 2 * i]);
        named[i] = c == f.id + f.components ? -1 : int(c - f.id);
        setBefore = named[i] < 0 ? INT64_MAX / 4 : setBefore + f.setValues[named[i]];
    }
    if (ah > 0)
        f.refinementReads += std::min({blocks * band, bits + segments * band, setBefore});
    const int table = seg[2] & 3;
    const int64_t sets =
        std::min(blocks * band, bits / (ah > 0 ? tables.refineBits[table] : tables.firstBits[table]) + segments * band);
    for (int i = 0; i < count; ++i)
        if (named[i] >= 0)
            f.setValues[named[i]] = std::min(f.setValues[named[i]] + sets, INT64_MAX / 64);
}

// The frame marker, the first scan's component count and every scan up to
// the end marker, walked the way the decoder walks the markers, without
// decoding any scan; nothing for a picture the decoder fails on wherever it
// meets the marker, one coded arithmetically, or one of more than
// maxMarkers markers. Before the first scan every segment must be whole;
// after it, a picture cut short ends the walk (the decoder reads what
// arrived).
std::optional<Frame> frameOf(const uint8_t *d, size_t size)
{
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return std::nullopt;
    std::optional<Frame> frame;
    AcTables tables;
    size_t at = 2;
    for (int markers = 0;; ++markers) {
        const bool scanned = frame && frame->scans > 0;
        const auto end = [&] { return scanned ? frame : std::nullopt; };
        if (markers > JpegBudget::maxMarkers)
            return std::nullopt;
        // The decoder skips stray bytes and fill bytes before a marker.
        while (at < size && d[at] != 0xFF)
            ++at;
        while (at < size && d[at] == 0xFF)
            ++at;
        if (at >= size)
            return end();
        const uint8_t marker = d[at++];
        // Markers without a length; one below 0xC0 after the first scan is
        // skipped as the decoder resyncs past it (where it does not, the
        // decode fails there: counting on costs more, never less).
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || (scanned && marker < 0xC0))
            continue;
        if (marker == 0xD9)
            return end();
        // Arithmetic conditioning: the picture is coded arithmetically.
        if (marker == 0xCC)
            return std::nullopt;
        // The decoder fails at an unknown marker (JPGn, DHP, EXP, 0xC8), a
        // second start or a second frame, wherever it meets them: the picture
        // is unreadable, refused before its first scan is read.
        const bool frameMarker = isFrameMarker(marker);
        if ((!frameMarker && marker != 0xDA && !isSegment(marker)) || (frameMarker && frame))
            return std::nullopt;
        if (at + 2 > size)
            return end();
        const size_t length = u16(d + at);
        // The decoder skips an APPn, comment or DNL segment by its length, and
        // one whose length is below 2 not at all: what follows its length is
        // read as markers again (and may be more scans).
        if (length < 2 && isSegment(marker) && marker != 0xC4 && marker != 0xDB && marker != 0xDD) {
            at += 2;
            continue;
        }
        if (length < 2 || length > size - at)
            return end();
        const uint8_t *seg = d + at + 2;
        const size_t n = length - 2;
        at += length;
        if (marker == 0xC4) {
            readTables(tables, seg, n);
        } else if (frameMarker) {
            if (n < 6 || isArithmetic(marker))
                return std::nullopt;
            Frame f;
            f.type = marker;
            f.height = u16(seg + 1);
            f.width = u16(seg + 3);
            f.components = seg[5];
            if (f.components < 1 || f.components > 10 || n < 6 + 3 * size_t(f.components))
                return std::nullopt;
            for (int c = 0; c < f.components; ++c) {
                f.id[c] = seg[6 + 3 * c];
                f.h[c] = seg[6 + 3 * c + 1] >> 4;
                f.v[c] = seg[6 + 3 * c + 1] & 15;
                if (f.h[c] < 1 || f.h[c] > 4 || f.v[c] < 1 || f.v[c] > 4)
                    return std::nullopt;
            }
            frame = f;
        } else if (marker == 0xDA) {
            // The decoder takes one to four components, the length matching,
            // and fails at any other scan header.
            const int count = n >= 1 ? seg[0] : 0;
            if (!frame || count < 1 || count > 4 || n != 4 + 2 * size_t(count))
                return std::nullopt;
            if (!scanned)
                frame->scanComponents = count;
            ++frame->scans;
            const int64_t blocks = scanBlocks(*frame, seg, n);
            frame->scanBlocks += blocks;
            const size_t dataStart = at;
            int64_t restarts = 0;
            at = pastEntropyData(d, size, at, restarts);
            if (isProgressive(frame->type) && seg[n - 3] > 0)
                weighAcScan(*frame, tables, seg, n, blocks, int64_t(at - dataStart) * 8, restarts + 1);
        }
    }
}

// Blocks of 64 coefficients of two bytes.
int64_t coefficientBytes(const Frame &f) { return blocksOf(f) * 64 * 2; }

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
    // The walk first: the library reads every marker before the first scan
    // too, and a flood of them is refused before it does.
    const std::optional<Frame> frame = data && size && size <= maxBytes ? frameOf(data, size) : std::nullopt;
    if (!frame || frame->width <= 0 || frame->height <= 0 || int64_t(frame->width) * frame->height > maxPixels
        || frame->width > maxSide || frame->height > maxSide)
        return std::nullopt;
    tjhandle tj = handle.get();
    Header header;
    int width = 0;
    int height = 0;
    // A header read that only warned (stray bytes before a marker, an
    // unknown JFIF revision) has read the header whole.
    if (!tj
        || !handle.delivered(tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &width, &height,
                                                 &header.subsampling, &header.colorspace)))
        return std::nullopt;
    // Read apart from the decoder; a header the two read differently is not trusted.
    if (frame->width != width || frame->height != height)
        return std::nullopt;
    // No decode to BGRA exists for them: refused before anything reads a scan.
    if (header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK)
        return std::nullopt;
    header.size = QSize(width, height);
    header.wholeInMemory = isProgressive(frame->type) || frame->scanComponents < frame->components;
    header.coefficientBytes = coefficientBytes(*frame);
    header.rowBytes = header.coefficientBytes / mcuRows(*frame);
    header.scans = frame->scans;
    header.refinementReads = frame->refinementReads;
    header.work = frame->scanBlocks * (header.wholeInMemory ? 2 : 1) + blocksOf(*frame);
    return header;
}

bool JpegBudget::decodes(const Header &header, int64_t outputBytes)
{
    return header.work <= maxWork && header.cost() <= maxCost && outputBytes >= 0
        && header.decoderBytes() + outputBytes <= workBytes;
}

int JpegBudget::decodeFlags() { return TJFLAG_LIMITSCANS; }

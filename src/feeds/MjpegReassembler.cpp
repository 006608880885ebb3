#include "feeds/MjpegReassembler.h"
#include "feeds/JpegBudget.h"
#include <algorithm>
#include <cstring>

namespace {
constexpr char soi[] = {char(0xFF), char(0xD8), char(0xFF)};

// Every marker begins with 0xFF, which memchr finds several times faster
// than Qt's general substring search hashes its way through a picture.
qsizetype findMarker(const QByteArray &buf, QByteArrayView marker, qsizetype from, qsizetype to)
{
    const char *data = buf.constData();
    const qsizetype last = std::min(to, buf.size()) - marker.size();
    for (qsizetype at = std::max<qsizetype>(from, 0); at <= last; ++at) {
        const void *hit = std::memchr(data + at, marker.front(), size_t(last - at + 1));
        if (!hit)
            return -1;
        at = static_cast<const char *>(hit) - data;
        if (std::memcmp(data + at, marker.data(), size_t(marker.size())) == 0)
            return at;
    }
    return -1;
}

qsizetype nextFF(const QByteArray &buf, qsizetype from)
{
    const void *hit = std::memchr(buf.constData() + from, 0xFF, size_t(buf.size() - from));
    return hit ? static_cast<const char *>(hit) - buf.constData() : buf.size();
}

bool isFrame(uchar m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Segments a decoder reads by their length: frames, tables, restart
// interval, scans, APPn, comments, DNL. Any other marker with a length is
// one no decoder reads.
bool isSegment(uchar m)
{
    return isFrame(m) || m == 0xC4 || m == 0xCC || (m >= 0xDA && m <= 0xDD) || (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// Segments that carry other pictures (thumbnails) whole.
bool mayHoldPictures(uchar m) { return (m >= 0xE0 && m <= 0xEF) || m == 0xFE; }
} // namespace

void MjpegReassembler::clear()
{
    buf.clear();
    at = Step::seek;
    pos = 0;
    start = -1;
    inner = -1;
}

void MjpegReassembler::openAt(qsizetype soiAt)
{
    at = Step::marker;
    start = soiAt;
    pos = soiAt + 2;
    framed = false;
    scanned = false;
    inner = -1;
    markers = 0;
}

void MjpegReassembler::drop()
{
    at = Step::seek;
    pos = inner >= 0 ? inner : std::max(pos, start + 1);
    start = -1;
    inner = -1;
}

bool MjpegReassembler::step(QByteArray &latest)
{
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    const qsizetype size = buf.size();
    const QByteArrayView soiView(soi, sizeof soi);
    switch (at) {
    case Step::seek: {
        const qsizetype found = findMarker(buf, soiView, pos, size);
        if (found < 0) {
            // A marker may straddle the next chunk.
            pos = std::max(pos, size - qsizetype(sizeof soi) + 1);
            return false;
        }
        openAt(found);
        return true;
    }
    case Step::marker: {
        // Fill bytes and stray bytes before a marker are skipped, as the
        // decoder skips them.
        pos = nextFF(buf, pos);
        if (pos + 1 >= size)
            return false;
        const uchar m = d[pos + 1];
        if (m == 0xFF || m == 0x00) {
            pos += m == 0xFF ? 1 : 2;
            return true;
        }
        // No decode reads a picture of more markers than any encoder
        // writes: its bytes are searched as garbage, not walked one by one.
        if (++markers > JpegBudget::maxMarkers) {
            drop();
            return true;
        }
        if (m == 0xD8) {
            if (pos + 2 >= size)
                return false;
            d[pos + 2] == 0xFF ? openAt(pos) : drop();
            return true;
        }
        if (m == 0xD9) {
            if (!scanned) {
                drop();
                return true;
            }
            latest = buf.mid(start, pos + 2 - start);
            at = Step::seek;
            pos += 2;
            start = -1;
            return true;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            return true;
        }
        // A scan before the frame, a second frame or a marker no decoder
        // reads: not this image.
        if (!isSegment(m) || (m == 0xDA && !framed) || (isFrame(m) && framed)) {
            drop();
            return true;
        }
        if (pos + 4 > size)
            return false;
        const qsizetype length = d[pos + 2] << 8 | d[pos + 3];
        if (length < 2) {
            drop();
            return true;
        }
        framed |= isFrame(m);
        segment = m;
        segmentEnd = pos + 2 + length;
        pos += 4;
        at = Step::body;
        return true;
    }
    case Step::body: {
        // A start marker inside the segment: a picture cut short before
        // another, unless the segment may carry pictures of its own.
        if (!mayHoldPictures(segment) || inner < 0) {
            const qsizetype found = findMarker(buf, soiView, pos, segmentEnd);
            if (found >= 0 && !mayHoldPictures(segment)) {
                openAt(found);
                return true;
            }
            if (found >= 0)
                inner = found;
        }
        const bool endsAtMarker = inner >= 0 && segment != 0xDA;
        if (segmentEnd + (endsAtMarker ? 1 : 0) > size) {
            pos = std::max(pos, std::min(segmentEnd, size) - qsizetype(sizeof soi) + 1);
            return false;
        }
        pos = segmentEnd;
        // A segment holding a start marker must end at a marker: if it does
        // not, its length ran past its picture into the next one.
        if (endsAtMarker && d[pos] != 0xFF) {
            drop();
            return true;
        }
        at = segment == 0xDA ? Step::entropy : Step::marker;
        scanned |= segment == 0xDA;
        return true;
    }
    case Step::entropy: {
        // Coded data: FF 00 is a stuffed FF, FF D0-D7 a restart; any other
        // marker ends the scan.
        pos = nextFF(buf, pos);
        if (pos + 1 >= size)
            return false;
        const uchar m = d[pos + 1];
        if (m == 0x00 || (m >= 0xD0 && m <= 0xD7))
            pos += 2;
        else if (m == 0xFF)
            pos += 1;
        else
            at = Step::marker;
        return true;
    }
    }
    return false;
}

QByteArray MjpegReassembler::push(QByteArrayView chunk)
{
    buf.append(chunk);
    QByteArray latest;
    while (step(latest)) {
    }
    if (start >= 0 ? buf.size() - start > openImageLimit : buf.size() - pos > noMarkerLimit) {
        clear();
        return latest;
    }
    // Bytes before the open image, or before where the search resumes, are done with.
    const qsizetype consumed = start >= 0 ? start : std::min(pos, buf.size());
    if (consumed > 0) {
        buf.remove(0, consumed);
        pos -= consumed;
        segmentEnd -= consumed;
        if (start >= 0)
            start -= consumed;
        if (inner >= 0)
            inner -= consumed;
    }
    // A burst (a thread that fell behind reads seconds of pictures at once)
    // grows the buffer to its size; that room is not kept for good.
    if (chunk.size() > burstChunk)
        buf.squeeze();
    return latest;
}

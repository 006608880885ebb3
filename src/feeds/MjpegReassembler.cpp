#include "feeds/MjpegReassembler.h"
#include "feeds/JpegBudget.h"
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {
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

// Phones list a main picture and one or two more; past this many the rest
// are not looked for.
constexpr qsizetype maxListed = 16;
} // namespace

// Every marker begins with 0xFF, which memchr finds several times faster
// than Qt's general substring search hashes its way through a picture.
qsizetype MjpegReassembler::find(qsizetype from, qsizetype to)
{
    const char *data = buf.constData();
    const qsizetype last = std::min(to, buf.size()) - 3;
    for (qsizetype at = from; at <= last; ++at) {
        const void *hit = std::memchr(data + at, 0xFF, size_t(last - at + 1));
        if (!hit)
            break;
        at = static_cast<const char *>(hit) - data;
        if (uchar(data[at + 1]) == 0xD8 && uchar(data[at + 2]) == 0xFF) {
            looked += at + 3 - from;
            return at;
        }
    }
    looked += std::max<qsizetype>(0, last + 3 - from);
    return -1;
}

qsizetype MjpegReassembler::nextFF(qsizetype from)
{
    const void *hit = std::memchr(buf.constData() + from, 0xFF, size_t(buf.size() - from));
    const qsizetype at = hit ? static_cast<const char *>(hit) - buf.constData() : buf.size();
    looked += at - from;
    return at;
}

void MjpegReassembler::clear()
{
    removed += buf.size();
    buf.clear();
    at = Step::seek;
    pos = 0;
    start = -1;
    inner = -1;
    strayInner = -1;
    listed.clear();
    secondaries.clear();
}

void MjpegReassembler::openAt(qsizetype soiAt)
{
    at = Step::marker;
    start = soiAt;
    pos = soiAt + 2;
    framed = false;
    scanned = false;
    inner = -1;
    strayInner = -1;
    markers = 0;
    listed.clear();
    while (!secondaries.isEmpty() && secondaries.front() < offset(soiAt))
        secondaries.removeFirst();
    shown = secondaries.isEmpty() || secondaries.front() != offset(soiAt);
}

void MjpegReassembler::drop(qsizetype back)
{
    // A picture that a decoder would read past stray bytes failed after
    // all: the start marker in that segment may be the picture after a cut.
    // Never twice over the same bytes, so each is walked a few times at most.
    if (back < 0 && strayInner >= 0 && offset(strayInner) >= wentBackFrom)
        back = strayInner;
    if (back >= 0) {
        wentBackFrom = std::max(wentBackFrom, offset(pos));
        pos = back;
    }
    at = Step::seek;
    start = -1;
    inner = -1;
    strayInner = -1;
    listed.clear();
}

bool MjpegReassembler::endSegmentHoldingPicture()
{
    // A decoder skips bytes other than FF, and FF 00, up to the next
    // marker. Past a few, the segment's length ran beyond its picture into
    // the next one: that one starts at the start marker inside.
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    qsizetype p = pos;
    for (; p - pos <= strayLimit; p += d[p] == 0xFF ? 2 : 1) {
        if (p + 1 >= buf.size())
            return false;
        if (d[p] == 0xFF && d[p + 1] != 0x00)
            break;
    }
    looked += p - pos;
    if (p - pos > strayLimit)
        drop(inner);
    else if (p > pos && strayInner < 0)
        strayInner = inner;
    return true;
}

void MjpegReassembler::readMpf(qsizetype body, qsizetype end)
{
    // APP2 "MPF": a TIFF header, an index IFD whose tag B002 holds a 16-byte
    // entry per picture, the entry's third word the picture's place counted
    // from the TIFF header (0 for this picture).
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    if (end - body < 12 || std::memcmp(d + body, "MPF\0", 4) != 0)
        return;
    const uchar *tiff = d + body + 4;
    const qint64 size = end - body - 4;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return;
    const auto u16 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at);
    };
    const auto u32 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at);
    };
    const qint64 ifd = u32(4);
    if (ifd + 2 > size)
        return;
    for (qint64 tag = ifd + 2, tags = u16(ifd); tags > 0 && tag + 12 <= size; --tags, tag += 12) {
        if (u16(tag) != 0xB002)
            continue;
        const qint64 bytes = u32(tag + 4), entries = u32(tag + 8);
        for (qint64 e = entries; e + 16 <= std::min(entries + bytes, size) && listed.size() < maxListed; e += 16)
            if (const quint32 place = u32(e + 8))
                listed << offset(body + 4) + place;
        return;
    }
}

bool MjpegReassembler::step(QByteArray &latest)
{
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    const qsizetype size = buf.size();
    ++looked;
    switch (at) {
    case Step::seek: {
        const qsizetype found = find(pos, size);
        if (found < 0) {
            // A marker may straddle the next chunk.
            pos = std::max(pos, size - 2);
            return false;
        }
        openAt(found);
        return true;
    }
    case Step::marker: {
        // Fill bytes and stray bytes before a marker are skipped, as the
        // decoder skips them.
        pos = nextFF(pos);
        if (pos + 1 >= size)
            return false;
        const uchar m = d[pos + 1];
        if (m == 0xFF) {
            const qsizetype from = pos;
            while (pos + 1 < size && d[pos + 1] == 0xFF)
                ++pos;
            looked += pos - from;
            return true;
        }
        if (m == 0x00) {
            pos += 2;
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
            pos += 2;
            // A phone's secondary pictures follow its main one: only the
            // main one is the camera's picture.
            if (shown) {
                latest = buf.mid(start, pos - start);
                secondaries.clear();
                for (const qint64 place : std::as_const(listed))
                    if (place >= offset(pos))
                        secondaries << place;
                std::sort(secondaries.begin(), secondaries.end());
            }
            at = Step::seek;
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
        segmentLength = d[pos + 2] << 8 | d[pos + 3];
        if (segmentLength < 2) {
            drop();
            return true;
        }
        framed |= isFrame(m);
        segment = m;
        segmentEnd = pos + 2 + segmentLength;
        pos += 4;
        inner = -1;
        at = Step::body;
        return true;
    }
    case Step::body: {
        // A start marker inside the segment: a picture cut short before
        // another, unless the segment may carry pictures of its own.
        if (inner < 0) {
            const qsizetype found = find(pos, segmentEnd);
            if (found >= 0 && !mayHoldPictures(segment)) {
                openAt(found);
                return true;
            }
            inner = found;
        }
        if (segmentEnd > size) {
            pos = std::max(pos, size - 2);
            return false;
        }
        pos = segmentEnd;
        if (inner >= 0) {
            if (!endSegmentHoldingPicture())
                return false;
            if (at == Step::seek)
                return true;
        }
        if (segment == 0xE2)
            readMpf(segmentEnd - segmentLength + 2, segmentEnd);
        at = segment == 0xDA ? Step::entropy : Step::marker;
        scanned |= segment == 0xDA;
        return true;
    }
    case Step::entropy: {
        // Coded data: FF 00 is a stuffed FF, FF D0-D7 a restart; any other
        // marker ends the scan.
        pos = nextFF(pos);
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
        removed += consumed;
        pos -= consumed;
        segmentEnd -= consumed;
        if (start >= 0)
            start -= consumed;
        if (inner >= 0)
            inner -= consumed;
        if (strayInner >= 0)
            strayInner -= consumed;
    }
    // A burst (a thread that fell behind reads seconds of pictures at once)
    // grows the buffer to its size; that room is not kept for good.
    if (chunk.size() > burstChunk)
        buf.squeeze();
    return latest;
}

#include "feeds/MjpegReassembler.h"
#include "feeds/JpegBudget.h"
#include <QVarLengthArray>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <optional>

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

quint32 be16(const uchar *p) { return qFromBigEndian<quint16>(p); }
quint32 be32(const uchar *p) { return qFromBigEndian<quint32>(p); }

// A picture a block carries, where the block itself says it lies: its
// start, and its size when the block gives one (0 when not).
struct Carried
{
    qsizetype at;
    qint64 size;
};

// The TIFF structure (EXIF's, MPF's) after a block's `tag`: its words in
// the byte order its header names. Callers keep each read within `size`.
struct Tiff
{
    const uchar *at = nullptr;
    qint64 size = 0;
    bool little = false;

    qint64 u16(qint64 o) const { return little ? qFromLittleEndian<quint16>(at + o) : qFromBigEndian<quint16>(at + o); }
    qint64 u32(qint64 o) const { return little ? qFromLittleEndian<quint32>(at + o) : qFromBigEndian<quint32>(at + o); }
};

std::optional<Tiff> tiffAfter(const uchar *d, qsizetype body, qsizetype end, QByteArrayView tag)
{
    if (end - body < tag.size() + 8 || std::memcmp(d + body, tag.data(), size_t(tag.size())) != 0)
        return {};
    const uchar *t = d + body + tag.size();
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M'))
        return {};
    return Tiff{t, end - body - tag.size(), little};
}

// An EXIF block's thumbnail: its second IFD's JPEG offset and length.
void exifThumbnail(const uchar *d, qsizetype body, qsizetype end, QVarLengthArray<Carried, 2> &out)
{
    const std::optional<Tiff> tiff = tiffAfter(d, body, end, QByteArrayView("Exif\0\0", 6));
    if (!tiff)
        return;
    const qint64 size = tiff->size;
    const auto u16 = [&](qint64 o) { return tiff->u16(o); };
    const auto u32 = [&](qint64 o) { return tiff->u32(o); };
    const qint64 ifd0 = u32(4);
    if (ifd0 + 2 > size)
        return;
    const qint64 next = ifd0 + 2 + 12 * u16(ifd0);
    if (next + 4 > size)
        return;
    const qint64 ifd1 = u32(next);
    if (ifd1 == 0 || ifd1 + 2 > size)
        return;
    qint64 place = 0, length = 0;
    for (qint64 e = ifd1 + 2, n = u16(ifd1); n > 0 && e + 12 <= size; --n, e += 12) {
        if (u16(e) == 0x0201)
            place = u32(e + 8);
        else if (u16(e) == 0x0202)
            length = u32(e + 8);
    }
    // Within the 64 KB an APP1 block holds, when its length is right.
    if (place > 0 && place <= 0xFFFF)
        out.append({body + 6 + qsizetype(place), length});
}

// A Photoshop block's thumbnail resources: a 28-byte header, then the JPEG.
void photoshopThumbnails(const uchar *d, qsizetype body, qsizetype end, QVarLengthArray<Carried, 2> &out)
{
    if (end - body < 14 || std::memcmp(d + body, "Photoshop 3.0\0", 14) != 0)
        return;
    for (qsizetype p = body + 14; p + 12 <= end && std::memcmp(d + p, "8BIM", 4) == 0;) {
        const quint32 id = be16(d + p + 4);
        const qsizetype sizeAt = p + 6 + ((1 + d[p + 6] + 1) & ~1);
        if (sizeAt + 4 > end)
            return;
        const qint64 size = be32(d + sizeAt);
        const qsizetype data = sizeAt + 4;
        if ((id == 0x040C || id == 0x0409) && size > 28)
            out.append({data + 28, size - 28});
        if (size > end - data)
            return;
        p = data + qsizetype(size) + (size & 1);
    }
}

// The pictures an APPn block carries where it says: an EXIF thumbnail, a
// JFXX one, a Photoshop one, a FlashPix stream that is a JPEG from its start.
QVarLengthArray<Carried, 2> carried(const uchar *d, qsizetype body, qsizetype end, uchar segment)
{
    QVarLengthArray<Carried, 2> out;
    if (segment == 0xE1)
        exifThumbnail(d, body, end, out);
    else if (segment == 0xED)
        photoshopThumbnails(d, body, end, out);
    else if (segment == 0xE0 && end - body >= 6 && std::memcmp(d + body, "JFXX\0\x10", 6) == 0)
        out.append({body + 6, 0});
    // FPXR, version 0, stream data: the contents list's index, then the
    // place in the stream (0: its start), then its bytes.
    else if (segment == 0xE2 && end - body >= 13 && std::memcmp(d + body, "FPXR\0\0\x02", 7) == 0
             && be32(d + body + 9) == 0)
        out.append({body + 13, 0});
    return out;
}

// The frame size (width × height) a picture's header segments give, read
// from its start marker at `at` up to `end`; 0 when they do not give it
// there.
qint64 frameArea(const uchar *d, qsizetype at, qsizetype end)
{
    for (qsizetype p = at + 2; p + 4 <= end && d[p] == 0xFF;) {
        const uchar m = d[p + 1];
        if (isFrame(m))
            return p + 9 <= end ? qint64(be16(d + p + 5)) * be16(d + p + 7) : 0;
        if (m == 0xDA || m == 0xD9)
            return 0;
        p += 2 + be16(d + p + 2);
    }
    return 0;
}

// The first 0xFF from `from` up to `end`, or `end`. Every marker begins
// with one, which memchr finds several times faster than Qt's general
// substring search hashes its way through a picture; where markers come
// thick, the next few bytes are looked at first, as a call to memchr costs
// more than they do.
const uchar *nextFFIn(const uchar *from, const uchar *end)
{
    for (const uchar *near = std::min(from + 8, end); from < near; ++from)
        if (*from == 0xFF)
            return from;
    const void *hit = from < end ? std::memchr(from, 0xFF, size_t(end - from)) : nullptr;
    return hit ? static_cast<const uchar *>(hit) : end;
}
} // namespace

qsizetype MjpegReassembler::find(qsizetype from, qsizetype to)
{
    const auto *data = reinterpret_cast<const uchar *>(buf.constData());
    const qsizetype last = std::min(to, buf.size()) - 3;
    for (qsizetype at = from; at <= last; ++at) {
        at = nextFFIn(data + at, data + last + 1) - data;
        if (at > last)
            break;
        if (data[at + 1] == 0xD8 && data[at + 2] == 0xFF) {
            looked += at + 3 - from;
            return at;
        }
    }
    looked += std::max<qsizetype>(0, last + 3 - from);
    return -1;
}

qsizetype MjpegReassembler::endMarker(qsizetype from, qsizetype to)
{
    // Blocks nest, and the walk goes back into them: a stretch already
    // searched is not searched again.
    // None lies in [knownFrom, scanFrom).
    qint64 knownFrom = offset(from), scanFrom = offset(from);
    if (endSearch.from >= 0 && offset(from) >= endSearch.from) {
        if (endSearch.at >= offset(from))
            return endSearch.at + 2 <= offset(to) ? qsizetype(endSearch.at - removed) : -1;
        if (endSearch.at < 0 && offset(from) <= endSearch.to) {
            if (offset(to) <= endSearch.to)
                return -1;
            knownFrom = endSearch.from;
            scanFrom = endSearch.to - 1;
        }
    }
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    qsizetype at = std::max<qsizetype>(from, qsizetype(scanFrom - removed));
    const qsizetype searchedFrom = at;
    qsizetype found = -1;
    while (at + 1 < to) {
        const void *hit = std::memchr(d + at, 0xFF, size_t(to - 1 - at));
        if (!hit)
            break;
        at = static_cast<const uchar *>(hit) - d;
        if (d[at + 1] == 0xD9) {
            found = at;
            break;
        }
        ++at;
    }
    looked += (found >= 0 ? found + 2 : to) - searchedFrom;
    endSearch = {knownFrom, found >= 0 ? offset(found) : -1, offset(to)};
    return found;
}

qsizetype MjpegReassembler::nextFFFar(qsizetype from)
{
    const auto *data = reinterpret_cast<const uchar *>(buf.constData());
    const void *hit = from < buf.size() ? std::memchr(data + from, 0xFF, size_t(buf.size() - from)) : nullptr;
    const qsizetype at = hit ? static_cast<const uchar *>(hit) - data : buf.size();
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
    thumbnails.clear();
    listed.clear();
    secondaries.clear();
    runAt = -1;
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
    if (!listed.isEmpty())
        listed.clear();
    const bool part = startsPart(soiAt);
    multipart |= part;
    // A picture met before the one open has ended carries its markers on;
    // a part's headers end the part before.
    if (part)
        markers = 0;
    hidden = multipart && !part ? -2 : -1;
    // Where markers come thick, this runs every few bytes: what thumbnails
    // and indexes ask is looked at only while there are any.
    if (!thumbnails.isEmpty() || runAt >= 0)
        openAmongCarried(offset(soiAt));
}

void MjpegReassembler::openAmongCarried(qint64 here)
{
    if (!thumbnails.isEmpty()) {
        thumbnails.removeIf([here](qint64 t) { return t < here; });
        if (thumbnails.contains(here))
            hidden = -2;
    }
    // A phone's secondary pictures follow its main one back to back, each
    // where its index says and of the size it says: only the main one is
    // the camera's picture.
    if (here == runAt) {
        const auto listedHere = std::lower_bound(secondaries.cbegin(), secondaries.cend(), here,
                                                 [](const Listed &l, qint64 at) { return l.at < at; });
        if (listedHere != secondaries.cend() && listedHere->at == here && hidden == -1)
            hidden = listedHere->size;
    } else if (runAt >= 0) {
        secondaries.clear();
        runAt = -1;
    }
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
    if (!listed.isEmpty())
        listed.clear();
}

void MjpegReassembler::endSegmentHoldingPicture()
{
    // Too short to hold a start marker or a block that points to one.
    if (segmentLength < 5)
        return;
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    const qsizetype body = segmentEnd - segmentLength + 2;
    QVarLengthArray<Carried, 2> thumbs = carried(d, body, segmentEnd, segment);
    std::sort(thumbs.begin(), thumbs.end(), [](const Carried &a, const Carried &b) { return a.at < b.at; });
    // A start marker inside that is not a thumbnail the block carries (nor,
    // in a multipart stream, inside this picture's part) may be the next
    // picture, after this one was cut short inside the block.
    const Carried *thumb = thumbs.begin();
    for (qsizetype from = body - 2, found; (found = find(from, segmentEnd)) >= 0;) {
        from = found + 3;
        while (thumb != thumbs.end() && thumb->at < found)
            ++thumb;
        if ((thumb != thumbs.end() && thumb->at == found) || (multipart && !startsPart(found)))
            continue;
        // A picture smaller than the camera's that ends inside the block is
        // one it carries where no pointer says (a maker's preview); the
        // next picture, if any, starts after it.
        if (const qsizetype ends = shownArea > 0 ? endMarker(found + 2, segmentEnd) : -1; ends >= 0) {
            const qint64 area = frameArea(d, found, ends);
            if (area > 0 && area < shownArea) {
                from = ends + 2;
                continue;
            }
        }
        inner = found;
        break;
    }
    // That picture's own header segments running past this segment's end:
    // this segment's length ran into it (whose blocks the walk would read
    // as this picture's).
    for (qsizetype p = inner + 2; inner >= 0 && p + 4 <= segmentEnd && d[p] == 0xFF;) {
        if (p + 2 + (d[p + 2] << 8 | d[p + 3]) > segmentEnd) {
            looked += p - inner;
            drop(inner);
            return;
        }
        if (d[p + 1] == 0xDA)
            break;
        p += 2 + (d[p + 2] << 8 | d[p + 3]);
        looked += 4;
    }
    qsizetype lastEnd = -2;
    for (const Carried &c : thumbs) {
        if (c.at >= segmentEnd) {
            // The block's length ends before its thumbnail: that is not the
            // camera's next picture either.
            if (thumbnails.size() < 64 && !thumbnails.contains(offset(c.at)))
                thumbnails << offset(c.at);
            continue;
        }
        if (c.at + 3 > segmentEnd || d[c.at] != 0xFF || d[c.at + 1] != 0xD8 || d[c.at + 2] != 0xFF)
            continue;
        // The block ends inside its thumbnail (short of the size it gives,
        // and before its end marker): a decoder would read the thumbnail's
        // tables and frame as the picture's own.
        if (c.size > 0 && segmentEnd >= c.at + c.size)
            continue;
        // The last end marker in the block, found once however many
        // thumbnails it lists.
        if (lastEnd == -2) {
            lastEnd = -1;
            for (qsizetype p = segmentEnd; p > body && lastEnd < 0;) {
                const void *hit = memrchr(d + body, 0xD9, size_t(p - body));
                if (!hit)
                    break;
                p = static_cast<const uchar *>(hit) - d;
                if (d[p - 1] == 0xFF)
                    lastEnd = p - 1;
            }
            looked += segmentEnd - std::max(body, lastEnd);
        }
        const bool ended = lastEnd >= c.at + 2;
        if (!ended) {
            drop(inner);
            return;
        }
    }
}

bool MjpegReassembler::strayAfterSegment()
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
    // entry per picture, the entry's second word the picture's size and its
    // third its place counted from the TIFF header (0 for this picture).
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    const std::optional<Tiff> tiff = tiffAfter(d, body, end, QByteArrayView("MPF\0", 4));
    if (!tiff)
        return;
    const qint64 size = tiff->size;
    const auto u16 = [&](qint64 o) { return tiff->u16(o); };
    const auto u32 = [&](qint64 o) { return tiff->u32(o); };
    const qint64 ifd = u32(4);
    if (ifd + 2 > size)
        return;
    for (qint64 tag = ifd + 2, tags = u16(ifd); tags > 0 && tag + 12 <= size; --tags, tag += 12) {
        if (u16(tag) != 0xB002)
            continue;
        const qint64 bytes = u32(tag + 4), entries = u32(tag + 8);
        for (qint64 e = entries; e + 16 <= std::min(entries + bytes, size); e += 16)
            if (const qint64 place = u32(e + 8))
                listed.append({offset(body + 4) + place, u32(e + 4)});
        looked += std::max<qint64>(0, std::min(entries + bytes, size) - entries);
        return;
    }
}

bool MjpegReassembler::step(QByteArray &latest)
{
    const auto *d = reinterpret_cast<const uchar *>(buf.constData());
    const qsizetype size = buf.size();
    ++stepped;
    // The walk goes on as far as the bytes allow, up to the next picture.
    for (;; ++looked) {
        switch (at) {
        case Step::seek: {
            // Where pictures come back to back the next one starts here.
            const bool here = pos + 2 < size && d[pos] == 0xFF && d[pos + 1] == 0xD8 && d[pos + 2] == 0xFF;
            looked += here ? 3 : 0;
            const qsizetype found = here ? pos : find(pos, size);
            if (found < 0) {
                // A marker may straddle the next chunk.
                pos = std::max(pos, size - 2);
                return false;
            }
            openAt(found);
            markers = 0;
            continue;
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
                continue;
            }
            // No decode reads a picture of more markers than any encoder
            // writes (stray FF 00 among them, and those of the pictures it
            // opened before it ended): its bytes are searched as garbage,
            // not walked one by one.
            if (++markers > JpegBudget::maxMarkers) {
                drop();
                continue;
            }
            // A marker that ends the image here starts no picture either:
            // the search goes on after it.
            const auto dropAfterMarker = [this] {
                pos += 2;
                drop();
            };
            if (m == 0x00) {
                pos += 2;
                continue;
            }
            if (m == 0xD8) {
                if (pos + 2 >= size)
                    return false;
                d[pos + 2] == 0xFF ? openAt(pos) : dropAfterMarker();
                continue;
            }
            if (m == 0xD9) {
                if (!scanned) {
                    dropAfterMarker();
                    continue;
                }
                pos += 2;
                at = Step::seek;
                if (hidden == -1 || (hidden >= 0 && offset(pos) - offset(start) != hidden)) {
                    latest = buf.mid(start, pos - start);
                    shownArea = frameArea(reinterpret_cast<const uchar *>(latest.constData()), 0, latest.size());
                    start = -1;
                    secondaries.clear();
                    for (const Listed &l : std::as_const(listed))
                        if (l.at >= offset(pos))
                            secondaries << l;
                    std::sort(secondaries.begin(), secondaries.end(),
                              [](const Listed &a, const Listed &b) { return a.at < b.at; });
                    runAt = offset(pos);
                    return true;
                }
                // The run of listed pictures goes on after this one.
                if (hidden >= 0)
                    runAt = offset(pos);
                start = -1;
                continue;
            }
            if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
                pos += 2;
                continue;
            }
            // A scan before the frame, a second frame or a marker no decoder
            // reads: not this image.
            if (!isSegment(m) || (m == 0xDA && !framed) || (isFrame(m) && framed)) {
                dropAfterMarker();
                continue;
            }
            if (pos + 4 > size)
                return false;
            segmentLength = d[pos + 2] << 8 | d[pos + 3];
            if (segmentLength < 2) {
                dropAfterMarker();
                continue;
            }
            framed |= isFrame(m);
            segment = m;
            segmentEnd = pos + 2 + segmentLength;
            // From its length: a picture cut there has the next one's start
            // marker in it.
            pos += 2;
            inner = -1;
            segmentRead = false;
            at = Step::body;
            continue;
        }
        case Step::body: {
            if (!segmentRead) {
                if (!mayHoldPictures(segment)) {
                    // A start marker inside a table or a frame: this picture
                    // was cut short before another.
                    if (const qsizetype found = find(pos, segmentEnd); found >= 0) {
                        openAt(found);
                        continue;
                    }
                    pos = std::max(pos, std::min(segmentEnd, size) - 2);
                }
                // A segment that may carry pictures is read whole, once.
                if (segmentEnd > size)
                    return false;
                pos = segmentEnd;
                segmentRead = true;
                if (mayHoldPictures(segment)) {
                    endSegmentHoldingPicture();
                    if (at == Step::seek)
                        continue;
                }
            }
            if (inner >= 0) {
                if (!strayAfterSegment())
                    return false;
                if (at == Step::seek)
                    continue;
            }
            if (segment == 0xE2)
                readMpf(segmentEnd - segmentLength + 2, segmentEnd);
            at = segment == 0xDA ? Step::entropy : Step::marker;
            scanned |= segment == 0xDA;
            continue;
        }
        case Step::entropy: {
            // Coded data: FF 00 is a stuffed FF, FF D0-D7 a restart; any
            // other marker ends the scan.
            for (;;) {
                pos = nextFF(pos);
                if (pos + 1 >= size)
                    return false;
                const uchar m = d[pos + 1];
                if (m == 0x00 || (m >= 0xD0 && m <= 0xD7))
                    pos += 2;
                else if (m == 0xFF)
                    pos += 1;
                else
                    break;
                ++looked;
            }
            at = Step::marker;
            continue;
        }
        }
    }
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
    // Bytes before the open image, or before where the search resumes, are
    // done with, but for the few that tell whether a picture starts a part.
    const qsizetype consumed = (start >= 0 ? start : std::min(pos, buf.size())) - 3;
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

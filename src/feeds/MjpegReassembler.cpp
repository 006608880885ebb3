#include "feeds/MjpegReassembler.h"
#include <algorithm>
#include <cstring>

namespace {
constexpr char soi[] = {char(0xFF), char(0xD8), char(0xFF)};
constexpr char eoi[] = {char(0xFF), char(0xD9)};

// Every marker begins with 0xFF, which memchr finds several times faster
// than Qt's general substring search hashes its way through a picture.
qsizetype findMarker(const QByteArray &buf, QByteArrayView marker, qsizetype from)
{
    const char *data = buf.constData();
    const qsizetype last = buf.size() - marker.size();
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
} // namespace

void MjpegReassembler::clear()
{
    buf.clear();
    startScan = 0;
    endScan = 0;
}

QByteArray MjpegReassembler::push(QByteArrayView chunk)
{
    buf.append(chunk);
    const QByteArrayView soiView(soi, sizeof soi);
    const QByteArrayView eoiView(eoi, sizeof eoi);
    QByteArray latest;
    qsizetype consumed = 0;
    for (;;) {
        const qsizetype start = findMarker(buf, soiView, std::max(consumed, startScan));
        if (start < 0) {
            if (buf.size() - consumed > noMarkerLimit) {
                clear();
                return latest;
            }
            // A marker may straddle the next chunk.
            startScan = std::max(consumed, buf.size() - qsizetype(sizeof soi) + 1);
            endScan = 0;
            break;
        }
        // The end marker must begin after the whole 3-byte start marker.
        const qsizetype end = findMarker(buf, eoiView, std::max(start + qsizetype(sizeof soi), endScan));
        if (end < 0) {
            consumed = start;
            startScan = start;
            endScan = std::max(start + qsizetype(sizeof soi), buf.size() - qsizetype(sizeof eoi) + 1);
            if (buf.size() - consumed > openImageLimit) {
                clear();
                return latest;
            }
            break;
        }
        latest = buf.mid(start, end + qsizetype(sizeof eoi) - start);
        consumed = end + qsizetype(sizeof eoi);
        startScan = consumed;
        endScan = 0;
    }
    if (consumed > 0) {
        buf.remove(0, consumed);
        startScan = std::max<qsizetype>(0, startScan - consumed);
        endScan = std::max<qsizetype>(0, endScan - consumed);
    }
    // A burst (a thread that fell behind reads seconds of pictures at once)
    // grows the buffer to its size; that room is not kept for good.
    if (chunk.size() > burstChunk)
        buf.squeeze();
    return latest;
}

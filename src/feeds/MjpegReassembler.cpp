#include "feeds/MjpegReassembler.h"
#include <algorithm>

namespace {
constexpr char soi[] = {char(0xFF), char(0xD8), char(0xFF)};
constexpr char eoi[] = {char(0xFF), char(0xD9)};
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
        const qsizetype start = buf.indexOf(soiView, std::max(consumed, startScan));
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
        const qsizetype end = buf.indexOf(eoiView, std::max(start + qsizetype(sizeof soi), endScan));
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
    return latest;
}

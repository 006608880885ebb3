/*
 * Cuts a byte stream that arrives in arbitrary chunks into length-prefixed records, and separately
 * splits a record into its NAL units. Both hand out views, not copies, so the bytes behind them
 * must outlive their use.
 */
#include "feeds/H264RecordParser.h"

void H264RecordParser::feed(QByteArrayView chunk, const std::function<void(QByteArrayView)> &onRecord)
{
    if (isBroken)
        return;
    buf.append(chunk);
    qsizetype pos = 0;
    while (buf.size() - pos >= 4) {
        const auto *p = reinterpret_cast<const uint8_t *>(buf.constData() + pos);
        const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        if (length > maxRecordLength) {
            // Waiting for that many bytes would freeze the picture for good.
            isBroken = true;
            buf.clear();
            return;
        }
        if (length == 0) {
            // No resynchronisation: the next byte starts a new header.
            buf.clear();
            return;
        }
        // Header and partial payload stay buffered, and the header is read again with the next
        // chunk.
        if (buf.size() - pos - 4 < qsizetype(length))
            break;
        // The view points into buf, so consumed bytes are removed only after the loop, and
        // onRecord must not feed this parser.
        onRecord(QByteArrayView(buf.constData() + pos + 4, qsizetype(length)));
        pos += 4 + qsizetype(length);
    }
    if (pos > 0)
        buf.remove(0, pos);
}

std::vector<QByteArrayView> H264RecordParser::splitAnnexB(QByteArrayView payload)
{
    std::vector<QByteArrayView> units;
    const auto *d = reinterpret_cast<const uint8_t *>(payload.data());
    const qsizetype n = payload.size();
    if (n < 3)
        return units;
    qsizetype unitStart = -1;
    auto close = [&](qsizetype end) {
        // Drops bytes before the first start code and empty units, so callers may read a unit's
        // first byte.
        if (unitStart >= 0 && end > unitStart)
            units.emplace_back(payload.data() + unitStart, end - unitStart);
    };
    qsizetype i = 0;
    while (i + 3 <= n) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            close(i);
            i += 3;
            unitStart = i;
        } else if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && i + 4 <= n && d[i + 3] == 1) {
            close(i);
            i += 4;
            unitStart = i;
        } else {
            ++i;
        }
    }
    close(n);
    return units;
}

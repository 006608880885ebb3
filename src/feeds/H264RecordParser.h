#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>
#include <vector>

// Cuts an /h264 body into its frame records: a 4-byte big-endian payload
// length, then that many bytes of one Annex-B access unit. The buffer never
// holds more than one unfinished record.
class H264RecordParser
{
public:
    // Lengths from 1 up to this are records; a zero length ends the buffer,
    // a longer one breaks the stream.
    static constexpr uint32_t maxRecordLength = 49'999'999;

    // Appends a chunk and hands every record it completes to onRecord, in
    // order, before returning. The view is valid during the call only.
    void feed(QByteArrayView chunk, const std::function<void(QByteArrayView payload)> &onRecord);

    qsizetype buffered() const { return buf.size(); }
    // A length past the cap was read: nothing after it can be trusted, and
    // every later chunk is dropped.
    bool broken() const { return isBroken; }

    // The NAL units of one Annex-B payload, in order, without start codes.
    // The views point into payload.
    static std::vector<QByteArrayView> splitAnnexB(QByteArrayView payload);

private:
    QByteArray buf;
    bool isBroken = false;
};

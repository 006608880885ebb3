#pragma once
#include "feeds/Frame.h"
#include "feeds/H264RecordParser.h"
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <vector>

// Turns an /h264 body into BGRA pictures. One decoder context is kept for the
// current parameter sets and rebuilt only when a set actually changes. Not
// thread-safe: one thread feeds it, and pictures are delivered on that thread.
class H264StreamDecoder
{
public:
    H264StreamDecoder();
    ~H264StreamDecoder();
    H264StreamDecoder(const H264StreamDecoder &) = delete;
    H264StreamDecoder &operator=(const H264StreamDecoder &) = delete;

    // Receives every decoded picture as a 32-bit BGRA frame.
    std::function<void(const FramePtr &)> onPixelBuffer;
    // Receives every decoded picture as the decoder made it, without a copy
    // (4:2:0 pictures as I420 over the decoder's own buffer, others
    // converted to BGRA), for callers that convert and scale themselves.
    std::function<void(const FramePtr &)> onPicture;

    // Appends a chunk of the body and decodes every record it completes.
    void feed(QByteArrayView chunk);

    static std::vector<QByteArrayView> splitAnnexB(QByteArrayView payload)
    {
        return H264RecordParser::splitAnnexB(payload);
    }

    // Drops the decoder context; decoding resumes only when a parameter set
    // arrives that differs from the stored one.
    void invalidate();

    bool hasSession() const;
    qsizetype buffered() const { return records.buffered(); }
    // The record stream is corrupt; the connection should end.
    bool broken() const { return records.broken(); }

private:
    struct Session;

    void handleRecord(QByteArrayView payload);
    void rebuild();
    void decode(const std::vector<QByteArrayView> &slices);

    H264RecordParser records;
    std::unique_ptr<Session> session;
    QByteArray formatDesc;
    QByteArray sps;
    QByteArray pps;
};

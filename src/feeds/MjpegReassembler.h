#pragma once
#include <QByteArray>
#include <QByteArrayView>

// Cuts JPEG images out of an MJPEG byte stream by their markers alone (no
// multipart parsing). Memory stays bounded whatever the peer sends.
class MjpegReassembler
{
public:
    // Garbage without a start marker is kept up to this many bytes.
    static constexpr qsizetype noMarkerLimit = 2'000'000;
    // An image whose end marker never comes is kept up to this many bytes.
    static constexpr qsizetype openImageLimit = 8'000'000;

    // Appends one chunk and returns the newest whole JPEG it completed (empty
    // when none); earlier images of the same chunk are dropped unseen.
    QByteArray push(QByteArrayView chunk);

    // A chunk larger than this is a backlog read at once: the room it took
    // is given back after it.
    static constexpr qsizetype burstChunk = 2'000'000;

    qsizetype buffered() const { return buf.size(); }
    qsizetype capacity() const { return buf.capacity(); }
    void clear();

private:
    QByteArray buf;
    // Where the next searches resume, so a slowly arriving image is not
    // rescanned from its start on every chunk.
    qsizetype startScan = 0;
    qsizetype endScan = 0;
};

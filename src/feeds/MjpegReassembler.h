#pragma once
#include <QByteArray>
#include <QByteArrayView>

// Cuts JPEG images out of an MJPEG byte stream by their markers alone (no
// multipart parsing): from a start marker, segment by segment by their
// lengths, and through each scan's coded data to the end marker, so an end
// marker inside a segment (an EXIF or Photoshop thumbnail's) is not taken
// for the picture's. Memory stays bounded whatever the peer sends.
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
    enum class Step { seek, marker, body, entropy };
    // One step of the walk; false when it needs more bytes.
    bool step(QByteArray &latest);
    void openAt(qsizetype at);
    // The open image is not one: the search resumes at the first start
    // marker met inside it, or where the walk stopped.
    void drop();

    QByteArray buf;
    // Where the walk is and what it reads there, kept between chunks so a
    // slowly arriving image is not rescanned from its start on every chunk.
    Step at = Step::seek;
    qsizetype pos = 0;
    qsizetype start = -1;
    qsizetype segmentEnd = 0;
    uchar segment = 0;
    bool framed = false;
    bool scanned = false;
    int markers = 0;
    // A start marker inside an APPn or comment segment: a thumbnail, or a
    // whole image after a length that ran too far.
    qsizetype inner = -1;
};

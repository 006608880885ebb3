#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts JPEG images out of an MJPEG byte stream by their markers alone (no
// multipart parsing): from a start marker, segment by segment by their
// lengths, and through each scan's coded data to the end marker, so an end
// marker inside a segment (an EXIF or Photoshop thumbnail's) is not taken
// for the picture's. Memory stays bounded whatever the peer sends, and so
// does the work per byte: the walk does not go back over bytes it has
// walked, but for the few cases below.
class MjpegReassembler
{
public:
    // Garbage without a start marker is kept up to this many bytes.
    static constexpr qsizetype noMarkerLimit = 2'000'000;
    // An image whose end marker never comes is kept up to this many bytes.
    static constexpr qsizetype openImageLimit = 8'000'000;
    // Stray bytes after a segment holding a start marker that a decoder
    // skips (with a warning) to the next marker: up to this many, the
    // segment still ends there; more, and its length ran past its picture.
    static constexpr qsizetype strayLimit = 16;

    // Appends one chunk and returns the newest whole JPEG it completed (empty
    // when none); earlier images of the same chunk are dropped unseen.
    QByteArray push(QByteArrayView chunk);

    // A chunk larger than this is a backlog read at once: the room it took
    // is given back after it.
    static constexpr qsizetype burstChunk = 2'000'000;

    qsizetype buffered() const { return buf.size(); }
    qsizetype capacity() const { return buf.capacity(); }
    void clear();
    // Bytes looked at so far, each time one was looked at, and the calls
    // into the walk (each costing many times a byte the search passes):
    // what cutting has cost, for the tests that bound it.
    qint64 visits() const { return looked; }
    qint64 steps() const { return stepped; }

private:
    enum class Step { seek, marker, body, entropy };
    // A picture a phone's MPF index lists: where it starts and its size.
    struct Listed
    {
        qint64 at;
        qint64 size;
    };
    // Walks on as far as the bytes allow: true when it cut a picture (into
    // `latest`), false when it needs more bytes.
    bool step(QByteArray &latest);
    void openAt(qsizetype at);
    // The open image is not one: the search resumes where the walk stopped,
    // or at `back` (a start marker inside it).
    void drop(qsizetype back = -1);
    // At the end of a segment that may carry pictures (read whole): finds
    // the start marker inside that may begin the next picture, or drops the
    // picture when the segment ends inside a thumbnail it carries.
    void endSegmentHoldingPicture();
    // After such a segment holding a start marker: goes on past a few stray
    // bytes, or drops back to that marker; false when that needs more bytes.
    bool strayAfterSegment();
    void readMpf(qsizetype body, qsizetype end);
    void openAmongCarried(qint64 here);
    // The bytes before `at` end a multipart part's headers.
    bool startsPart(qsizetype at) const
    {
        const char *d = buf.constData();
        return at >= 2 && d[at - 1] == '\n'
            && (d[at - 2] == '\n' || (at >= 3 && d[at - 2] == '\r' && d[at - 3] == '\n'));
    }
    // The first start marker from `from` up to `to`; -1 when none.
    qsizetype find(qsizetype from, qsizetype to);
    // The first FF from `from`, or the buffer's end; most often it is there.
    qsizetype nextFF(qsizetype from)
    {
        return from < buf.size() && uchar(buf.constData()[from]) == 0xFF ? from : nextFFFar(from);
    }
    qsizetype nextFFFar(qsizetype from);
    // The first end marker from `from` up to `to`; -1 when none.
    qsizetype endMarker(qsizetype from, qsizetype to);
    qint64 offset(qsizetype at) const { return removed + at; }

    QByteArray buf;
    // Stream bytes removed before the buffer's start.
    qint64 removed = 0;
    // Where the walk is and what it reads there, kept between chunks so a
    // slowly arriving image is not rescanned from its start on every chunk.
    Step at = Step::seek;
    qsizetype pos = 0;
    qsizetype start = -1;
    qsizetype segmentEnd = 0;
    qsizetype segmentLength = 0;
    uchar segment = 0;
    bool framed = false;
    bool scanned = false;
    // The segment's bytes were read for what it carries.
    bool segmentRead = false;
    // The open image is not the camera's picture (-2), or is not when it is
    // of this size (a listed secondary picture); -1 when it is.
    qint64 hidden = -1;
    // Pictures have come each at the start of a multipart part: a picture
    // that does not start one is inside another's part.
    bool multipart = false;
    int markers = 0;
    // The first start marker inside the current APPn or comment segment
    // that may begin another picture (not a thumbnail it carries): a whole
    // image after a length that ran too far.
    qsizetype inner = -1;
    // That of a segment which ended only after stray bytes: the image may
    // be the one after a cut, or a whole picture a decoder reads.
    qsizetype strayInner = -1;
    // The walk never goes back again before where it went back from last.
    qint64 wentBackFrom = 0;
    // Thumbnails whose blocks ended before them, as stream offsets.
    QList<qint64> thumbnails;
    // Secondary pictures the open image's MPF index lists, then those of the
    // last image cut; the next of them is expected at `runAt`.
    QList<Listed> listed;
    QList<Listed> secondaries;
    qint64 runAt = -1;
    // The frame size of the last picture cut: a picture inside a block
    // smaller than that is a preview the block carries.
    qint64 shownArea = 0;
    // The last search for an end marker, as stream offsets: from where, the
    // first found (-1: none), and up to where it looked.
    struct EndSearch
    {
        qint64 from = -1;
        qint64 at = -1;
        qint64 to = -1;
    } endSearch;
    qint64 looked = 0;
    qint64 stepped = 0;
};

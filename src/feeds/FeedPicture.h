#pragma once
#include "feeds/Frame.h"
#include <QByteArray>
#include <QSize>

// The newest picture a feed keeps, cheap to copy and safe to use on any
// thread: the continuously decoded frame (possibly scaled down), plus what
// a full-size picture is made from on demand — the compressed JPEG of an
// MJPEG stream (turned upright, as its EXIF block asks, once decoded), or
// the decoder's or camera's own full-size picture. Making
// pixels from it may cost a decode: do that off the main thread.
class FeedPicture
{
public:
    FeedPicture() = default;
    // `jpegSize`: the JPEG's size when its header has been read already,
    // upright.
    FeedPicture(FramePtr shown, QByteArray jpeg, FramePtr original, QSize jpegSize = {});

    // Which picture of its feed this is and when the feed kept it (see
    // CameraFeed::newestStamp): a picture with the number of one already
    // looked at is that same picture again.
    struct Stamp
    {
        quint64 number = 0;
        // Seconds on the feed clock's steady time; 0 when unknown.
        double keptAt = 0;
    };
    const Stamp &stamp() const { return kept; }
    FeedPicture &stamped(Stamp s)
    {
        kept = s;
        return *this;
    }

    bool isNull() const { return !frame && jpeg.isEmpty() && !original; }
    // The continuous frame, as measured and shown.
    const FramePtr &continuous() const { return frame; }
    // The picture's own size, before any scaling; empty when unknown.
    QSize fullSize() const;

    // The picture at full size (evidence never gets smaller); null without one.
    FramePtr full() const;
    // The same when it is already decoded (no work to get it); else null.
    FramePtr decodedFull() const;
    // The picture at least min(maxWidth, full width) wide, made as cheaply as
    // possible (the continuous frame when it is large enough, else the
    // smallest decode that covers the width; where only a full decode would,
    // the picture's planes averaged straight down to the width); callers
    // scale it down to fit.
    FramePtr atLeast(int maxWidth) const;

private:
    FramePtr upright(FramePtr decoded) const;

    FramePtr frame;
    QByteArray jpeg;
    FramePtr original;
    int orientation = 1;
    QSize jpegSize;
    Stamp kept;
};

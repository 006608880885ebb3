#pragma once
#include "feeds/Frame.h"
#include <QByteArrayView>
#include <QSize>

class FramePool;

// The EXIF orientation of a JPEG (phones store the picture as the sensor saw
// it and say how to turn it), and decoded pictures turned upright. The JPEG
// itself is never turned: a lossless turn decodes every coefficient and
// writes them all again, at a cost and a size no marker tells (values
// stored in two bits can take thirty in the new file), where the decoded
// pixels are turned in the memory they were decoded into.
// Safe on any thread.
namespace ExifOrientation {

// The orientation the picture's EXIF block asks for, 1 to 8 as the tag
// numbers them; 1 when there is none or it cannot be read. Only the segments
// before the image data are looked at, every length and offset checked
// against the bytes present.
int read(QByteArrayView jpeg);

// A picture of `size` once turned as `orientation` asks: its sides swapped
// for a quarter turn (5 to 8). The same either way round, so it also gives
// the stored size a size wanted upright asks for.
QSize turned(QSize size, int orientation);

// The BGRA frame turned upright as `orientation` asks: in its own memory
// when nothing else holds it (hand it over with std::move), so a turn costs
// a pass or two over the picture and about 1% of its memory, never a second
// picture; else in a frame of `pool`. The frame itself when it is upright
// already (or not BGRA); null when no buffer could be had (or its rows are
// not whole pixels).
FramePtr upright(FramePtr frame, int orientation, FramePool &pool);

} // namespace ExifOrientation

#pragma once
#include "feeds/Frame.h"
#include <QImage>
#include <QSize>

namespace FrameImage {
// The frame as a 32-bit image (QImage::Format_RGB32, i.e. BGRA in memory),
// scaled down to at most maxWidth pixels wide when maxWidth > 0 (never
// enlarged). A null image for a frame that cannot be read.
QImage toImage(const Frame &frame, int maxWidth = 0);

// Same, but an unscaled BGRA frame is wrapped rather than copied: the image
// shares the frame's pixels (read-only) and keeps the frame alive.
QImage toImage(const FramePtr &frame, int maxWidth = 0);

// The size toImage gives a width x height frame for maxWidth: width capped,
// aspect kept (height rounded, at least 1).
QSize scaledSize(int width, int height, int maxWidth);
} // namespace FrameImage

#pragma once
#include "feeds/Frame.h"
#include <QImage>

namespace FrameImage {
// The frame as a 32-bit image (QImage::Format_RGB32, i.e. BGRA in memory),
// scaled down to at most maxWidth pixels wide when maxWidth > 0 (never
// enlarged). A null image for a frame that cannot be read.
QImage toImage(const Frame &frame, int maxWidth = 0);
} // namespace FrameImage

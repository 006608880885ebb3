#include "feeds/FrameImage.h"

QImage FrameImage::toImage(const Frame &frame, int maxWidth)
{
    // Only BGRA for now; the frame-image work covers every format.
    if (!frame.isValid() || frame.format() != Frame::Format::BGRA)
        return {};
    QImage img(frame.plane(0), frame.width(), frame.height(), frame.stride(0), QImage::Format_RGB32);
    QImage out = img.copy();
    if (maxWidth > 0 && out.width() > maxWidth)
        out = out.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    return out;
}

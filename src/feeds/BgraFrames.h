#pragma once
#include "feeds/Frame.h"
#include <QImage>
#include <memory>

// BGRA frames for the stream decoders: memory is not cleared (the decoder
// writes every byte), and a shown image shares the frame's pixels.
namespace BgraFrames {
// A width × height BGRA frame; null for an empty or absurd size.
std::shared_ptr<Frame> allocate(int width, int height);
// The frame as an RGB32 image over the same memory; the image keeps the
// frame alive and copies only when someone paints into it.
QImage image(const FramePtr &frame);
} // namespace BgraFrames

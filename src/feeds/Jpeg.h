#pragma once
#include "feeds/Frame.h"
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>

// JPEG through libturbojpeg, for evidence frames, streams and the relay.
// Safe on any thread (each thread keeps its own codec handles).
namespace Jpeg {
// JPEG bytes of the image at quality 1...100 (4:2:0); empty on failure.
// 32-bit images are compressed from their own pixels without a copy.
QByteArray encode(const QImage &image, int quality);
// JPEG bytes of a BGRA frame; empty for any other format or on failure.
QByteArray encode(const Frame &bgra, int quality);

// A BGRA frame (opaque) from JPEG bytes; null when they are not a readable
// JPEG or over the decode budget (see JpegBudget). A truncated image decodes
// with what arrived.
FramePtr decode(const uint8_t *data, size_t size);
FramePtr decode(const QByteArray &bytes);
// The same, decoded at the largest of the decoder's own scale-down steps
// that fits within `within` (much cheaper than decoding full size and
// scaling); null when none fits.
FramePtr decodeScaled(const QByteArray &bytes, QSize within);
// The picture's size from its header alone (one that only warned included);
// empty when it does not parse.
QSize size(const QByteArray &bytes);
} // namespace Jpeg

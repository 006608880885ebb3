#include "feeds/FeedPicture.h"
#include "feeds/DecodeSize.h"
#include "feeds/ExifOrientation.h"
#include "feeds/FrameScaler.h"
#include "feeds/Jpeg.h"
#include "feeds/StreamJpegDecoder.h"
#include <algorithm>

namespace {
QSize sizeOf(const FramePtr &f) { return f ? QSize(f->width(), f->height()) : QSize(); }
} // namespace

FeedPicture::FeedPicture(FramePtr shown, QByteArray jpeg, FramePtr original, QSize jpegSize)
    : frame(std::move(shown)), jpeg(std::move(jpeg)), original(std::move(original)),
      orientation(this->jpeg.isEmpty() ? 1 : ExifOrientation::read(this->jpeg)),
      jpegSize(this->jpeg.isEmpty() || !jpegSize.isEmpty()
                   ? jpegSize
                   : ExifOrientation::turned(Jpeg::size(this->jpeg), orientation))
{
}

FramePtr FeedPicture::upright(FramePtr decoded) const
{
    if (orientation == 1 || !decoded)
        return decoded;
    // Turned in the memory it was decoded into: a sideways picture at full
    // size takes what an upright one takes. (The pool is for a copy, never
    // made for a decode nothing else holds.)
    return ExifOrientation::upright(std::move(decoded), orientation, *FramePool::create(1));
}

QSize FeedPicture::fullSize() const
{
    if (original)
        return sizeOf(original);
    if (!jpegSize.isEmpty())
        return jpegSize;
    return sizeOf(frame);
}

FramePtr FeedPicture::full() const
{
    if (original)
        return original;
    if (!jpeg.isEmpty() && (!frame || sizeOf(frame) != jpegSize))
        if (FramePtr decoded = upright(Jpeg::decode(jpeg)))
            return decoded;
    return frame;
}

FramePtr FeedPicture::decodedFull() const
{
    if (original)
        return original;
    if (!jpeg.isEmpty() && (!frame || sizeOf(frame) != jpegSize))
        return nullptr;
    return frame;
}

FramePtr FeedPicture::atLeast(int maxWidth) const
{
    const QSize whole = fullSize();
    const int wanted = maxWidth > 0 ? std::min(maxWidth, whole.width()) : whole.width();
    if (frame && frame->width() >= wanted)
        return frame;
    if (original)
        return original;
    if (!jpeg.isEmpty() && !whole.isEmpty()) {
        // Decoded as the JPEG is stored, then turned.
        const QSize stored = ExifOrientation::turned(whole, orientation);
        const QSize wantedStored = ExifOrientation::turned(QSize(wanted, 1), orientation);
        const DecodeSize::Factor f = DecodeSize::jpegFactor(stored, wantedStored);
        // Only a full decode covers the width, yet less is wanted: straight
        // from the planes to that width, never converted whole.
        if (f == DecodeSize::Factor{} && wanted < whole.width()) {
            StreamJpegDecoder decoder;
            if (const auto planes = decoder.decodePlanes(jpeg))
                if (FramePtr scaled = FrameScaler().toBgra(*planes, DecodeSize::cover(stored, wantedStored),
                                                           *decoder.framePool(), true))
                    return upright(std::move(scaled));
        }
        if (FramePtr decoded = upright(Jpeg::decodeScaled(jpeg, DecodeSize::scaled(stored, f))))
            return decoded;
    }
    return frame;
}

#include "feeds/FeedPicture.h"
#include "feeds/DecodeSize.h"
#include "feeds/FrameScaler.h"
#include "feeds/Jpeg.h"
#include "feeds/StreamJpegDecoder.h"
#include <algorithm>

namespace {
QSize sizeOf(const FramePtr &f) { return f ? QSize(f->width(), f->height()) : QSize(); }
} // namespace

FeedPicture::FeedPicture(FramePtr shown, QByteArray jpeg, FramePtr original, QSize jpegSize)
    : frame(std::move(shown)), jpeg(std::move(jpeg)), original(std::move(original)),
      jpegSize(this->jpeg.isEmpty() || !jpegSize.isEmpty() ? jpegSize : Jpeg::size(this->jpeg))
{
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
        if (FramePtr decoded = Jpeg::decode(jpeg))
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
        const DecodeSize::Factor f = DecodeSize::jpegFactor(whole, QSize(wanted, 1));
        // Only a full decode covers the width, yet less is wanted: straight
        // from the planes to that width, never converted whole.
        if (f == DecodeSize::Factor{} && wanted < whole.width()) {
            StreamJpegDecoder decoder;
            if (const auto planes = decoder.decodePlanes(jpeg))
                if (FramePtr scaled = FrameScaler().toBgra(*planes, DecodeSize::cover(whole, QSize(wanted, 1)),
                                                           *decoder.framePool(), true))
                    return scaled;
        }
        if (FramePtr decoded = Jpeg::decodeScaled(jpeg, DecodeSize::scaled(whole, f)))
            return decoded;
    }
    return frame;
}

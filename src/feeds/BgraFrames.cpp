#include "feeds/BgraFrames.h"
#include <cstdlib>

namespace {
// Larger than any picture a camera sends; bounds what a damaged stream can ask for.
constexpr int maxSide = 16384;
} // namespace

std::shared_ptr<Frame> BgraFrames::allocate(int width, int height)
{
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return nullptr;
    const int stride = Frame::minStride(Frame::Format::BGRA, width, 0);
    const size_t bytes = (size_t(stride) * size_t(height) + 63) / 64 * 64;
    void *mem = std::aligned_alloc(64, bytes);
    if (!mem)
        return nullptr;
    std::shared_ptr<const void> owner(mem, [](const void *p) { std::free(const_cast<void *>(p)); });
    auto *pixels = static_cast<const uint8_t *>(mem);
    auto frame = Frame::wrap(Frame::Format::BGRA, width, height, {pixels, nullptr, nullptr}, {stride, 0, 0},
                             std::move(owner));
    return std::const_pointer_cast<Frame>(frame);
}

QImage BgraFrames::image(const FramePtr &frame)
{
    if (!frame || !frame->isValid() || frame->format() != Frame::Format::BGRA)
        return {};
    auto *keep = new FramePtr(frame);
    return QImage(frame->plane(0), frame->width(), frame->height(), frame->stride(0), QImage::Format_RGB32,
                  [](void *p) { delete static_cast<FramePtr *>(p); }, keep);
}

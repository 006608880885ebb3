#include "feeds/BgraFrames.h"
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
// Larger than any picture a camera sends; bounds what a damaged stream can ask for.
constexpr int maxSide = 16384;

// Recently released buffers of the current picture size. A 1080p frame is
// 8 MB: taking fresh pages from the kernel for every frame costs as much as
// a good part of the decode.
class Recycler
{
public:
    void *take(size_t bytes)
    {
        {
            std::lock_guard guard(lock);
            if (bytes == size && !spare.empty()) {
                void *p = spare.back();
                spare.pop_back();
                return p;
            }
        }
        return std::aligned_alloc(64, bytes);
    }

    void give(void *p, size_t bytes)
    {
        std::unique_lock guard(lock);
        if (bytes != size) {
            // The stream changed size: the old buffers are of no further use.
            std::vector<void *> old;
            old.swap(spare);
            size = bytes;
            guard.unlock();
            for (void *q : old)
                std::free(q);
            guard.lock();
        }
        if (spare.size() < keep) {
            spare.push_back(p);
            return;
        }
        guard.unlock();
        std::free(p);
    }

private:
    static constexpr size_t keep = 6;
    std::mutex lock;
    size_t size = 0;
    std::vector<void *> spare;
};

// Never destroyed: frames may outlive every other static.
Recycler &recycler()
{
    static auto *r = new Recycler;
    return *r;
}
} // namespace

std::shared_ptr<Frame> BgraFrames::allocate(int width, int height)
{
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return nullptr;
    const int stride = Frame::minStride(Frame::Format::BGRA, width, 0);
    const size_t bytes = (size_t(stride) * size_t(height) + 63) / 64 * 64;
    void *mem = recycler().take(bytes);
    if (!mem)
        return nullptr;
    std::shared_ptr<const void> owner(mem, [bytes](const void *p) { recycler().give(const_cast<void *>(p), bytes); });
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

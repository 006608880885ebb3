/*
 * Lends out 64-byte aligned BGRA buffers wrapped as frames and takes them back when the last
 * reference to a frame's memory goes. Spares sit on shelves keyed by exact byte size, ordered by
 * latest request, and the lock guards the shelves. Allocating and most freeing happen outside it.
 */
#include "feeds/FramePool.h"
#include <algorithm>
#include <cstdlib>

namespace {
// Larger than any picture a camera sends; bounds what a damaged stream can ask for.
constexpr int maxSide = 16384;
} // namespace

std::shared_ptr<FramePool> FramePool::create(size_t keep) { return std::make_shared<FramePool>(keep); }

FramePool::~FramePool()
{
    // No lock needed: each frame still out holds a reference to the pool, so none can be giving a
    // buffer back now.
    for (Shelf &s : shelf)
        for (void *p : s.spare)
            std::free(p);
}

size_t FramePool::spares() const
{
    std::lock_guard guard(lock);
    size_t n = 0;
    for (const Shelf &s : shelf)
        n += s.spare.size();
    return n;
}

std::shared_ptr<Frame> FramePool::take(int width, int height)
{
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return nullptr;
    const int stride = Frame::minStride(Frame::Format::BGRA, width, 0);
    // aligned_alloc wants a multiple of the alignment, so 1200 bytes become 1216.
    const size_t bytes = (size_t(stride) * size_t(height) + 63) / 64 * 64;
    void *mem = nullptr;
    std::vector<void *> old;
    {
        std::lock_guard guard(lock);
        auto it = std::find_if(shelf.begin(), shelf.end(), [bytes](const Shelf &s) { return s.bytes == bytes; });
        if (it == shelf.end()) {
            // A new size: the size asked for longest ago is of no further use.
            if (shelf.size() == shelves) {
                old.swap(shelf.back().spare);
                shelf.pop_back();
            }
            shelf.insert(shelf.begin(), Shelf{bytes, {}});
        } else {
            // Moves the found shelf to the front and keeps the others in order: A, B, C becomes C,
            // A, B when C is asked for.
            std::rotate(shelf.begin(), it, it + 1);
            if (!shelf.front().spare.empty()) {
                mem = shelf.front().spare.back();
                shelf.front().spare.pop_back();
            }
        }
    }
    for (void *p : old)
        std::free(p);
    if (!mem) {
        mem = std::aligned_alloc(64, bytes);
        if (!mem)
            return nullptr;
        fresh.fetch_add(1, std::memory_order_relaxed);
    }
    // shared_from_this needs the pool to be owned by a shared_ptr, which create provides.
    std::shared_ptr<const void> owner(mem, [pool = shared_from_this(), bytes](const void *p) {
        pool->give(const_cast<void *>(p), bytes);
    });
    auto frame = Frame::wrap(Frame::Format::BGRA, width, height, {static_cast<const uint8_t *>(mem), nullptr, nullptr},
                             {stride, 0, 0}, std::move(owner));
    return std::const_pointer_cast<Frame>(frame);
}

void FramePool::give(void *buffer, size_t bytes)
{
    {
        std::lock_guard guard(lock);
        // A frame of a size no longer asked for is let go.
        const auto it = std::find_if(shelf.begin(), shelf.end(), [bytes](const Shelf &s) { return s.bytes == bytes; });
        // A 921600-byte buffer fits six times, so keep decides; a 3686400-byte one fits once.
        const size_t fits = std::max<size_t>(1, spareBytes / bytes);
        if (it != shelf.end() && it->spare.size() < std::min(keep, fits)) {
            it->spare.push_back(buffer);
            // Marks the buffer as shelved, which turns the free below into a no-op.
            buffer = nullptr;
        }
    }
    std::free(buffer);
}

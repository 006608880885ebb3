#pragma once
#include "feeds/Frame.h"
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// One feed's BGRA buffers, reused frame after frame. Frames hold the pool
// alive, so a frame may outlive its feed. A feed has a few frames in flight
// (newest decoded, newest shown, one being measured or rendered); the pool
// keeps as many spares of each of the three sizes last asked for (a feed
// alternates between the view's decode, the grid's and the shown copy's),
// so after the first
// frames nothing is allocated until a size changes. Large pictures are few
// in flight at once: a shelf keeps only as many spares as fit in spareBytes
// (always one), so a feed decoded or shown large does not hold four idle.
class FramePool final : public std::enable_shared_from_this<FramePool>
{
public:
    static constexpr size_t defaultKeep = 4;
    static constexpr size_t spareBytes = 6u << 20;

    static std::shared_ptr<FramePool> create(size_t keep = defaultKeep);

    // A width × height BGRA frame whose memory is not cleared (the writer
    // fills every byte); null for an empty or absurd size.
    std::shared_ptr<Frame> take(int width, int height);

    // Buffers taken fresh from the allocator so far.
    uint64_t allocations() const { return fresh.load(std::memory_order_relaxed); }
    size_t spares() const;

    // Use create().
    explicit FramePool(size_t keep) : keep(keep) {}
    ~FramePool();
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

private:
    void give(void *buffer, size_t bytes);

    struct Shelf
    {
        size_t bytes = 0;
        std::vector<void *> spare;
    };
    static constexpr size_t shelves = 3;

    const size_t keep;
    mutable std::mutex lock;
    std::vector<Shelf> shelf; // most recently asked-for size first
    std::atomic<uint64_t> fresh{0};
};

#pragma once
#include <cstdint>
#include <mutex>
#include <optional>

// Hands the newest value from a producer thread to one consumer without ever
// blocking the producer for longer than a swap. While the consumer works on
// one value, newer ones replace each other in the slot: at most one in
// flight and one waiting, never a queue.
template <typename T>
class LatestSlot
{
public:
    // Stores the value; true when the consumer is idle and must be woken.
    bool offer(T value)
    {
        std::lock_guard guard(lock);
        if (pending)
            ++droppedCount;
        pending = std::move(value);
        if (busy)
            return false;
        busy = true;
        return true;
    }

    // The waiting value for the consumer; nullopt marks the consumer idle.
    std::optional<T> take()
    {
        std::lock_guard guard(lock);
        if (!pending) {
            busy = false;
            return std::nullopt;
        }
        std::optional<T> out = std::move(pending);
        pending.reset();
        return out;
    }

    // Forgets a waiting value (the consumer stays as it is).
    void clear()
    {
        std::lock_guard guard(lock);
        pending.reset();
    }

    uint64_t dropped() const
    {
        std::lock_guard guard(lock);
        return droppedCount;
    }

private:
    mutable std::mutex lock;
    std::optional<T> pending;
    bool busy = false;
    uint64_t droppedCount = 0;
};

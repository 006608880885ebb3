#pragma once
#include "feeds/Frame.h"
#include "feeds/FramePool.h"
#include <QSize>

struct SwsContext;

// Converts a camera or decoder picture to BGRA and scales it in the same
// pass, into a buffer of the feed's pool (a BGRA picture is only scaled).
// One per thread; not thread-safe.
class FrameScaler
{
public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler &) = delete;
    FrameScaler &operator=(const FrameScaler &) = delete;

    // Null for an unreadable frame or an empty size.
    FramePtr toBgra(const Frame &source, QSize out, FramePool &pool);

private:
    static FramePtr scaleBgra(const Frame &source, QSize out, FramePool &pool);

    SwsContext *sws = nullptr;
};

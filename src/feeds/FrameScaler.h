#pragma once
#include "feeds/Frame.h"
#include "feeds/FramePool.h"
#include <QSize>
#include <vector>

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

    // A JPEG's own planes: full-range YCbCr, chroma halved across when
    // chromaShiftX is 1 and down when chromaShiftY is 1.
    struct Planes
    {
        const uint8_t *data[3] = {};
        int stride[3] = {};
        QSize size;
        int chromaShiftX = 0;
        int chromaShiftY = 0;
    };
    // Scaled and converted at the scaled size; null for an empty size or a
    // layout other than 4:2:0, 4:2:2, 4:4:0 or 4:4:4. `averaged`: each pixel
    // the mean of the area it covers (for analysis, as a smooth scale-down
    // would give) rather than bilinear (for the view, cheaper).
    FramePtr toBgra(const Planes &source, QSize out, FramePool &pool, bool averaged = false);

private:
    static FramePtr scaleBgra(const Frame &source, QSize out, FramePool &pool);

    SwsContext *sws = nullptr;
    // The scaled planes of the last picture, reused.
    std::vector<uint8_t> planes;
};

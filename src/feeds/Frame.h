#pragma once
#include <array>
#include <cstdint>
#include <memory>

// One immutable picture as it came from a camera or decoder. Frames are
// passed around as std::shared_ptr<const Frame>: readers share, never copy.
class Frame
{
public:
    enum class Format { Unknown, NV12, I420, YUYV, BGRA };

    // A frame with freshly allocated planes (tightly packed, stride = row
    // bytes). Writers fill it through mutablePlane() before sharing it.
    static std::shared_ptr<Frame> allocate(Format format, int width, int height);

    // A frame over memory that `owner` keeps alive.
    static std::shared_ptr<const Frame> wrap(Format format, int width, int height,
                                             std::array<const uint8_t *, 3> planes,
                                             std::array<int, 3> strides,
                                             std::shared_ptr<const void> owner);

    Format format() const { return fmt; }
    int width() const { return w; }
    int height() const { return h; }
    int planeCount() const;
    const uint8_t *plane(int i) const { return i >= 0 && i < 3 ? planes[i] : nullptr; }
    int stride(int i) const { return i >= 0 && i < 3 ? strides[i] : 0; }
    uint8_t *mutablePlane(int i) { return const_cast<uint8_t *>(plane(i)); }

    // Bytes a plane needs for this format and size; 0 for a plane the format lacks.
    static int minStride(Format format, int width, int plane);
    static int planeRows(Format format, int height, int plane);

    // True when every plane the format needs is present and large enough.
    bool isValid() const;

private:
    Frame() = default;
    Format fmt = Format::Unknown;
    int w = 0;
    int h = 0;
    std::array<const uint8_t *, 3> planes{};
    std::array<int, 3> strides{};
    std::shared_ptr<const void> owner;
};

using FramePtr = std::shared_ptr<const Frame>;

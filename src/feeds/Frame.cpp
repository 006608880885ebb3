/*
 * Works out how each pixel format lays its planes out in memory and builds frames on that layout.
 * allocate() sizes one block from minStride() and planeRows(), and isValid() holds a frame's
 * strides against the same minimum. wrap() takes planes, strides and owner as given, so isValid()
 * is the check for its result.
 */
#include "feeds/Frame.h"
#include <vector>

int Frame::planeCount() const
{
    switch (fmt) {
    case Format::NV12: return 2;
    case Format::I420: return 3;
    case Format::YUYV:
    case Format::BGRA: return 1;
    case Format::Unknown: return 0;
    }
    return 0;
}

int Frame::minStride(Format format, int width, int plane)
{
    if (width <= 0)
        return 0;
    switch (format) {
    // An odd width still gets a whole chroma pair: 5 pixels take 3 pairs, 6 bytes.
    case Format::NV12: return plane == 0 ? width : plane == 1 ? (width + 1) / 2 * 2 : 0;
    case Format::I420: return plane == 0 ? width : plane <= 2 ? (width + 1) / 2 : 0;
    // Two pixels share four bytes, so 5 pixels take 12.
    case Format::YUYV: return plane == 0 ? (width + 1) / 2 * 4 : 0;
    case Format::BGRA: return plane == 0 ? width * 4 : 0;
    case Format::Unknown: return 0;
    }
    return 0;
}

int Frame::planeRows(Format format, int height, int plane)
{
    if (height <= 0)
        return 0;
    switch (format) {
    case Format::NV12: return plane == 0 ? height : plane == 1 ? (height + 1) / 2 : 0;
    case Format::I420: return plane == 0 ? height : plane <= 2 ? (height + 1) / 2 : 0;
    case Format::YUYV:
    case Format::BGRA: return plane == 0 ? height : 0;
    case Format::Unknown: return 0;
    }
    return 0;
}

bool Frame::isValid() const
{
    if (w <= 0 || h <= 0)
        return false;
    const int n = planeCount();
    if (n == 0)
        return false;
    // A frame stores no buffer lengths, so whoever calls wrap() answers for the rows.
    for (int i = 0; i < n; ++i) {
        if (!planes[i] || strides[i] < minStride(fmt, w, i))
            return false;
    }
    return true;
}

std::shared_ptr<Frame> Frame::allocate(Format format, int width, int height)
{
    auto frame = std::shared_ptr<Frame>(new Frame());
    frame->fmt = format;
    frame->w = width;
    frame->h = height;
    // The result is then a frame without planes, not null, and isValid() turns it down.
    if (width <= 0 || height <= 0 || format == Format::Unknown)
        return frame;
    size_t total = 0;
    std::array<size_t, 3> offsets{};
    for (int i = 0; i < 3; ++i) {
        offsets[i] = total;
        frame->strides[i] = minStride(format, width, i);
        // For I420 at 640 x 360 the planes start at 0, 230400 and 288000, in 345600 bytes.
        total += size_t(frame->strides[i]) * size_t(planeRows(format, height, i));
    }
    auto storage = std::make_shared<std::vector<uint8_t>>(total);
    for (int i = 0; i < 3; ++i)
        frame->planes[i] = frame->strides[i] ? storage->data() + offsets[i] : nullptr;
    // The planes point into this vector, so it must live as long as the frame.
    frame->owner = storage;
    return frame;
}

std::shared_ptr<const Frame> Frame::wrap(Format format, int width, int height,
                                         std::array<const uint8_t *, 3> planes,
                                         std::array<int, 3> strides,
                                         std::shared_ptr<const void> owner)
{
    auto frame = std::shared_ptr<Frame>(new Frame());
    frame->fmt = format;
    frame->w = width;
    frame->h = height;
    frame->planes = planes;
    frame->strides = strides;
    frame->owner = std::move(owner);
    return frame;
}

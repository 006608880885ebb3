#include "feeds/FrameImage.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
// BT.601 limited range, the usual range of webcam and decoder output.
inline uint32_t bgra(int y, int u, int v)
{
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    const auto clip = [](int x) { return uint32_t(x < 0 ? 0 : x > 255 ? 255 : x); };
    const uint32_t r = clip((c + 409 * e) >> 8);
    const uint32_t g = clip((c - 100 * d - 208 * e) >> 8);
    const uint32_t b = clip((c + 516 * d) >> 8);
    return 0xff000000u | r << 16 | g << 8 | b;
}

inline const uint8_t *row(const Frame &f, int plane, int y)
{
    return f.plane(plane) + std::ptrdiff_t(y) * f.stride(plane);
}

void convertRow(const Frame &f, int y, uint32_t *out)
{
    const int w = f.width();
    switch (f.format()) {
    case Frame::Format::NV12: {
        const uint8_t *luma = row(f, 0, y);
        const uint8_t *uv = row(f, 1, y / 2);
        for (int x = 0; x < w; ++x)
            out[x] = bgra(luma[x], uv[(x & ~1)], uv[(x & ~1) + 1]);
        break;
    }
    case Frame::Format::I420: {
        const uint8_t *luma = row(f, 0, y);
        const uint8_t *u = row(f, 1, y / 2);
        const uint8_t *v = row(f, 2, y / 2);
        for (int x = 0; x < w; ++x)
            out[x] = bgra(luma[x], u[x / 2], v[x / 2]);
        break;
    }
    case Frame::Format::YUYV: {
        const uint8_t *p = row(f, 0, y);
        for (int x = 0; x < w; ++x) {
            const uint8_t *pair = p + std::ptrdiff_t(x / 2) * 4;
            out[x] = bgra(pair[(x & 1) * 2], pair[1], pair[3]);
        }
        break;
    }
    case Frame::Format::BGRA: {
        const uint32_t *p = reinterpret_cast<const uint32_t *>(row(f, 0, y));
        // Rows may be unaligned (odd strides); copy bytes, then force opaque.
        std::memcpy(out, p, size_t(w) * 4);
        for (int x = 0; x < w; ++x)
            out[x] |= 0xff000000u;
        break;
    }
    case Frame::Format::Unknown: break;
    }
}

QImage converted(const Frame &frame)
{
    QImage image(frame.width(), frame.height(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < frame.height(); ++y)
        convertRow(frame, y, reinterpret_cast<uint32_t *>(image.scanLine(y)));
    return image;
}

QImage scaledDown(const QImage &image, int maxWidth)
{
    const QSize target = FrameImage::scaledSize(image.width(), image.height(), maxWidth);
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Frames whose rows can be shown to QImage as they are: 32-bit aligned.
bool wrappable(const Frame &frame)
{
    return frame.format() == Frame::Format::BGRA && frame.stride(0) % 4 == 0
        && reinterpret_cast<uintptr_t>(frame.plane(0)) % 4 == 0;
}
} // namespace

QSize FrameImage::scaledSize(int width, int height, int maxWidth)
{
    if (maxWidth <= 0 || width <= maxWidth)
        return {width, height};
    const int h = int(std::lround(double(height) * maxWidth / width));
    return {maxWidth, std::max(h, 1)};
}

QImage FrameImage::toImage(const Frame &frame, int maxWidth)
{
    if (!frame.isValid())
        return {};
    if (wrappable(frame)) {
        // Borrow the pixels just long enough to scale or copy them.
        const QImage view(frame.plane(0), frame.width(), frame.height(), frame.stride(0),
                          QImage::Format_RGB32);
        const QImage out = scaledDown(view, maxWidth);
        return out.constBits() == view.constBits() ? view.copy() : out;
    }
    return scaledDown(converted(frame), maxWidth);
}

QImage FrameImage::toImage(const FramePtr &frame, int maxWidth)
{
    if (!frame || !frame->isValid())
        return {};
    if (!wrappable(*frame) || scaledSize(frame->width(), frame->height(), maxWidth) != QSize(frame->width(), frame->height()))
        return toImage(*frame, maxWidth);
    // The image holds its own reference to the frame, released with the
    // image's last copy; the pixels are read-only, so a writer detaches.
    auto *keep = new FramePtr(frame);
    return QImage(frame->plane(0), frame->width(), frame->height(), frame->stride(0), QImage::Format_RGB32,
                  [](void *p) { delete static_cast<FramePtr *>(p); }, keep);
}

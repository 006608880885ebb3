#include "feeds/FrameImage.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
// BT.601 limited range, the usual range of webcam and decoder output. The
// chroma terms are shared by the two pixels of a 4:2:x pair.
struct Chroma
{
    int r, g, b;
};

inline Chroma chromaOf(int u, int v)
{
    const int d = u - 128;
    const int e = v - 128;
    return {409 * e, -100 * d - 208 * e, 516 * d};
}

inline uint32_t bgra(int y, Chroma c)
{
    const int l = 298 * (y - 16) + 128;
    const auto clip = [](int x) { return uint32_t(std::clamp(x >> 8, 0, 255)); };
    return 0xff000000u | clip(l + c.r) << 16 | clip(l + c.g) << 8 | clip(l + c.b);
}

inline uint32_t bgra(int y, int u, int v)
{
    return bgra(y, chromaOf(u, v));
}

inline const uint8_t *row(const Frame &f, int plane, int y)
{
    return f.plane(plane) + std::ptrdiff_t(y) * f.stride(plane);
}

// One row of 4:2:x pixel pairs, each pair sharing one chroma sample. Written
// without branches so the compiler vectorises it.
template <int LumaStep, int ChromaStep>
[[gnu::always_inline]] inline void yuvRow(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int width,
                                          uint32_t *out)
{
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const Chroma c = chromaOf(u[i * ChromaStep], v[i * ChromaStep]);
        out[2 * i] = bgra(luma[2 * i * LumaStep], c);
        out[2 * i + 1] = bgra(luma[(2 * i + 1) * LumaStep], c);
    }
    if (width % 2)
        out[width - 1] = bgra(luma[(width - 1) * LumaStep], u[pairs * ChromaStep], v[pairs * ChromaStep]);
}

// Each layout in a wider build too, picked at load time where the CPU has it.
#define KESTREL_YUV_ROW(name, lumaStep, chromaStep) \
    __attribute__((target_clones("avx2", "default"))) void name(const uint8_t *luma, const uint8_t *u, \
                                                                const uint8_t *v, int width, uint32_t *out) \
    { \
        yuvRow<lumaStep, chromaStep>(luma, u, v, width, out); \
    }
KESTREL_YUV_ROW(nv12Row, 1, 2)
KESTREL_YUV_ROW(i420Row, 1, 1)
KESTREL_YUV_ROW(yuyvRow, 2, 4)
#undef KESTREL_YUV_ROW

void convertRow(const Frame &f, int y, uint32_t *out)
{
    const int w = f.width();
    switch (f.format()) {
    case Frame::Format::NV12: {
        const uint8_t *uv = row(f, 1, y / 2);
        nv12Row(row(f, 0, y), uv, uv + 1, w, out);
        break;
    }
    case Frame::Format::I420:
        i420Row(row(f, 0, y), row(f, 1, y / 2), row(f, 2, y / 2), w, out);
        break;
    case Frame::Format::YUYV: {
        const uint8_t *p = row(f, 0, y);
        yuyvRow(p, p + 1, p + 3, w, out);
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

// Brightness and colour of a YUV frame at any pixel, for the decimating
// path (coordinates are always inside the frame).
struct YuvAt
{
    const Frame &f;

    int luma(int x, int y) const
    {
        return f.format() == Frame::Format::YUYV ? row(f, 0, y)[std::ptrdiff_t(x) * 2] : row(f, 0, y)[x];
    }
    void chroma(int x, int y, int &u, int &v) const
    {
        switch (f.format()) {
        case Frame::Format::NV12: {
            const uint8_t *uv = row(f, 1, y / 2) + std::ptrdiff_t(x / 2) * 2;
            u = uv[0];
            v = uv[1];
            return;
        }
        case Frame::Format::I420:
            u = row(f, 1, y / 2)[x / 2];
            v = row(f, 2, y / 2)[x / 2];
            return;
        case Frame::Format::YUYV: {
            const uint8_t *pair = row(f, 0, y) + std::ptrdiff_t(x / 2) * 4;
            u = pair[1];
            v = pair[3];
            return;
        }
        default: u = v = 128; return;
        }
    }
};

// One output pixel per k x k block: the block's mean brightness with the
// colour at its centre, so a large frame asked for small is never converted
// at full size.
QImage decimated(const Frame &frame, int k)
{
    const YuvAt at{frame};
    QImage image(frame.width() / k, frame.height() / k, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int64_t area = int64_t(k) * k;
    for (int oy = 0; oy < image.height(); ++oy) {
        auto *out = reinterpret_cast<uint32_t *>(image.scanLine(oy));
        const int y0 = oy * k;
        for (int ox = 0; ox < image.width(); ++ox) {
            const int x0 = ox * k;
            int64_t sum = 0;
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx)
                    sum += at.luma(x0 + dx, y0 + dy);
            int u = 128, v = 128;
            at.chroma(x0 + k / 2, y0 + k / 2, u, v);
            out[ox] = bgra(int((sum + area / 2) / area), u, v);
        }
    }
    return image;
}

QImage converted(const Frame &frame, int decimation)
{
    if (decimation >= 2 && frame.format() != Frame::Format::BGRA)
        return decimated(frame, decimation);
    QImage image(frame.width(), frame.height(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < frame.height(); ++y)
        convertRow(frame, y, reinterpret_cast<uint32_t *>(image.scanLine(y)));
    return image;
}

QImage scaledTo(const QImage &image, QSize target)
{
    if (image.isNull() || target == image.size())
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
    const QSize target = scaledSize(frame.width(), frame.height(), maxWidth);
    if (wrappable(frame)) {
        // Borrow the pixels just long enough to scale or copy them.
        const QImage view(frame.plane(0), frame.width(), frame.height(), frame.stride(0),
                          QImage::Format_RGB32);
        return target == view.size() ? view.copy() : scaledTo(view, target);
    }
    // Blocks fit both ways, so a wide, short frame still keeps a row.
    const int decimation = std::min(frame.width() / target.width(), frame.height() / target.height());
    return scaledTo(converted(frame, decimation), target);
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

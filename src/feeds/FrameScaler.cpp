#include "feeds/FrameScaler.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cstddef>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {
AVPixelFormat avFormat(Frame::Format f)
{
    switch (f) {
    case Frame::Format::NV12: return AV_PIX_FMT_NV12;
    case Frame::Format::I420: return AV_PIX_FMT_YUV420P;
    case Frame::Format::YUYV: return AV_PIX_FMT_YUYV422;
    case Frame::Format::BGRA: return AV_PIX_FMT_BGRA;
    case Frame::Format::Unknown: break;
    }
    return AV_PIX_FMT_NONE;
}
} // namespace

FrameScaler::~FrameScaler() { sws_freeContext(sws); }

FramePtr FrameScaler::scaleBgra(const Frame &source, QSize out, FramePool &pool)
{
    // swscale takes packed BGRA to BGRA through its generic path, at 1080p
    // dearer than the JPEG decode itself; OpenCV's resize is vectorised for
    // it. Bilinear, as the smooth paint of a scaled picture is.
    auto frame = pool.take(out.width(), out.height());
    if (!frame)
        return nullptr;
    const cv::Mat src(source.height(), source.width(), CV_8UC4, const_cast<uint8_t *>(source.plane(0)),
                      size_t(source.stride(0)));
    cv::Mat dst(out.height(), out.width(), CV_8UC4, frame->mutablePlane(0), size_t(frame->stride(0)));
    // On this thread: a call from inside a parallel region runs serially,
    // so every feed's picture does not wake (and spin) OpenCV's whole pool
    // thirty times a second for a millisecond of work.
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range &) { cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR); });
    return frame;
}

FramePtr FrameScaler::toBgra(const Frame &source, QSize out, FramePool &pool)
{
    const AVPixelFormat from = avFormat(source.format());
    if (from == AV_PIX_FMT_NONE || !source.isValid() || out.isEmpty())
        return nullptr;
    if (from == AV_PIX_FMT_BGRA)
        return scaleBgra(source, out, pool);
    // Bilinear widens its filter with the reduction, so a small picture does
    // not alias; it costs little more than point sampling.
    sws = sws_getCachedContext(sws, source.width(), source.height(), from, out.width(), out.height(), AV_PIX_FMT_BGRA,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    auto frame = pool.take(out.width(), out.height());
    if (!sws || !frame)
        return nullptr;
    const uint8_t *src[4] = {source.plane(0), source.plane(1), source.plane(2), nullptr};
    const int srcStride[4] = {source.stride(0), source.stride(1), source.stride(2), 0};
    uint8_t *dst[4] = {frame->mutablePlane(0), nullptr, nullptr, nullptr};
    const int dstStride[4] = {frame->stride(0), 0, 0, 0};
    if (sws_scale(sws, src, srcStride, 0, source.height(), dst, dstStride) <= 0)
        return nullptr;
    return frame;
}

namespace {
// JFIF's full-range BT.601 in 8.8 fixed point. Written without branches or
// computed indices; the build's -O2 leaves the loop scalar (three times
// slower), hence O3 for the two rows.
[[gnu::always_inline]] inline uint32_t jfif(int y, int r, int g, int b)
{
    const int l = y * 256 + 128;
    const auto clip = [](int s) { return uint32_t(std::clamp(s >> 8, 0, 255)); };
    return 0xff000000u | clip(l + r) << 16 | clip(l + g) << 8 | clip(l + b);
}

// Step 2: the two pixels of a pair share their chroma sample.
template <int Step>
[[gnu::always_inline]] inline void jfifRow(const uint8_t *__restrict luma, const uint8_t *__restrict cb,
                                           const uint8_t *__restrict cr, int width, uint32_t *__restrict out)
{
    const int groups = width / Step;
    for (int i = 0; i < groups; ++i) {
        const int u = cb[i] - 128;
        const int v = cr[i] - 128;
        const int r = 359 * v;
        const int g = -88 * u - 183 * v;
        const int b = 454 * u;
        for (int k = 0; k < Step; ++k)
            out[i * Step + k] = jfif(luma[i * Step + k], r, g, b);
    }
    if (width % Step) {
        const int u = cb[groups] - 128;
        const int v = cr[groups] - 128;
        out[width - 1] = jfif(luma[width - 1], 359 * v, -88 * u - 183 * v, 454 * u);
    }
}

__attribute__((target_clones("avx2", "default"), optimize("O3"))) void jfifRowHalved(const uint8_t *luma, const uint8_t *cb,
                                                                    const uint8_t *cr, int width, uint32_t *out)
{
    jfifRow<2>(luma, cb, cr, width, out);
}

__attribute__((target_clones("avx2", "default"), optimize("O3"))) void jfifRowWhole(const uint8_t *luma, const uint8_t *cb,
                                                                   const uint8_t *cr, int width, uint32_t *out)
{
    jfifRow<1>(luma, cb, cr, width, out);
}
} // namespace

FramePtr FrameScaler::toBgra(const Planes &source, QSize out, FramePool &pool, bool averaged)
{
    if (source.size.isEmpty() || out.isEmpty() || !source.data[0] || !source.data[1] || !source.data[2]
        || source.chromaShiftX < 0 || source.chromaShiftX > 1 || source.chromaShiftY < 0 || source.chromaShiftY > 1)
        return nullptr;
    auto frame = pool.take(out.width(), out.height());
    if (!frame)
        return nullptr;
    // Each plane scaled on its own (OpenCV's resize is vectorised for single
    // bytes, and bilinear like the BGRA path's), then converted at the
    // shown size only. swscale would do both in one pass, but at an odd
    // width it falls back to a plain C path dearer than the decode.
    const int sx = source.chromaShiftX;
    const int sy = source.chromaShiftY;
    const cv::Size lumaOut(out.width(), out.height());
    const cv::Size chromaOut((out.width() + sx) >> sx, (out.height() + sy) >> sy);
    const cv::Size chromaIn((source.size.width() + sx) >> sx, (source.size.height() + sy) >> sy);
    const size_t lumaBytes = size_t(lumaOut.area());
    const size_t chromaBytes = size_t(chromaOut.area());
    planes.resize(lumaBytes + 2 * chromaBytes);
    cv::Mat y(lumaOut, CV_8UC1, planes.data());
    cv::Mat cb(chromaOut, CV_8UC1, planes.data() + lumaBytes);
    cv::Mat cr(chromaOut, CV_8UC1, planes.data() + lumaBytes + chromaBytes);
    const auto plane = [&](int i, cv::Size size) {
        return cv::Mat(size, CV_8UC1, const_cast<uint8_t *>(source.data[i]), size_t(source.stride[i]));
    };
    // On this thread, as scaleBgra.
    const int filter = averaged ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range &) {
        cv::resize(plane(0, {source.size.width(), source.size.height()}), y, lumaOut, 0, 0, filter);
        cv::resize(plane(1, chromaIn), cb, chromaOut, 0, 0, filter);
        cv::resize(plane(2, chromaIn), cr, chromaOut, 0, 0, filter);
    });
    const auto row = sx ? jfifRowHalved : jfifRowWhole;
    for (int r = 0; r < out.height(); ++r) {
        const int c = r >> sy;
        row(y.ptr<uint8_t>(r), cb.ptr<uint8_t>(c), cr.ptr<uint8_t>(c), out.width(),
            reinterpret_cast<uint32_t *>(frame->mutablePlane(0) + std::ptrdiff_t(r) * frame->stride(0)));
    }
    return frame;
}

#include "feeds/FrameScaler.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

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

FrameScaler::~FrameScaler()
{
    sws_freeContext(sws);
    sws_freeContext(planeSws);
}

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

FramePtr FrameScaler::toBgra(const Planes &source, QSize out, FramePool &pool)
{
    const int shift = source.chromaShiftX * 2 + source.chromaShiftY;
    const AVPixelFormat from = shift == 3 ? AV_PIX_FMT_YUV420P
        : shift == 2                     ? AV_PIX_FMT_YUV422P
        : shift == 1                     ? AV_PIX_FMT_YUV440P
                                         : AV_PIX_FMT_YUV444P;
    if (source.size.isEmpty() || out.isEmpty() || !source.data[0] || !source.data[1] || !source.data[2])
        return nullptr;
    if (!planeSws || planeFrom != source.size || planeTo != out || planeFormat != from) {
        sws_freeContext(planeSws);
        planeSws = sws_getContext(source.size.width(), source.size.height(), from, out.width(), out.height(),
                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!planeSws)
            return nullptr;
        // JPEG samples span 0-255, not video's 16-235; BT.601 as JFIF has it.
        const int *table = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(planeSws, table, 1, table, 1, 0, 1 << 16, 1 << 16);
        planeFrom = source.size;
        planeTo = out;
        planeFormat = from;
    }
    auto frame = pool.take(out.width(), out.height());
    if (!frame)
        return nullptr;
    const uint8_t *src[4] = {source.data[0], source.data[1], source.data[2], nullptr};
    const int srcStride[4] = {source.stride[0], source.stride[1], source.stride[2], 0};
    uint8_t *dst[4] = {frame->mutablePlane(0), nullptr, nullptr, nullptr};
    const int dstStride[4] = {frame->stride(0), 0, 0, 0};
    if (sws_scale(planeSws, src, srcStride, 0, source.size.height(), dst, dstStride) <= 0)
        return nullptr;
    return frame;
}

#include "feeds/Jpeg.h"
#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <turbojpeg.h>

namespace {
// Handles and the output buffer are reused per thread: creating them costs
// more than a small frame's encode.
struct Codec
{
    JpegHandle compressor{JpegHandle::Kind::compress};
    JpegHandle decompressor{JpegHandle::Kind::decompress};
    unsigned char *buffer = nullptr;
    unsigned long capacity = 0;

    ~Codec() { tjFree(buffer); }
};
thread_local Codec codec;
constexpr unsigned long keptEncodeBuffer = 1u << 20;

QByteArray compress(const uchar *pixels, int width, int height, int pitch, int pixelFormat, int quality)
{
    if (!pixels || width <= 0 || height <= 0)
        return {};
    tjhandle compressor = codec.compressor.get();
    if (!compressor)
        return {};
    const int subsampling = pixelFormat == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    // The buffer is sized for the worst case up front, so turbojpeg never
    // has to swap it for another behind our back.
    const unsigned long worst = tjBufSize(width, height, subsampling);
    if (worst == static_cast<unsigned long>(-1) || worst > INT_MAX)
        return {};
    // Only a small picture's buffer is kept for the next: a full-size
    // picture's worst case is megabytes the thread would hold for good, and
    // the encode fills only a part of it.
    unsigned char *once = nullptr;
    unsigned char *buffer = codec.buffer;
    unsigned long capacity = codec.capacity;
    if (capacity < worst) {
        if (worst > keptEncodeBuffer) {
            once = tjAlloc(int(worst));
            buffer = once;
        } else {
            tjFree(codec.buffer);
            codec.buffer = buffer = tjAlloc(int(worst));
            codec.capacity = codec.buffer ? worst : 0;
        }
        capacity = worst;
        if (!buffer)
            return {};
    }
    unsigned long size = capacity;
    QByteArray out;
    if (codec.compressor.check(tjCompress2(compressor, pixels, width, pitch, height, pixelFormat, &buffer, &size,
                                           subsampling, std::clamp(quality, 1, 100), TJFLAG_NOREALLOC)))
        out = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    tjFree(once);
    return out;
}
} // namespace

QByteArray Jpeg::encode(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return compress(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()), TJPF_BGRX,
                        quality);
    case QImage::Format_Grayscale8:
        return compress(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()), TJPF_GRAY,
                        quality);
    default: break;
    }
    const QImage converted = image.convertToFormat(QImage::Format_RGB32);
    return compress(converted.constBits(), converted.width(), converted.height(), int(converted.bytesPerLine()),
                    TJPF_BGRX, quality);
}

QByteArray Jpeg::encode(const Frame &bgra, int quality)
{
    if (bgra.format() != Frame::Format::BGRA || !bgra.isValid())
        return {};
    return compress(bgra.plane(0), bgra.width(), bgra.height(), bgra.stride(0), TJPF_BGRX, quality);
}

namespace {
// Decodes at the decoder's own scale step that fits within `within` (the
// full size when empty).
FramePtr decodeWithin(const uint8_t *data, size_t size, QSize within)
{
    if (!data || size == 0)
        return nullptr;
    tjhandle decompressor = codec.decompressor.get();
    if (!decompressor)
        return nullptr;
    const std::optional<JpegBudget::Header> header = JpegBudget::read(codec.decompressor, data, size);
    if (!header)
        return nullptr;
    const int width = header->size.width();
    const int height = header->size.height();
    int outW = width, outH = height;
    if (!within.isEmpty() && (within.width() < width || within.height() < height)) {
        int count = 0;
        const tjscalingfactor *factors = tjGetScalingFactors(&count);
        int64_t best = 0;
        for (int i = 0; i < count; ++i) {
            if (factors[i].num > factors[i].denom)
                continue;
            const int w = TJSCALED(width, factors[i]);
            const int h = TJSCALED(height, factors[i]);
            if (w <= within.width() && h <= within.height() && int64_t(w) * h > best) {
                best = int64_t(w) * h;
                outW = w;
                outH = h;
            }
        }
        if (best == 0)
            return nullptr;
    }
    const int stride = Frame::minStride(Frame::Format::BGRA, outW, 0);
    if (!JpegBudget::decodes(*header, int64_t(stride) * outH))
        return nullptr;
    // Not cleared first: a decode that delivers writes every byte (one that
    // failed is dropped), and an 8 MB picture asked for now and then by a
    // reader is given back to the system whole.
    void *mem = std::malloc(size_t(stride) * size_t(outH));
    if (!mem)
        return nullptr;
    auto frame = std::const_pointer_cast<Frame>(
        Frame::wrap(Frame::Format::BGRA, outW, outH, {static_cast<const uint8_t *>(mem), nullptr, nullptr},
                    {stride, 0, 0}, std::shared_ptr<const void>(mem, [](const void *p) { std::free(const_cast<void *>(p)); })));
    if (!frame->isValid())
        return nullptr;
    // A warning (say, a stream cut mid-frame) still leaves a picture.
    if (!codec.decompressor.delivered(tjDecompress2(decompressor, data, static_cast<unsigned long>(size),
                                                    frame->mutablePlane(0), outW, frame->stride(0), outH, TJPF_BGRX,
                                                    JpegBudget::decodeFlags())))
        return nullptr;
    return frame;
}
} // namespace

FramePtr Jpeg::decode(const uint8_t *data, size_t size) { return decodeWithin(data, size, {}); }

QSize Jpeg::size(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    tjhandle decompressor = codec.decompressor.get();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!decompressor
        || !codec.decompressor.delivered(tjDecompressHeader3(decompressor,
                                                         reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                         static_cast<unsigned long>(bytes.size()), &width, &height,
                                                         &subsampling, &colorspace)))
        return {};
    return {width, height};
}

FramePtr Jpeg::decodeScaled(const QByteArray &bytes, QSize within)
{
    return decodeWithin(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), within);
}

FramePtr Jpeg::decode(const QByteArray &bytes)
{
    return decode(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

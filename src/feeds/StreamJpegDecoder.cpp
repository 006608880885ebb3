#include "feeds/StreamJpegDecoder.h"
#include "feeds/BgraFrames.h"
#include <turbojpeg.h>

StreamJpegDecoder::StreamJpegDecoder() : handle(tjInitDecompress()) {}

StreamJpegDecoder::~StreamJpegDecoder()
{
    if (handle)
        tjDestroy(handle);
}

FramePtr StreamJpegDecoder::decode(QByteArrayView jpeg)
{
    if (!handle || jpeg.isEmpty())
        return nullptr;
    auto *src = reinterpret_cast<const unsigned char *>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsamp = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, src, size, &width, &height, &subsamp, &colorspace) != 0)
        return nullptr;
    // The largest of the decoder's own scale-down steps that fits, so big
    // images are never decoded at full size (its steps above 1 are skipped).
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    int outW = 0;
    int outH = 0;
    for (int i = 0; i < count; ++i) {
        if (factors[i].num > factors[i].denom)
            continue;
        const int w = TJSCALED(width, factors[i]);
        const int h = TJSCALED(height, factors[i]);
        if (w <= maxSide && h <= maxSide && w * qint64(h) > outW * qint64(outH)) {
            outW = w;
            outH = h;
        }
    }
    auto frame = BgraFrames::allocate(outW, outH);
    if (!frame)
        return nullptr;
    if (tjDecompress2(handle, src, size, frame->mutablePlane(0), outW, frame->stride(0), outH, TJPF_BGRA, 0) != 0
        && tjGetErrorCode(handle) == TJERR_FATAL)
        return nullptr;
    return frame;
}

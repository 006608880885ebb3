/*
 * Turns JPEG bytes into a pooled BGRA frame, or into separate Y, Cb and Cr planes for a scaler to
 * convert. Both paths take a header read beforehand, check the output's byte size against the
 * budget before decoding, and share one decoder handle and the last known source size. Failures
 * come back as null or an empty optional.
 */
#include "feeds/StreamJpegDecoder.h"
#include "feeds/DecodeSize.h"
#include <turbojpeg.h>

// A null pool is replaced by a new one, so decode has a pool to take from when its caller passes
// none.
StreamJpegDecoder::StreamJpegDecoder(std::shared_ptr<FramePool> pool)
    : pool(pool ? std::move(pool) : FramePool::create())
{
}

void StreamJpegDecoder::restart()
{
    handle.reset();
    source = {};
}

std::optional<JpegBudget::Header> StreamJpegDecoder::readHeader(QByteArrayView jpeg)
{
    std::optional<JpegBudget::Header> header =
        JpegBudget::read(handle, reinterpret_cast<const uint8_t *>(jpeg.data()), size_t(jpeg.size()));
    // A header that can't be read leaves the size of the previous picture in place.
    if (header)
        source = header->size;
    return header;
}

FramePtr StreamJpegDecoder::decode(QByteArrayView jpeg, QSize need)
{
    const std::optional<JpegBudget::Header> header = readHeader(jpeg);
    return header ? decode(jpeg, *header, need) : nullptr;
}

FramePtr StreamJpegDecoder::decode(QByteArrayView jpeg, const JpegBudget::Header &header, QSize need, FramePool *into)
{
    source = header.size;
    tjhandle tj = handle.get();
    auto *src = reinterpret_cast<const unsigned char *>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    QSize out = DecodeSize::scaled(source, DecodeSize::jpegFactor(source, need));
    if (out.width() > maxSide || out.height() > maxSide) {
        // The largest of the decoder's own scale-down steps that fits, so
        // huge images are never decoded at full size.
        int count = 0;
        const tjscalingfactor *factors = tjGetScalingFactors(&count);
        // Starts invalid, at -1 by -1. If no step fits it stays so, and the isEmpty check below
        // returns null.
        QSize best;
        for (int i = 0; i < count; ++i) {
            if (factors[i].num > factors[i].denom)
                continue;
            const QSize s = DecodeSize::scaled(source, {factors[i].num, factors[i].denom});
            // Widened to 64 bits so the pixel count of a huge picture can't overflow int.
            if (s.width() <= maxSide && s.height() <= maxSide
                && s.width() * qint64(s.height()) > best.width() * qint64(best.height()))
                best = s;
        }
        out = best;
    }
    if (out.isEmpty()
        || !JpegBudget::decodes(header, int64_t(Frame::minStride(Frame::Format::BGRA, out.width(), 0)) * out.height()))
        return nullptr;
    auto frame = (into ? into : pool.get())->take(out.width(), out.height());
    if (!frame)
        return nullptr;
    // The pooled buffer still holds an earlier picture: only a decode that
    // delivered has overwritten it.
    if (!handle.delivered(tjDecompress2(tj, src, size, frame->mutablePlane(0), out.width(), frame->stride(0),
                                        out.height(), TJPF_BGRA, JpegBudget::decodeFlags())))
        return nullptr;
    return frame;
}

std::optional<FrameScaler::Planes> StreamJpegDecoder::decodePlanes(QByteArrayView jpeg)
{
    const std::optional<JpegBudget::Header> header = readHeader(jpeg);
    return header ? decodePlanes(jpeg, *header) : std::nullopt;
}

std::optional<FrameScaler::Planes> StreamJpegDecoder::decodePlanes(QByteArrayView jpeg,
                                                                   const JpegBudget::Header &header, bool *scansRead)
{
    // Cleared first, so a refusal before the decode tells the caller it may still try another way.
    if (scansRead)
        *scansRead = false;
    source = header.size;
    const int subsamp = header.subsampling;
    tjhandle tj = handle.get();
    auto *src = reinterpret_cast<const unsigned char *>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    const int width = source.width();
    const int height = source.height();
    FrameScaler::Planes out;
    switch (subsamp) {
    case TJSAMP_444: break;
    case TJSAMP_422: out.chromaShiftX = 1; break;
    case TJSAMP_420: out.chromaShiftX = out.chromaShiftY = 1; break;
    case TJSAMP_440: out.chromaShiftY = 1; break;
    default: return std::nullopt;
    }
    // Planes come out at full size, so an oversized picture is refused here, where decode would
    // shrink it.
    if (header.colorspace != TJCS_YCbCr || width > maxSide || height > maxSide)
        return std::nullopt;
    size_t offset[3] = {};
    size_t total = 0;
    // The planes lie back to back in one buffer. For 640x360 at 4:2:0 the strides are 640, 320 and
    // 320, the offsets 0, 230400 and 288000, and the total 345600 bytes.
    for (int i = 0; i < 3; ++i) {
        out.stride[i] = tjPlaneWidth(i, width, subsamp);
        offset[i] = total;
        total += size_t(tjPlaneSizeYUV(i, width, out.stride[i], height, subsamp));
    }
    if (!JpegBudget::decodes(header, int64_t(total)))
        return std::nullopt;
    planes.resize(total);
    unsigned char *dst[3];
    for (int i = 0; i < 3; ++i)
        dst[i] = planes.data() + offset[i];
    // Set before the decode, so a failed one counts as read too and showPlanes drops the picture.
    if (scansRead)
        *scansRead = true;
    if (!handle.delivered(
            tjDecompressToYUVPlanes(tj, src, size, dst, width, out.stride, height, JpegBudget::decodeFlags())))
        return std::nullopt;
    // These point into the planes member, not into memory the result owns: the next decodePlanes
    // call may overwrite or move them, so convert them first.
    for (int i = 0; i < 3; ++i)
        out.data[i] = dst[i];
    out.size = source;
    return out;
}

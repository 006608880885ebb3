#include "feeds/NightVision.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {
double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double toEncoded(double l)
{
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

struct Table
{
    std::array<uint8_t, 256> tone{};
    int saturation256 = 256;

    explicit Table(const NightParams &p)
    {
        const double gain = std::exp2(p.exposureEV);
        const double power = p.gamma > 0 ? p.gamma : 1.0;
        for (int i = 0; i < 256; ++i) {
            const double lin = std::min(toLinear(i / 255.0) * gain, 1.0);
            const double out = toEncoded(std::pow(lin, power));
            tone[size_t(i)] = uint8_t(std::clamp(std::lround(out * 255.0), 0L, 255L));
        }
        saturation256 = int(std::lround(std::max(p.saturation, 0.0) * 256.0));
    }
};

bool neutral(const NightParams &p)
{
    return p.exposureEV == 0 && p.gamma == 1 && p.saturation == 1;
}

// One pass over 32-bit pixels (B, G, R, A in memory); src may equal dst.
void pass(const uchar *src, qsizetype srcStride, uchar *dst, qsizetype dstStride, int width, int height,
          const Table &t, bool keepAlpha)
{
    const uint8_t *tone = t.tone.data();
    const int s = t.saturation256;
    const uint32_t alphaMask = keepAlpha ? 0xff000000u : 0u;
    const uint32_t alphaFill = keepAlpha ? 0u : 0xff000000u;
    for (int y = 0; y < height; ++y) {
        const uint32_t *in = reinterpret_cast<const uint32_t *>(src + y * srcStride);
        uint32_t *out = reinterpret_cast<uint32_t *>(dst + y * dstStride);
        if (s == 256) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                out[x] = (p & alphaMask) | alphaFill | tone[p & 0xff] | uint32_t(tone[(p >> 8) & 0xff]) << 8
                    | uint32_t(tone[(p >> 16) & 0xff]) << 16;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            const int b = tone[p & 0xff];
            const int g = tone[(p >> 8) & 0xff];
            const int r = tone[(p >> 16) & 0xff];
            const int luma = (77 * r + 150 * g + 29 * b) >> 8;
            const int rest = (256 - s) * luma + 128;
            const auto mix = [&](int c) { return uint32_t(std::clamp((s * c + rest) >> 8, 0, 255)); };
            out[x] = (p & alphaMask) | alphaFill | mix(b) | mix(g) << 8 | mix(r) << 16;
        }
    }
}

// The 32-bit form the pass works on, keeping alpha only where there is one.
QImage::Format workFormat(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image.format();
    return image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}
} // namespace

void NightVision::apply(QImage &image, const NightParams &params)
{
    if (image.isNull() || neutral(params))
        return;
    const QImage::Format format = workFormat(image);
    if (image.format() != format)
        image.convertTo(format);
    if (image.isNull())
        return;
    uchar *bits = image.bits();
    if (!bits)
        return;
    pass(bits, image.bytesPerLine(), bits, image.bytesPerLine(), image.width(), image.height(), Table(params),
         format == QImage::Format_ARGB32);
}

QImage NightVision::rendered(const QImage &source, const NightParams &params)
{
    if (source.isNull() || neutral(params))
        return source;
    const QImage::Format format = workFormat(source);
    const QImage input = source.format() == format ? source : source.convertToFormat(format);
    QImage out(input.size(), format);
    if (out.isNull() || input.isNull())
        return {};
    pass(input.constBits(), input.bytesPerLine(), out.bits(), out.bytesPerLine(), input.width(), input.height(),
         Table(params), format == QImage::Format_ARGB32);
    return out;
}

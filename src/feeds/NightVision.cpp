#include "feeds/NightVision.h"
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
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

// The whole chain folded into three 256-entry tables of packed 16-bit lanes
// (blue, green, red): entry c of a channel holds s·tone(c)·256 in its own
// lane and its share of the grey mix (1 − s)·w·tone(c)·256 in every lane, so
// a pixel is three lookups and two adds, each lane's high byte the result.
struct Table
{
    std::array<uint64_t, 256> channel[3]{};

    explicit Table(const NightParams &p)
    {
        const double gain = std::exp2(p.exposureEV);
        const double power = p.gamma > 0 ? p.gamma : 1.0;
        // Reduced saturation only: more than full colour would overflow a lane.
        const int s = int(std::lround(std::clamp(p.saturation, 0.0, 1.0) * 256.0));
        const int weight[3] = {29, 150, 77}; // blue, green, red; sum 256
        for (int i = 0; i < 256; ++i) {
            const double lin = std::min(toLinear(i / 255.0) * gain, 1.0);
            const int tone = int(std::clamp(std::lround(toEncoded(std::pow(lin, power)) * 255.0), 0L, 255L));
            for (int c = 0; c < 3; ++c) {
                const uint64_t grey = uint64_t((weight[c] * tone * (256 - s) + 128) >> 8);
                uint64_t entry = grey | grey << 16 | grey << 32;
                entry += uint64_t(s * tone) << (16 * c);
                channel[c][size_t(i)] = entry;
            }
        }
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
    const uint64_t *tb = t.channel[0].data();
    const uint64_t *tg = t.channel[1].data();
    const uint64_t *tr = t.channel[2].data();
    const uint32_t alphaMask = keepAlpha ? 0xff000000u : 0u;
    const uint32_t alphaFill = keepAlpha ? 0u : 0xff000000u;
    constexpr uint64_t half = 0x0000008000800080ull;
    for (int y = 0; y < height; ++y) {
        const uint32_t *in = reinterpret_cast<const uint32_t *>(src + y * srcStride);
        uint32_t *out = reinterpret_cast<uint32_t *>(dst + y * dstStride);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            const uint64_t sum = tb[p & 0xff] + tg[(p >> 8) & 0xff] + tr[(p >> 16) & 0xff] + half;
            out[x] = (p & alphaMask) | alphaFill | uint32_t((sum >> 8) & 0xff) | uint32_t((sum >> 16) & 0xff00)
                | uint32_t((sum >> 24) & 0xff0000);
        }
    }
}

// Building a table costs a few hundred pow() calls; a feed renders with the
// same few presets frame after frame.
const Table &tableFor(const NightParams &p)
{
    thread_local NightParams key{0, 1, 1};
    thread_local Table table{key};
    if (key.exposureEV != p.exposureEV || key.gamma != p.gamma || key.saturation != p.saturation) {
        table = Table(p);
        key = p;
    }
    return table;
}

// Large images are cut into row bands run on the shared pool: the pass is
// bound by table lookups, not memory, so cores shorten it almost linearly.
void run(const uchar *src, qsizetype srcStride, uchar *dst, qsizetype dstStride, int width, int height,
         const NightParams &params, bool keepAlpha)
{
    const Table &table = tableFor(params);
    constexpr qint64 pixelsPerBand = 128 * 1024;
    const int bands = int(std::clamp<qint64>(qint64(width) * height / pixelsPerBand, 1,
                                             QThread::idealThreadCount()));
    if (bands == 1) {
        pass(src, srcStride, dst, dstStride, width, height, table, keepAlpha);
        return;
    }
    std::vector<std::pair<int, int>> rows;
    for (int b = 0; b < bands; ++b)
        rows.emplace_back(height * b / bands, height * (b + 1) / bands);
    QtConcurrent::blockingMap(rows, [&](const std::pair<int, int> &r) {
        pass(src + r.first * srcStride, srcStride, dst + r.first * dstStride, dstStride, width, r.second - r.first,
             table, keepAlpha);
    });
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
    run(bits, image.bytesPerLine(), bits, image.bytesPerLine(), image.width(), image.height(), params,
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
    run(input.constBits(), input.bytesPerLine(), out.bits(), out.bytesPerLine(), input.width(), input.height(),
        params, format == QImage::Format_ARGB32);
    return out;
}

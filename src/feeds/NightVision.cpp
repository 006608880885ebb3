#include "feeds/NightVision.h"
#include <cstring>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Every pass computes the same integers, so all paths give identical pixels:
//   t = tone[c] for each of B, G, R (exposure and gamma, one table)
//   grey = (15·tB + 75·tG + 38·tR) >> 7
//   out = (t·s + grey·(64 − s) + 32) >> 6, s = saturation in 64ths (0...64)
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
    alignas(64) std::array<uint8_t, 256> tone{};
    // Per channel: tone · saturation in the channel's 16-bit field (B, G, R
    // from bit 0), grey weight · tone in the top field; and per grey level
    // its share, grey · (64 − saturation) + 32, in the three low fields.
    alignas(64) std::array<std::array<uint64_t, 256>, 3> spread{};
    alignas(64) std::array<uint64_t, 256> greyShare{};
    // The table as sixteen-entry byte shuffles for CPUs without wide byte
    // permutes. Index x (high nibble h; the upper half flips the top bit)
    // reaches chunk i when the saturating sum x + offset[i] stays below 128,
    // i.e. for every i ≥ h in its half;
    // so chunk i holds the difference to chunk i + 1 and the top chunk of
    // each half (offset 0) holds its tones. Other chunks all zero are left out.
    alignas(32) std::array<std::array<uint8_t, 32>, 2> topChunk{};
    alignas(32) std::array<std::array<uint8_t, 32>, 14> chunk{};
    alignas(32) std::array<std::array<uint8_t, 32>, 14> offset{};
    int lowerChunks = 0;
    int chunks = 0;
    int saturation = 64;

    explicit Table(const NightParams &p)
    {
        const double gain = std::exp2(p.exposureEV);
        const double power = p.gamma > 0 ? p.gamma : 1.0;
        for (int i = 0; i < 256; ++i) {
            // Exposure scales light, so it works on linear values.
            const double lin = std::min(toLinear(i / 255.0) * gain, 1.0);
            tone[size_t(i)] = uint8_t(std::clamp(std::lround(toEncoded(std::pow(lin, power)) * 255.0), 0L, 255L));
        }
        for (int half = 0; half < 2; ++half) {
            if (half == 1)
                lowerChunks = chunks;
            for (int i = 8 * half + 7; i >= 8 * half; --i) {
                const bool top = i % 8 == 7;
                std::array<uint8_t, 32> &c = top ? topChunk[size_t(half)] : chunk[size_t(chunks)];
                bool used = false;
                for (int l = 0; l < 16; ++l) {
                    const int here = tone[size_t(16 * i + l)];
                    const int next = top ? 0 : tone[size_t(16 * i + 16 + l)];
                    c[size_t(l)] = c[size_t(l + 16)] = uint8_t(here - next);
                    used = used || here != next;
                }
                if (used && !top)
                    offset[size_t(chunks++)].fill(uint8_t(16 * (7 - i % 8)));
            }
        }
        // Reduced saturation only: the mix stays a blend, never overshoots.
        saturation = int(std::lround(std::clamp(p.saturation, 0.0, 1.0) * 64.0));
        constexpr uint64_t greyWeight[3] = {15, 75, 38};
        for (size_t i = 0; i < 256; ++i) {
            for (size_t c = 0; c < 3; ++c)
                spread[c][i] = uint64_t(tone[i]) * uint64_t(saturation) << (16 * c) | greyWeight[c] * tone[i] << 48;
            greyShare[i] = (i * uint64_t(64 - saturation) + 32) * 0x0000000100010001ull;
        }
    }
};

bool neutral(const NightParams &p)
{
    return p.exposureEV == 0 && p.gamma == 1 && p.saturation == 1;
}

struct Rows
{
    const uchar *src;
    qsizetype srcStride;
    uchar *dst;
    qsizetype dstStride;
    int width;
    int height;
    bool keepAlpha;
};

// Pixels are B, G, R, A in memory; src may equal dst. Alpha is chosen once
// per image, outside the pixel loop. Three loads give the three tones times
// the saturation and the grey sum, in 16-bit fields that never carry into
// each other; one more adds the grey share to all three (full saturation
// mixes in nothing: t·64 + 32 >> 6 is t).
template <bool KeepAlpha>
void portableRows(const Rows &r, const Table &t)
{
    const uint64_t *tb = t.spread[0].data();
    const uint64_t *tg = t.spread[1].data();
    const uint64_t *tr = t.spread[2].data();
    const uint64_t *share = t.greyShare.data();
    const int width = r.width;
    for (int y = 0; y < r.height; ++y) {
        const uint32_t *in = reinterpret_cast<const uint32_t *>(r.src + y * r.srcStride);
        uint32_t *out = reinterpret_cast<uint32_t *>(r.dst + y * r.dstStride);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            const uint64_t sums = tb[p & 0xff] + tg[(p >> 8) & 0xff] + tr[(p >> 16) & 0xff];
            const uint64_t mixed = ((sums + share[sums >> 55]) >> 6) & 0x000000ff00ff00ffull;
            const uint32_t toned = uint32_t((mixed | mixed >> 8) & 0xffff) | (uint32_t(mixed >> 16) & 0xff0000u);
            out[x] = toned | (KeepAlpha ? (p & 0xff000000u) : 0xff000000u);
        }
    }
}

void portablePass(const Rows &r, const Table &t)
{
    r.keepAlpha ? portableRows<true>(r, t) : portableRows<false>(r, t);
}

#if defined(__x86_64__)
// GCC 12's own intrinsic headers trip this warning (their "undefined" vectors).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// 64 bytes (16 pixels) per step: the 256-entry table is two 128-entry byte
// permutes, the grey mix two multiply-adds.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void wide(const Rows &r, const Table &t)
{
    const __m512i t0 = _mm512_loadu_si512(t.tone.data());
    const __m512i t1 = _mm512_loadu_si512(t.tone.data() + 64);
    const __m512i t2 = _mm512_loadu_si512(t.tone.data() + 128);
    const __m512i t3 = _mm512_loadu_si512(t.tone.data() + 192);
    const bool mix = t.saturation != 64;
    const __m512i greyWeights = _mm512_set1_epi32(0x00264b0f); // 15, 75, 38, 0
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i spread = _mm512_set4_epi32(0x0c0c0c0c, 0x08080808, 0x04040404, 0x00000000);
    const __m512i blend = _mm512_set1_epi16(short((64 - t.saturation) << 8 | t.saturation));
    const __m512i rounding = _mm512_set1_epi16(32);
    const __m512i opaque = _mm512_set1_epi32(int(0xff000000u));
    const __mmask64 alphaBytes = 0x8888888888888888ull;
    const qsizetype rowBytes = qsizetype(r.width) * 4;
    for (int y = 0; y < r.height; ++y) {
        const uchar *in = r.src + y * r.srcStride;
        uchar *out = r.dst + y * r.dstStride;
        for (qsizetype i = 0; i < rowBytes; i += 64) {
            const qsizetype left = rowBytes - i;
            const __mmask64 m = left >= 64 ? ~0ull : (1ull << left) - 1;
            const __m512i x = _mm512_maskz_loadu_epi8(m, in + i);
            const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
            const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
            __m512i v = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
            if (mix) {
                const __m512i sums = _mm512_madd_epi16(_mm512_maddubs_epi16(v, greyWeights), ones);
                const __m512i grey = _mm512_shuffle_epi8(_mm512_srli_epi32(sums, 7), spread);
                __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(v, grey), blend);
                __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(v, grey), blend);
                lo = _mm512_srli_epi16(_mm512_add_epi16(lo, rounding), 6);
                hi = _mm512_srli_epi16(_mm512_add_epi16(hi, rounding), 6);
                v = _mm512_packus_epi16(lo, hi);
            }
            v = _mm512_mask_blend_epi8(alphaBytes, v, r.keepAlpha ? x : opaque);
            _mm512_mask_storeu_epi8(out + i, m, v);
        }
    }
}

#define KESTREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Tones of N × 8 pixels (alpha bytes undefined): the sum of the chunks each
// byte reaches, the upper half seen through the flipped top bit. Several
// blocks share each chunk's loads.
template <int N>
KESTREL_AVX2 void tonesAvx2(const __m256i (&x)[N], __m256i (&sum)[N], const Table &t)
{
    const auto *chunk = reinterpret_cast<const __m256i *>(t.chunk.data());
    const auto *offset = reinterpret_cast<const __m256i *>(t.offset.data());
    const __m256i lowerTop = _mm256_load_si256(reinterpret_cast<const __m256i *>(t.topChunk.data()));
    const __m256i upperTop = _mm256_load_si256(reinterpret_cast<const __m256i *>(t.topChunk.data()) + 1);
    __m256i flipped[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        flipped[k] = _mm256_xor_si256(x[k], _mm256_set1_epi8(char(0x80)));
        sum[k] = _mm256_add_epi8(_mm256_shuffle_epi8(lowerTop, x[k]), _mm256_shuffle_epi8(upperTop, flipped[k]));
    }
    for (int i = 0; i < t.lowerChunks; ++i) {
        const __m256i c = _mm256_load_si256(chunk + i), o = _mm256_load_si256(offset + i);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            sum[k] = _mm256_add_epi8(sum[k], _mm256_shuffle_epi8(c, _mm256_adds_epu8(x[k], o)));
    }
    for (int i = t.lowerChunks; i < t.chunks; ++i) {
        const __m256i c = _mm256_load_si256(chunk + i), o = _mm256_load_si256(offset + i);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            sum[k] = _mm256_add_epi8(sum[k], _mm256_shuffle_epi8(c, _mm256_adds_epu8(flipped[k], o)));
    }
}

// The grey mix of 8 toned pixels; alpha bytes undefined.
KESTREL_AVX2 __m256i mixAvx2(__m256i v, __m256i blend)
{
    const __m256i greyWeights = _mm256_set1_epi32(0x00264b0f); // 15, 75, 38, 0
    const __m256i spread = _mm256_set_epi32(0x0c0c0c0c, 0x08080808, 0x04040404, 0x00000000, 0x0c0c0c0c, 0x08080808,
                                            0x04040404, 0x00000000);
    // (m · 512 + 2¹⁴) >> 15 is exactly (m + 32) >> 6.
    const __m256i rounded = _mm256_set1_epi16(512);
    const __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(v, greyWeights), _mm256_set1_epi16(1));
    const __m256i grey = _mm256_shuffle_epi8(_mm256_srli_epi32(sums, 7), spread);
    const __m256i lo = _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(v, grey), blend), rounded);
    const __m256i hi = _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(v, grey), blend), rounded);
    return _mm256_packus_epi16(lo, hi);
}

// The source alpha, or opaque.
template <bool KeepAlpha>
KESTREL_AVX2 __m256i withAlpha(__m256i v, __m256i x)
{
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    return KeepAlpha ? _mm256_blendv_epi8(v, x, alphaMask) : _mm256_or_si256(v, alphaMask);
}

// One block, for the few left over by groups of four.
template <bool KeepAlpha>
KESTREL_AVX2 void avx2Block(const __m256i *in, __m256i *out, const Table &t, bool mix, __m256i blend)
{
    const __m256i x[1] = {_mm256_loadu_si256(in)};
    __m256i v[1];
    tonesAvx2<1>(x, v, t);
    if (mix)
        v[0] = mixAvx2(v[0], blend);
    _mm256_storeu_si256(out, withAlpha<KeepAlpha>(v[0], x[0]));
}

KESTREL_AVX2 __m256i bothLanes(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7, char b8,
                               char b9, char b10, char b11, char b12, char b13, char b14, char b15)
{
    return _mm256_broadcastsi128_si256(
        _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
}

// Four blocks looked up as three: the colours of the fourth ride in the
// alpha bytes of the others, which the lookup would otherwise waste.
template <bool KeepAlpha>
KESTREL_AVX2 void avx2Packed(const __m256i *in, __m256i *out, const Table &t, bool mix, __m256i blend)
{
    constexpr char _ = char(0x80);
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    __m256i x[4], v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        x[k] = _mm256_loadu_si256(in + k);
    const __m256i toSlots[3] = {bothLanes(_, _, _, 0, _, _, _, 1, _, _, _, 2, _, _, _, 4),
                                bothLanes(_, _, _, 5, _, _, _, 6, _, _, _, 8, _, _, _, 9),
                                bothLanes(_, _, _, 10, _, _, _, 12, _, _, _, 13, _, _, _, 14)};
    const __m256i fromSlots[3] = {bothLanes(3, 7, 11, _, 15, _, _, _, _, _, _, _, _, _, _, _),
                                  bothLanes(_, _, _, _, _, 3, 7, _, 11, 15, _, _, _, _, _, _),
                                  bothLanes(_, _, _, _, _, _, _, _, _, _, 3, _, 7, 11, 15, _)};
    __m256i packed[3], toned[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        packed[k] = _mm256_blendv_epi8(x[k], _mm256_shuffle_epi8(x[3], toSlots[k]), alphaMask);
    tonesAvx2<3>(packed, toned, t);
    v[3] = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        v[k] = toned[k];
        v[3] = _mm256_or_si256(v[3], _mm256_shuffle_epi8(toned[k], fromSlots[k]));
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        if (mix)
            v[k] = mixAvx2(v[k], blend);
        _mm256_storeu_si256(out + k, withAlpha<KeepAlpha>(v[k], x[k]));
    }
}

// 8 pixels per block, a few blocks per step; the last few pixels of a row
// take the portable pass.
template <bool KeepAlpha>
__attribute__((target("avx2"))) void avx2Rows(const Rows &r, const Table &t)
{
    const bool mix = t.saturation != 64;
    const __m256i blend = _mm256_set1_epi16(short((64 - t.saturation) << 8 | t.saturation));
    const int blocks = r.width / 8;
    for (int y = 0; y < r.height; ++y) {
        const auto *in = reinterpret_cast<const __m256i *>(r.src + y * r.srcStride);
        auto *out = reinterpret_cast<__m256i *>(r.dst + y * r.dstStride);
        int i = 0;
        for (; i + 4 <= blocks; i += 4)
            avx2Packed<KeepAlpha>(in + i, out + i, t, mix, blend);
        for (; i < blocks; ++i)
            avx2Block<KeepAlpha>(in + i, out + i, t, mix, blend);
    }
    const int done = blocks * 8;
    if (done < r.width)
        portablePass({r.src + done * 4, r.srcStride, r.dst + done * 4, r.dstStride, r.width - done, r.height,
                      r.keepAlpha},
                     t);
}

void avx2(const Rows &r, const Table &t)
{
    r.keepAlpha ? avx2Rows<true>(r, t) : avx2Rows<false>(r, t);
}
#undef KESTREL_AVX2

#pragma GCC diagnostic pop

bool avx2Available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool wideAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi");
}
#else
void wide(const Rows &r, const Table &t) { portablePass(r, t); }
void avx2(const Rows &r, const Table &t) { portablePass(r, t); }
bool wideAvailable() { return false; }
bool avx2Available() { return false; }
#endif

using NightVision::Pass;
std::atomic<Pass> limit{Pass::widest};

bool available(Pass p)
{
    static const bool hasWide = wideAvailable();
    static const bool hasAvx2 = avx2Available();
    switch (p) {
    case Pass::widest:
        return hasWide;
    case Pass::avx2:
        return hasAvx2;
    case Pass::portable:
        return true;
    }
    return false;
}

void pass(const Rows &r, const Table &t)
{
    const Pass most = limit.load(std::memory_order_relaxed);
    if (most == Pass::widest && available(Pass::widest))
        wide(r, t);
    else if (most != Pass::portable && available(Pass::avx2))
        avx2(r, t);
    else
        portablePass(r, t);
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

void run(const Rows &rows, const NightParams &params)
{
    pass(rows, tableFor(params));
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
    run({bits, image.bytesPerLine(), bits, image.bytesPerLine(), image.width(), image.height(),
         format == QImage::Format_ARGB32},
        params);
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
    run({input.constBits(), input.bytesPerLine(), out.bits(), out.bytesPerLine(), input.width(), input.height(),
         format == QImage::Format_ARGB32},
        params);
    return out;
}

bool NightVision::renderInto(const QImage &source, Frame &target, const NightParams &params)
{
    if (source.isNull() || target.format() != Frame::Format::BGRA || !target.isValid()
        || source.size() != QSize(target.width(), target.height()))
        return false;
    const QImage input = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    if (input.isNull())
        return false;
    if (neutral(params)) {
        for (int y = 0; y < input.height(); ++y)
            std::memcpy(target.mutablePlane(0) + qsizetype(y) * target.stride(0), input.constScanLine(y),
                        size_t(input.width()) * 4);
        return true;
    }
    run({input.constBits(), input.bytesPerLine(), target.mutablePlane(0), target.stride(0), input.width(),
         input.height(), false},
        params);
    return true;
}

void NightVision::usePortablePass(bool on)
{
    usePass(on ? Pass::portable : Pass::widest);
}

void NightVision::usePass(Pass most)
{
    limit.store(most, std::memory_order_relaxed);
}

bool NightVision::hasPass(Pass p)
{
    return available(p);
}

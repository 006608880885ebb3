#include "ui/shell/Vignette.h"
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// x * a / 255 on each byte of a premultiplied pixel, rounded as Qt's raster
// engine rounds it, so a blend done here equals one done by QPainter.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

void shadeTail(quint32 *dst, const uchar *alpha, int from, int n)
{
    for (int i = from; i < n; ++i)
        if (const quint32 a = alpha[i])
            dst[i] = (a << 24) + byteMul(dst[i], 255 - a);
}

#if defined(__x86_64__)
// Eight pixels a step where the processor has them: the blend runs over every
// repainted tile 30 times a second.
__attribute__((target("avx2"))) void shadeRunWide(quint32 *dst, const uchar *alpha, int n)
{
    const __m256i rb = _mm256_set1_epi32(0x00ff00ff);
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i half = _mm256_set1_epi16(0x80);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(alpha + i));
        if (_mm_cvtsi128_si64(a8) == 0)
            continue;
        const __m256i a32 = _mm256_cvtepu8_epi32(a8);
        const __m256i ia = _mm256_sub_epi16(full, _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16)));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + i));
        __m256i lo = _mm256_mullo_epi16(_mm256_and_si256(d, rb), ia);
        __m256i hi = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), ia);
        lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), half), 8);
        hi = _mm256_andnot_si256(rb, _mm256_add_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), half));
        const __m256i out = _mm256_add_epi8(_mm256_or_si256(lo, hi), _mm256_slli_epi32(a32, 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), out);
    }
    shadeTail(dst, alpha, i, n);
}

bool wide = __builtin_cpu_supports("avx2");
#else
bool wide = false;
#endif

// Source-over of premultiplied black at each alpha onto `dst`.
void shadeRun(quint32 *dst, const uchar *alpha, int n)
{
    int i = 0;
#if defined(__x86_64__)
    if (wide) {
        shadeRunWide(dst, alpha, n);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(0x80);
    for (; i + 4 <= n; i += 4) {
        quint32 a4;
        std::memcpy(&a4, alpha + i, 4);
        if (a4 == 0)
            continue;
        const __m128i a8 = _mm_cvtsi32_si128(int(a4));
        const __m128i a16 = _mm_unpacklo_epi8(a8, zero);                 // a0 a1 a2 a3 (words)
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);             // a0 a0 a1 a1 ...
        const __m128i ia01 = _mm_sub_epi16(full, _mm_unpacklo_epi32(pairs, pairs));
        const __m128i ia23 = _mm_sub_epi16(full, _mm_unpackhi_epi32(pairs, pairs));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ia01);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), ia23);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), half), 8);
        const __m128i src = _mm_slli_epi32(_mm_unpacklo_epi16(a16, zero), 24);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), src));
    }
#endif
    shadeTail(dst, alpha, i, n);
}

} // namespace

Vignette::Vignette(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QPixmap Vignette::shade() const
{
    const qreal dpr = devicePixelRatioF();
    QPixmap out(size() * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QPointF c = QRectF(rect()).center();
    QRadialGradient g(c, 1100);
    g.setColorAt(300.0 / 1100, Qt::transparent);
    g.setColorAt(1, QColor(0, 0, 0, int(0.45 * 255 + 0.5)));
    p.fillRect(rect(), g);
    return out;
}

void Vignette::rebuild()
{
    // Only the alpha is kept: the shade is black throughout.
    m_alpha = shade().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(
        QImage::Format_Alpha8);
    m_alpha.setDevicePixelRatio(devicePixelRatioF());
    m_rows.assign(size_t(m_alpha.height()), Span{});
    for (int y = 0; y < m_alpha.height(); ++y) {
        const uchar *a = m_alpha.constScanLine(y);
        // The clear part of a row is one run about the middle (the clear
        // centre is a disc); the widest such run around the row's centre.
        const int w = m_alpha.width();
        int from = w / 2, to = w / 2;
        while (from > 0 && a[from - 1] == 0)
            --from;
        while (to < w && a[to] == 0)
            ++to;
        m_rows[size_t(y)] = {from, to};
    }
}

bool Vignette::useWideBlend(bool on)
{
#if defined(__x86_64__)
    const bool was = wide;
    wide = on && __builtin_cpu_supports("avx2");
    return was;
#else
    Q_UNUSED(on);
    return false;
#endif
}

bool Vignette::blendInto(QPainter &p, const QRegion &region)
{
    QPaintEngine *engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(engine->paintDevice());
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // Device pixels of this widget: a whole-pixel offset at the shade's own scale.
    const QTransform t = p.deviceTransform();
    const qreal dpr = m_alpha.devicePixelRatio();
    if (t.type() > QTransform::TxScale || t.m11() != dpr || t.m22() != dpr || t.dx() != std::round(t.dx()) ||
        t.dy() != std::round(t.dy()))
        return false;
    const QPoint offset(int(t.dx()), int(t.dy()));
    const QRect mine(offset, m_alpha.size());
    const QRect bounds = mine.intersected(image->rect());
    for (const QRect &logical : region) {
        const QRect r = t.mapRect(QRectF(logical)).toAlignedRect().intersected(bounds);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const int ay = y - offset.y();
            auto *dst = reinterpret_cast<quint32 *>(image->scanLine(y));
            const uchar *alpha = m_alpha.constScanLine(ay);
            const Span clear = m_rows[size_t(ay)];
            const int x0 = r.left() - offset.x(), x1 = r.right() + 1 - offset.x();
            // Left of the clear middle, then right of it.
            if (const int e = std::min(x1, clear.clearFrom); e > x0)
                shadeRun(dst + offset.x() + x0, alpha + x0, e - x0);
            if (const int s = std::max(x0, clear.clearTo); x1 > s)
                shadeRun(dst + offset.x() + s, alpha + s, x1 - s);
        }
    }
    return true;
}

void Vignette::paintEvent(QPaintEvent *event)
{
    if (m_alpha.size() != size() * devicePixelRatioF())
        rebuild();
    QPainter p(this);
    if (blendInto(p, event->region()))
        return;
    // Clipped to the whole region of repainted tiles, the blend goes span by
    // span through Qt's thread pool; one rectangle at a time it does not.
    for (const QRect &r : event->region()) {
        p.setClipRect(r);
        p.drawImage(QPointF(0, 0), m_alpha);
    }
}

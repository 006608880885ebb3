#include "ui/kit/Glow.h"
#include <QCache>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace Glow {

namespace {

// One horizontal box pass over the alpha of premultiplied ARGB rows; colour
// is restored afterwards, so only alpha is blurred.
void boxPass(std::vector<int> &a, std::vector<int> &tmp, int w, int h, int r, bool horizontal)
{
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> int & { return horizontal ? a[line * w + i] : a[i * w + line]; };
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < n) ? at(i) : 0;
        for (int i = 0; i < n; ++i) {
            tmp[i] = sum / window;
            const int out = i - r, in = i + r + 1;
            sum += (in < n ? at(in) : 0) - (out >= 0 ? at(out) : 0);
        }
        for (int i = 0; i < n; ++i)
            at(i) = tmp[i];
    }
}

QImage blurredAs(const QImage &source, int radius, std::optional<QColor> tint);

struct Key
{
    QString text;
    QColor colour;
    qreal radius;
    bool operator==(const Key &o) const { return text == o.text && colour == o.colour && radius == o.radius; }
};
size_t qHash(const Key &k, size_t seed = 0)
{
    return ::qHash(k.text, seed) ^ ::qHash(k.colour.rgba64().toArgb32(), seed) ^ ::qHash(k.radius, seed);
}

// A halo and where its top-left corner sits relative to the shape's origin.
struct Halo
{
    QImage image;
    QPointF offset;
};

QCache<Key, Halo> &cache()
{
    // Bounded by memory (in KiB), not by count: halos of wide shapes are big.
    static QCache<Key, Halo> c(16 * 1024);
    return c;
}

// The halo of the shape `make` gives (in its own coordinates); the shape is
// only built when the halo is not cached yet.
const Halo *halo(const Key &key, const std::function<QPainterPath()> &make)
{
    if (Halo *hit = cache().object(key))
        return hit;
    const QPainterPath shape = make();
    const QRectF bounds = shape.boundingRect();
    const int margin = int(std::ceil(key.radius * 1.5)) + 1;
    const QSize size(int(std::ceil(bounds.width())) + 2 * margin, int(std::ceil(bounds.height())) + 2 * margin);
    if (bounds.isEmpty() || size.width() > 4096 || size.height() > 4096)
        return nullptr;
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(margin - bounds.left(), margin - bounds.top());
        p.fillPath(shape, Qt::white);
    }
    auto *h = new Halo{blurredAs(mask, int(std::lround(key.radius)), key.colour), bounds.topLeft() - QPointF(margin, margin)};
    const qsizetype kib = std::max<qsizetype>(1, h->image.sizeInBytes() / 1024);
    cache().insert(key, h, kib);
    return h;
}

} // namespace

QImage blurred(const QImage &source, int radius)
{
    return blurredAs(source, radius, std::nullopt);
}

namespace {
QImage blurredAs(const QImage &source, int radius, std::optional<QColor> tint)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const int w = image.width(), h = image.height();
    std::vector<int> alpha(size_t(w) * h), tmp(size_t(std::max(w, h)));
    QRgb colour = 0;
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[size_t(y) * w + x] = qAlpha(row[x]);
            if (qAlpha(row[x]) > qAlpha(colour))
                colour = row[x];
        }
    }
    // Three box passes of a third of the radius each approximate a Gaussian
    // whose spread matches a shadow of that radius.
    const int r = std::max(1, radius / 2);
    for (int pass = 0; pass < 3 && radius > 0; ++pass) {
        boxPass(alpha, tmp, w, h, r, true);
        boxPass(alpha, tmp, w, h, r, false);
    }
    QColor c = tint ? *tint : QColor::fromRgba(qUnpremultiply(colour));
    const double scale = tint ? tint->alphaF() : 1.0;
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = int(alpha[size_t(y) * w + x] * scale + 0.5);
            row[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), a));
        }
    }
    return image;
}
} // namespace

void paintPath(QPainter &painter, const QPainterPath &path, const QPointF &at, const QColor &colour, qreal radius)
{
    // The path's outline identifies it well enough for the cache.
    QString id = QStringLiteral("p");
    for (int i = 0; i < path.elementCount(); ++i)
        id += QStringLiteral("%1,%2;").arg(path.elementAt(i).x).arg(path.elementAt(i).y);
    if (const Halo *h = halo({id, colour, radius}, [&] { return path; }))
        painter.drawImage(at + h->offset, h->image);
}

void paintRect(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &colour, qreal radius)
{
    const QString id = QStringLiteral("r%1x%2/%3").arg(rect.width()).arg(rect.height()).arg(cornerRadius);
    const Halo *h = halo({id, colour, radius}, [&] {
        QPainterPath p;
        p.addRoundedRect(QRectF(QPointF(0, 0), rect.size()), cornerRadius, cornerRadius);
        return p;
    });
    if (h)
        painter.drawImage(rect.topLeft() + h->offset, h->image);
}

void paintText(QPainter &painter, const QPointF &at, const QString &text, const QFont &font, const QColor &colour,
               qreal radius)
{
    if (text.isEmpty())
        return;
    // Glyph outlines are only made when the halo is not cached yet.
    const QString id = QStringLiteral("t") + font.key() + QLatin1Char('|') + QString::number(font.letterSpacing())
                       + QLatin1Char('|') + text;
    const Halo *h = halo({id, colour, radius}, [&] {
        QPainterPath p;
        p.addText(QPointF(0, 0), font, text);
        return p;
    });
    if (h)
        painter.drawImage(at + h->offset, h->image);
}

} // namespace Glow

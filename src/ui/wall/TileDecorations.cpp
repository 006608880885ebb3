#include "ui/wall/TileDecorations.h"
#include "ui/kit/Theme.h"
#include "ui/wall/OverlayGeometry.h"
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

QColor TileDecorations::statusColor(CameraFeed::Status s)
{
    switch (s) {
    case CameraFeed::Status::standby: return Theme::amber;
    case CameraFeed::Status::live: return Theme::accent;
    case CameraFeed::Status::fault: return Theme::red;
    }
    return Theme::amber;
}

double TileDecorations::badgeWidth(CameraFeed::Status s)
{
    return 6 + 5 + QFontMetricsF(Theme::mono(10, QFont::Bold)).horizontalAdvance(CameraFeed::statusText(s));
}

void TileDecorations::paintBadge(QPainter &p, double left, double midY, CameraFeed::Status s, double dotOpacity,
                                 int parts)
{
    const QColor c = statusColor(s);
    p.save();
    if (parts & dot) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = c;
        fill.setAlphaF(float(dotOpacity));
        p.setBrush(fill);
        p.drawEllipse(QRectF(left, midY - 3, 6, 6));
    }
    if (!(parts & word)) {
        p.restore();
        return;
    }
    p.setFont(Theme::mono(10, QFont::Bold));
    p.setPen(c);
    const QFontMetricsF fm(p.font());
    p.drawText(QPointF(left + 11, midY + (fm.ascent() - fm.descent()) / 2), CameraFeed::statusText(s));
    p.restore();
}

void TileDecorations::paintBrackets(QPainter &p, const QRectF &r, const QColor &colour, double width)
{
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setCapStyle(Qt::FlatCap);
    const QList<QPolygonF> corners = OverlayGeometry::bracketPolylines(r);
    // One stroke spanning the whole rectangle makes the rasteriser walk, and
    // hand Qt's thread pool, every row between the corners; corner by corner
    // it walks four small squares. Arms that may meet are stroked as one
    // path, so where they cross the colour is laid once.
    const double reach = 2 * (18 + width + 1);
    if (r.width() < reach || r.height() < reach) {
        p.strokePath(OverlayGeometry::cornerBrackets(r), pen);
        return;
    }
    for (const QPolygonF &corner : corners) {
        QPainterPath path;
        path.moveTo(corner[0]);
        path.lineTo(corner[1]);
        path.lineTo(corner[2]);
        p.strokePath(path, pen);
    }
}

const QPixmap &TileDecorations::scanlines(QSize size)
{
    // Tiles come in a few sizes (grid cells, strip cells, the spotlight).
    static QHash<quint64, QPixmap> cache;
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() > 16)
            cache.clear();
        QPixmap cached(size.expandedTo(QSize(1, 1)));
        cached.fill(Qt::transparent);
        QPainter p(&cached);
        const QColor line(0, 0, 0, int(0.16 * 255 + 0.5));
        for (double y : OverlayGeometry::scanlineRows(size.height()))
            p.fillRect(QRectF(0, y, size.width(), 1), line);
        p.end();
        found = cache.insert(key, cached);
    }
    return *found;
}

void TileDecorations::paintPicture(QPainter &p, const QRectF &target, const QImage &picture)
{
    // Qt's raster engine cuts a scaled blit of 96 rows or more into pieces
    // for the global thread pool and waits for them; at 16 tiles the wake-ups
    // cost more than the blend. Clipped to bands under that, each blends here.
    const QTransform world = p.worldTransform();
    if (world.isRotating()) {
        p.drawImage(target, picture);
        return;
    }
    const int band = std::max(1, int(88 / p.device()->devicePixelRatioF()));
    const QRect area = world.mapRect(target).toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); y += band) {
        p.save();
        p.resetTransform();
        p.setClipRect(QRect(area.left(), y, area.width(), std::min(band, area.bottom() + 1 - y)), Qt::IntersectClip);
        p.setWorldTransform(world);
        p.drawImage(target, picture);
        p.restore();
    }
}

void TileDecorations::paintConnecting(QPainter &p, const QRectF &area)
{
    p.save();
    p.fillRect(area, Qt::black);
    p.setFont(Theme::mono(10));
    p.setPen(Theme::dim);
    p.drawText(area, Qt::AlignCenter, QStringLiteral("CONNECTING…"));
    p.restore();
}

void TileDecorations::paintSweep(QPainter &p, const QRectF &area, double offset)
{
    const QRectF band(area.left(), area.top() + offset, area.width(), 110);
    if (!band.intersects(area))
        return;
    QLinearGradient g(band.topLeft(), band.bottomLeft());
    QColor mid = Theme::accent;
    mid.setAlphaF(0.1f);
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(0.5, mid);
    g.setColorAt(1, Qt::transparent);
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    p.fillRect(band, g);
    p.restore();
}

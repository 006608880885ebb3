/*
 * Draws a faint overlay over a tile through paint(): a still part, held as small pixmap pieces,
 * and a ring redrawn on each call. When the size changes, stillFor() draws the whole still image
 * once and paint() copies out its inked rectangles. Later calls blit those pieces before
 * paintRing() adds the ring.
 */
#include "ui/wall/HUDOverlay.h"
#include "ui/kit/Theme.h"
#include "ui/wall/OverlayGeometry.h"
#include <QPainter>
#include <cmath>

namespace {
QColor accentAt(double opacity)
{
    QColor c = Theme::accent;
    c.setAlphaF(float(opacity));
    return c;
}
} // namespace

// Time wraps every turnSeconds and negative time counts as 0: 20 s leaves 4 s of 16, so 90
// degrees.
double HUDOverlay::ringAngle(double seconds)
{
    return std::fmod(std::max(seconds, 0.0), turnSeconds) / turnSeconds * 360.0;
}

QPixmap HUDOverlay::stillFor(QSize size)
{
    const double W = size.width(), H = size.height();
    QPixmap out(size.expandedTo(QSize(1, 1)));
    out.fill(Qt::transparent);
    QPainter s(&out);
    s.setRenderHint(QPainter::Antialiasing);
    s.setPen(QPen(accentAt(0.07), 1));
    s.drawLine(QLineF(W / 3, 0, W / 3, H));
    s.drawLine(QLineF(2 * W / 3, 0, 2 * W / 3, H));
    s.drawLine(QLineF(0, H / 3, W, H / 3));
    s.drawLine(QLineF(0, 2 * H / 3, W, 2 * H / 3));
    for (const QRectF &t : OverlayGeometry::rulerTicks(QSizeF(W, H)))
        s.fillRect(t, accentAt(0.25));
    s.setPen(QPen(accentAt(0.1), 1));
    s.setBrush(Qt::NoBrush);
    s.drawEllipse(QPointF(W / 2, H / 2), 70, 70);
    return out;
}

void HUDOverlay::paintRing(QPainter &p, QSize size, double seconds)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(ringAngle(seconds));
    p.setPen(QPen(accentAt(0.18), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), 45, 45);
    for (int k = 0; k < 4; ++k) {
        p.fillRect(QRectF(-0.5, -45 - 5, 1, 10), accentAt(0.35));
        p.rotate(90);
    }
    p.restore();
}

void HUDOverlay::paint(QPainter &p, QSize size, double seconds)
{
    // stillSize holds the size clamped to at least 1 by 1, as stillFor() clamps it, so an empty
    // tile is not rebuilt on every call.
    if (stillSize != size.expandedTo(QSize(1, 1))) {
        const QPixmap still = stillFor(size);
        stillSize = still.size();
        const double W = size.width(), H = size.height();
        // Two pixels round every stroke cover its anti-aliased edge.
        QRegion inked;
        for (double x : {W / 3, 2 * W / 3})
            inked += QRect(int(std::floor(x)) - 2, 0, 5, int(H));
        for (double y : {H / 3, 2 * H / 3})
            inked += QRect(0, int(std::floor(y)) - 2, int(W), 5);
        for (const QRectF &t : OverlayGeometry::rulerTicks(QSizeF(W, H)))
            inked += t.toAlignedRect().adjusted(-1, -1, 1, 1);
        // 147 is 73 px either side of the centre pixel: radius 70, half the pen and the margin. A
        // larger circle in stillFor() needs a larger rectangle here, or its edge is cut off.
        inked += QRect(int(std::floor(W / 2)) - 73, int(std::floor(H / 2)) - 73, 147, 147);
        inked &= QRect(QPoint(0, 0), still.size());
        pieces.clear();
        for (const QRect &r : inked)
            pieces.emplace_back(r.topLeft(), still.copy(r));
    }
    for (const auto &[at, piece] : pieces)
        p.drawPixmap(at, piece);
    paintRing(p, size, seconds);
}

/*
 * Works out where a picture sits in its panel and builds the transforms that pose it and keep the
 * labels on it readable. Each function depends on its arguments alone; clampPan takes its limits
 * from panBound, so the two agree on how far a picture may travel.
 */
#include "ui/wall/VideoGeometry.h"
#include <algorithm>

QRectF videoContentRect(QSizeF frame, QSizeF panel, bool fill)
{
    const double fw = frame.width(), fh = frame.height();
    const double W = panel.width(), H = panel.height();
    // Not-a-number fails every comparison: treat it as a missing size too.
    if (!(fw > 0) || !(fh > 0) || !(W > 0) || !(H > 0))
        return QRectF(0, 0, std::max(W, 0.0), std::max(H, 0.0));
    const double a = fw / fh;
    const bool wide = W / H >= a;
    // Equal flags mean the picture takes the panel's full width. A 1920x1080 frame in a 1000x1000
    // panel, not filled: both flags are false, so h = 562.5 and y = 218.75.
    if (fill == wide) {
        const double h = W / a;
        return QRectF(0, (H - h) / 2, W, h);
    }
    const double w = a * H;
    return QRectF((W - w) / 2, 0, w, H);
}

QTransform videoTransform(QSizeF tile, const VideoPose &pose)
{
    const QPointF c(tile.width() / 2, tile.height() / 2);
    // QTransform composes the last call first in device space: read bottom-up.
    QTransform t;
    t.translate(pose.pan.x(), pose.pan.y());
    t.translate(c.x(), c.y());
    t.scale(pose.zoom, pose.zoom);
    t.scale(pose.scaleX, pose.scaleY);
    t.rotate(pose.rotation);
    t.translate(-c.x(), -c.y());
    return t;
}

QPointF panBound(QSizeF tile, double zoom)
{
    if (!(zoom > 1))
        return QPointF(0, 0);
    return QPointF(std::max(tile.width(), 0.0) * (zoom - 1) / 2, std::max(tile.height(), 0.0) * (zoom - 1) / 2);
}

QPointF clampPan(QPointF pan, QSizeF tile, double zoom)
{
    const QPointF b = panBound(tile, zoom);
    // Not-a-number is the one value that differs from itself; std::clamp would pass it on.
    const auto clamp = [](double v, double bound) { return v == v ? std::clamp(v, -bound, bound) : 0.0; };
    return QPointF(clamp(pan.x(), b.x()), clamp(pan.y(), b.y()));
}

QTransform uprightLabelTransform(QPointF labelCentre, double rotation, bool flipH, bool flipV)
{
    QTransform t;
    t.translate(labelCentre.x(), labelCentre.y());
    t.rotate(-rotation);
    // Written last, so applied before the turn: the reverse of videoTransform's order.
    t.scale(flipH ? -1 : 1, flipV ? -1 : 1);
    t.translate(-labelCentre.x(), -labelCentre.y());
    return t;
}

/*
 * Turns a series into a filled area with a line on top, through a static paint() that works
 * without a widget; the widget itself stores the series and colour and repaints when the series is
 * replaced.
 */
#include "ui/wall/Sparkline.h"
#include "ui/wall/WidgetRules.h"
#include <QPainter>
#include <QPainterPath>

Sparkline::Sparkline(const QVector<double> &values, const QColor &color, QWidget *parent)
    : QWidget(parent), values(values), colour(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Sparkline::setValues(const QVector<double> &v)
{
    values = v;
    update();
}

void Sparkline::paint(QPainter &p, const QRectF &r, const QVector<double> &values, const QColor &color)
{
    const QList<QPointF> pts = WidgetRules::sparklinePoints(values, r.width(), r.height());
    if (pts.isEmpty())
        return;
    QPainterPath line, area;
    line.moveTo(pts[0]);
    // The area runs down to the bottom corners while the line stays open, so the stroke doesn't
    // trace the sides or the base.
    area.moveTo(0, r.height());
    area.lineTo(pts[0]);
    for (qsizetype i = 1; i < pts.size(); ++i) {
        line.lineTo(pts[i]);
        area.lineTo(pts[i]);
    }
    area.lineTo(r.width(), r.height());
    area.closeSubpath();
    p.save();
    // The points are relative to r, so the origin moves to its corner.
    p.translate(r.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(0.12f);
    p.fillPath(area, fill);
    QColor stroke = color;
    stroke.setAlphaF(0.9f);
    p.strokePath(line, QPen(stroke, 1));
    p.restore();
}

void Sparkline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), values, colour);
}

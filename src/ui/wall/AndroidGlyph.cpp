/*
 * Draws a small robot-head badge from shapes scaled to a given box, as a widget of its own or,
 * through the static paint(), inside another widget's painting.
 */
#include "ui/wall/AndroidGlyph.h"
#include <QPainter>
#include <QPainterPath>
#include <cmath>

AndroidGlyph::AndroidGlyph(double size, QColor color, QWidget *parent) : QWidget(parent), side(size), colour(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QSize AndroidGlyph::sizeHint() const
{
    const int s = int(std::ceil(side));
    return QSize(s, s);
}

void AndroidGlyph::paint(QPainter &p, const QRectF &box, const QColor &color)
{
    const double w = box.width(), h = box.height();
    // Maps fractions of the box to points, so one set of proportions serves any size: in a 10 by
    // 10 box at the origin, at(0.5, 0.82) is (5, 8.2).
    const auto at = [&](double fx, double fy) { return QPointF(box.left() + fx * w, box.top() + fy * h); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Head: the upper half of a disc whose flat side lies at 0.82 h.
    const double r = 0.44 * w;
    const QPointF c = at(0.5, 0.82);
    QPainterPath head;
    head.moveTo(c.x() - r, c.y());
    // Starts at the left end and sweeps clockwise over the top, since Qt counts positive angles
    // counter-clockwise.
    head.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 180, -180);
    head.closeSubpath();
    p.fillPath(head, color);
    // At least 1 wide, so the antennae stay visible in boxes narrower than 10.
    QPen pen(color, std::max(0.1 * w, 1.0), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawLine(at(0.32, 0.36), at(0.18, 0.08));
    p.drawLine(at(0.68, 0.36), at(0.82, 0.08));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(at(0.34, 0.62), 0.07 * w, 0.07 * w);
    p.drawEllipse(at(0.66, 0.62), 0.07 * w, 0.07 * w);
    p.restore();
}

void AndroidGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, side, side), colour);
}

/*
 * Draws a robot head from plain vector paths laid out in a fixed 52 × 48 frame. The shape helpers
 * build each part, body() and eyes() join the parts into two paths, and paint() fills the body
 * first and the eyes over it. The widget's own paint event goes through that same static paint(),
 * so other painting code can place an identical icon without creating a widget.
 */
#include "ui/shell/AndroidIcon.h"
#include "ui/kit/Theme.h"
#include <QPainter>
#include <QTransform>

namespace {

// A capsule w × h centred on `centre`, turned by `degrees` (clockwise
// positive, as on screen) about its own centre.
QPainterPath capsule(QSizeF size, QPointF centre, qreal degrees)
{
    // The shape is built around the origin because rotation turns about the origin. QTransform
    // applies the last call first, so points are rotated and then moved to the centre.
    QPainterPath p;
    const qreal r = std::min(size.width(), size.height()) / 2;
    p.addRoundedRect(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), r, r);
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(degrees);
    return t.map(p);
}

// A rectangle whose top corners and bottom corners have their own radii.
QPainterPath dome(const QRectF &r, qreal top, qreal bottom)
{
    QPainterPath p;
    // Runs clockwise from the left edge. Both radii must fit: 23 + 3 stays under the height of 27,
    // and 2 × 23 equals the width of 46, so the flat top has no length.
    p.moveTo(r.left(), r.top() + top);
    p.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    p.lineTo(r.right() - top, r.top());
    p.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    p.lineTo(r.right(), r.bottom() - bottom);
    p.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    p.lineTo(r.left() + bottom, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    p.closeSubpath();
    return p;
}

constexpr QPointF centre{26, 24};

} // namespace

AndroidIcon::AndroidIcon(QWidget *parent) : QWidget(parent)
{
    setFixedSize(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPainterPath AndroidIcon::body()
{
    QPainterPath p;
    // The antennas' lower ends overlap the dome; the default odd-even rule would leave holes
    // there.
    p.setFillRule(Qt::WindingFill);
    p.addPath(capsule({3, 15}, centre + QPointF(-12, -17), -30));
    p.addPath(capsule({3, 15}, centre + QPointF(12, -17), 30));
    p.addPath(dome(QRectF(centre.x() - 23, centre.y() - 13.5, 46, 27), 23, 3));
    return p;
}

QPainterPath AndroidIcon::eyes()
{
    QPainterPath p;
    // 13 apart: the gap between the two 5-wide eyes.
    const QPointF c = centre + QPointF(0, 1);
    p.addEllipse(QPointF(c.x() - 9, c.y()), 2.5, 2.5);
    p.addEllipse(QPointF(c.x() + 9, c.y()), 2.5, 2.5);
    return p;
}

void AndroidIcon::paint(QPainter &painter, QPointF at)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(at);
    painter.fillPath(body(), Theme::accent);
    painter.fillPath(eyes(), Theme::bg);
    painter.restore();
}

void AndroidIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QPointF(0, 0));
}

#pragma once
#include "ui/kit/Symbols.h"
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

// Small painting steps the header, menus and lists of the wall share.
namespace WallPaint {

// The colour at `opacity` of its own opacity.
inline QColor at(QColor c, qreal opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// A symbol centred in `box` at `px` pixels; nothing for an unknown name.
inline void symbol(QPainter &p, const QRectF &box, const QString &name, qreal px, const QColor &colour)
{
    const QPixmap pm = Symbols::pixmap(name, int(px + 0.5), colour);
    if (!pm.isNull())
        p.drawPixmap(QPointF(box.center().x() - pm.width() / 2.0, box.center().y() - pm.height() / 2.0), pm);
}

} // namespace WallPaint

#pragma once
#include <QColor>

// A colour step the header, menus and lists of the wall share.
namespace WallPaint {

// The colour at `opacity` of its own opacity.
inline QColor at(QColor c, qreal opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

} // namespace WallPaint

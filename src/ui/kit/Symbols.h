#pragma once
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// Symbols are stored by their names ("eye.fill") and drawn from the Material
// Icons font by code point.
class Symbols final
{
public:
    Symbols() = delete;

    // The font's code point for a symbol name; 0 for a name we don't draw.
    static char32_t codePoint(const QString &name);
    // The symbol as a square image of `px` pixels in `colour`; a null
    // pixmap for an unknown name.
    static QPixmap pixmap(const QString &name, int px, const QColor &colour);
    static QIcon icon(const QString &name, const QColor &colour);
    // The icon font at a pixel size, for views that paint symbols themselves.
    static QFont font(qreal px);
    // Draws the symbol centred in `box` at `px` pixels; false for an unknown name.
    static bool paint(QPainter &painter, const QRectF &box, const QString &name, qreal px, const QColor &colour);
};

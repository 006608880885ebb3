#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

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
};

/*
 * Sets mixed text by cutting it into stretches of plain characters and of signs, each with its own
 * font. runs(), width() and draw() all use split() and symbolFont(), so a measured width matches
 * what is drawn. A change to either one affects all three.
 */
#include "ui/kit/SymbolText.h"
#include "ui/kit/Theme.h"
#include <QFontInfo>
#include <QFontMetricsF>
#include <cmath>
#include <QPainter>

namespace SymbolText {

namespace {

// Consecutive stretches of plain text and of signs.
template <typename F>
void split(const QString &text, F &&each)
{
    qsizetype start = 0;
    // Runs one step past the end to hand over the last stretch, testing i == size first so no
    // character is read there. "A ↔ B" gives "A ", "↔" and " B"; empty text gives no call.
    for (qsizetype i = 1; i <= text.size(); ++i)
        if (i == text.size() || isSymbol(text[i]) != isSymbol(text[start])) {
            each(text.mid(start, i - start), isSymbol(text[start]));
            start = i;
        }
}

} // namespace

bool isSymbol(QChar c)
{
    switch (c.unicode()) {
    case u'↔':
    case u'⌫':
    case u'⏎':
    case u'⌘':
    case u'⇧':
        return true;
    default:
        return false;
    }
}

QFont symbolFont(const QFont &font)
{
    // pixelSize() is -1 for a font set in points, so QFontInfo supplies the resolved size. 10 px
    // text gets 14.5 px signs.
    const qreal px = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return Theme::body(px * 1.45, QFont::Bold);
}

QList<TextBlock::Run> runs(const QString &text, const QFont &font, const QColor &colour)
{
    QList<TextBlock::Run> out;
    split(text, [&](const QString &part, bool sign) { out.append({part, sign ? symbolFont(font) : font, colour}); });
    return out;
}

qreal width(const QString &text, const QFont &font)
{
    qreal w = 0;
    split(text, [&](const QString &part, bool sign) {
        w += QFontMetricsF(sign ? symbolFont(font) : font).horizontalAdvance(part);
    });
    return w;
}

void draw(QPainter &painter, QPointF origin, const QString &text, const QFont &font)
{
    const QFont before = painter.font();
    split(text, [&](const QString &part, bool sign) {
        const QFont f = sign ? symbolFont(font) : font;
        painter.setFont(f);
        painter.drawText(origin, part);
        // origin is a by-value copy, so moving it along the baseline does not affect the caller.
        origin.rx() += QFontMetricsF(f).horizontalAdvance(part);
    });
    painter.setFont(before);
}

} // namespace SymbolText

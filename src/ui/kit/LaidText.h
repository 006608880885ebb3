#pragma once
#include <QFont>
#include <QStaticText>

class QPainter;
class QRectF;

// Words laid out once per font. A view that repaints part of itself 30 times
// a second (a breathing mark, boxes over a live picture) would otherwise
// shape the same words again on every frame.
namespace LaidText {

struct Line
{
    QStaticText text;
    qreal advance = 0; // as QFontMetricsF::horizontalAdvance gives it
};

Line line(const QFont &font, const QString &text);
qreal advance(const QFont &font, const QString &text);

// One line in `box`, centred upright in it; `horizontal` left, right or centre.
void draw(QPainter &p, const QRectF &box, const QFont &font, const QString &text,
          Qt::Alignment horizontal = Qt::AlignLeft);

} // namespace LaidText

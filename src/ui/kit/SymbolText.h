#pragma once
#include "ui/kit/TextBlock.h"
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

class QPainter;

// Key and arrow signs inside small console text ("GRID ↔ SPOTLIGHT",
// "DELETE [⌫]"): the mono face draws them as specks at 9–10 px, so they are
// set in the sans face, larger, on the text's own baseline.
namespace SymbolText {

bool isSymbol(QChar c);
// The face a sign is drawn in beside text in `font`.
QFont symbolFont(const QFont &font);
// The text as runs: plain stretches in `font`, signs in symbolFont(font).
QList<TextBlock::Run> runs(const QString &text, const QFont &font, const QColor &colour);
qreal width(const QString &text, const QFont &font);
// Draws the text with its baseline starting at `origin`.
void draw(QPainter &painter, QPointF origin, const QString &text, const QFont &font);

} // namespace SymbolText

/*
 * Paints a one-line heading with a title at the left, a trailing text at the right and a 1 px rule
 * filling the gap. layout() computes these parts for a width with the same fonts paintEvent uses,
 * so positions can be asked for without painting. sizeHint shares its padding and line height,
 * which keeps the two in step.
 */
#include "ui/wall/SectionHeader.h"
#include "ui/kit/Theme.h"
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
QFont titleFont()
{
    return Theme::tracked(Theme::mono(Theme::Size::label, QFont::Bold), Theme::kernTitle);
}
QFont trailerFont()
{
    return Theme::mono(Theme::Size::micro);
}
constexpr double padSide = 12, padTop = 14, padBottom = 7, spacing = 10;
} // namespace

SectionHeader::SectionHeader(const QString &title, const QString &trailing, QWidget *parent)
    : QWidget(parent), title(title), trailing(trailing)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SectionHeader::setTrailing(const QString &text)
{
    if (text == trailing)
        return;
    trailing = text;
    // No new layout is requested, because sizeHint does not depend on the trailing text.
    update();
}

QSize SectionHeader::sizeHint() const
{
    const double h = std::max(QFontMetricsF(titleFont()).height(), QFontMetricsF(trailerFont()).height());
    return QSize(200, int(std::ceil(padTop + h + padBottom)));
}

SectionHeader::Parts SectionHeader::layout(double width) const
{
    const QFontMetricsF ft(titleFont()), fr(trailerFont());
    const double h = std::max(ft.height(), fr.height());
    const double midY = padTop + h / 2;
    Parts parts;
    const double trailerW = fr.horizontalAdvance(trailing);
    const double right = width - padSide;
    parts.trailer = QRectF(right - trailerW, midY - fr.height() / 2, trailerW, fr.height());
    // Spacing is taken twice, once for each side of the rule. With width 200 and a 20 wide
    // trailer, the trailer starts at 168 and the title may use 136. A 90 wide title then leaves a
    // rule from 112 to 158; a title using all 136 leaves a rule of width 0.
    const double room = std::max(0.0, parts.trailer.left() - spacing - spacing - padSide);
    const double titleW = std::min(ft.horizontalAdvance(title), room);
    // The extra half pixel keeps rounding from eliding a title that fits exactly.
    parts.titleText = ft.elidedText(title, Qt::ElideRight, titleW + 0.5);
    parts.title = QRectF(padSide, midY - ft.height() / 2, titleW, ft.height());
    const double ruleLeft = parts.title.right() + spacing;
    parts.rule = QRectF(ruleLeft, std::round(midY), std::max(0.0, parts.trailer.left() - spacing - ruleLeft), 1);
    return parts;
}

void SectionHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::bg);
    const Parts parts = layout(width());
    p.setFont(titleFont());
    p.setPen(Theme::dim);
    // Only the drawing rectangle is widened, which leaves room for glyph overhang without changing
    // the layout.
    p.drawText(parts.title.adjusted(0, 0, 4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               parts.titleText);
    p.fillRect(parts.rule, Theme::line);
    p.setFont(trailerFont());
    p.setPen(Theme::faint);
    p.drawText(parts.trailer.adjusted(0, 0, 2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, trailing);
}

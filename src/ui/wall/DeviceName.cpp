/*
 * Shows a camera's name with a platform badge before it. WidgetRules decides the badge and the
 * shortened text; naturalWidth() and paint() both ask it and both use the kerned font, so a width
 * measured by one fits what the other draws.
 */
#include "ui/wall/DeviceName.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/wall/AndroidGlyph.h"
#include "ui/wall/WidgetRules.h"
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
QFont kerned(QFont f)
{
    return Theme::tracked(f, 1);
}
} // namespace

DeviceName::DeviceName(const QString &name, QWidget *parent)
    : DeviceName(name, Theme::mono(10, QFont::Bold), Theme::text, 11, parent)
{
}

DeviceName::DeviceName(const QString &name, const QFont &font, const QColor &color, double iconSize, QWidget *parent)
    : QWidget(parent), text(name), font(font), colour(color), icon(iconSize)
{
}

// With iconSize 11 and text 60 wide this gives 11 + 4 + 60 + 1 = 76; without a badge, 61. The
// badge part must match the step paint() takes past the icon.
double DeviceName::naturalWidth(const QString &name, const QFont &font, double iconSize)
{
    const double badge = WidgetRules::nameBadge(name) == WidgetRules::Badge::none ? 0 : iconSize + 4;
    return badge + QFontMetricsF(kerned(font)).horizontalAdvance(WidgetRules::strippedName(name)) + 1;
}

void DeviceName::paint(QPainter &p, const QRectF &r, const QString &name, const QFont &font, const QColor &color,
                       double iconSize)
{
    double x = r.left();
    const double midY = r.center().y();
    switch (WidgetRules::nameBadge(name)) {
    case WidgetRules::Badge::android:
        AndroidGlyph::paint(p, QRectF(x, midY - iconSize / 2, iconSize, iconSize), color);
        x += iconSize + 4;
        break;
    case WidgetRules::Badge::apple: {
        // Asked for at twice the rounded-up size, 22 for an icon of 11, then drawn into the 11
        // square, which keeps it sharp on dense screens.
        const QPixmap pm = Symbols::pixmap(QStringLiteral("apple.logo"), int(std::ceil(iconSize)) * 2, color);
        if (!pm.isNull())
            p.drawPixmap(QRectF(x, midY - iconSize / 2, iconSize, iconSize), pm, pm.rect());
        // Steps on even when the pixmap is null, so the text stays where naturalWidth() reserved
        // it.
        x += iconSize + 4;
        break;
    }
    case WidgetRules::Badge::none:
        break;
    }
    const QFont f = kerned(font);
    const QFontMetricsF fm(f);
    const double room = r.right() - x;
    // A badge can use up a narrow rectangle; then no text is drawn.
    if (room <= 0)
        return;
    p.save();
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(x, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fm.elidedText(WidgetRules::strippedName(name), Qt::ElideRight, room));
    p.restore();
}

QSize DeviceName::sizeHint() const
{
    return QSize(int(std::ceil(naturalWidth(text, font, icon))),
                 int(std::ceil(std::max(QFontMetricsF(font).height(), icon))));
}

void DeviceName::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), text, font, colour, icon);
}

/*
 * Paints the application icon in code on a 100 × 100 unit square that pixmap() scales to the
 * requested size. Layers go on from back to front: tile, halo, ring with iris, pupil, glint and
 * status light. icon() gathers several such renderings into one QIcon.
 */
#include "ui/shell/AppIcon.h"
#include "ui/kit/Theme.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace AppIcon {

QPixmap pixmap(int px)
{
    QPixmap image(px, px);
    // A new pixmap's contents are undefined, and the corners outside the tile must stay clear.
    image.fill(Qt::transparent);
    // A size of zero or less gives a null pixmap, on which no painter can start.
    if (px <= 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At 32 pixels one unit is 0.32 pixels, so the 5-unit ring comes out 1.6 pixels wide.
    p.scale(px / 100.0, px / 100.0);
    // The tile.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 96, 96), 22, 22);
    QLinearGradient fill(0, 0, 0, 100);
    fill.setColorAt(0, Theme::raised);
    fill.setColorAt(1, Theme::bg);
    p.fillPath(tile, fill);
    p.strokePath(tile, QPen(Theme::lineHi, 1.5));
    // The lens: a green ring, a dark iris, a bright pupil and a glint.
    const QPointF c(50, 52);
    QRadialGradient halo(c, 40);
    QColor glow = Theme::accent;
    glow.setAlphaF(0.28f);
    halo.setColorAt(0, glow);
    halo.setColorAt(1, Qt::transparent);
    p.fillPath(tile, halo);
    p.setPen(QPen(Theme::accent, 5));
    p.setBrush(Theme::inset);
    p.drawEllipse(c, 28, 28);
    // Without this the ring's 5-unit pen would also outline the smaller discs.
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent);
    p.drawEllipse(c, 11, 11);
    p.setBrush(Theme::bg);
    p.drawEllipse(c, 5, 5);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(c.x() - 12, c.y() - 13), 4, 4);
    // A notch at the top, as a camera's status light.
    p.setBrush(Theme::red);
    p.drawEllipse(QPointF(78, 20), 4, 4);
    return image;
}

QIcon icon()
{
    QIcon icon;
    // Each size is drawn afresh from the shapes, so small icons are not shrunken copies of a large
    // one.
    for (int px : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(pixmap(px));
    return icon;
}

} // namespace AppIcon

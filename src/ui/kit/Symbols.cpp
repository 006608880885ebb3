#include "ui/kit/Symbols.h"
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace {

const QHash<QString, char32_t> &table()
{
    static const QHash<QString, char32_t> names{
        {QStringLiteral("eye.fill"), 0xE8F4}, // visibility
        {QStringLiteral("minus.magnifyingglass"), 0xE900}, // zoom_out
        {QStringLiteral("plus.magnifyingglass"), 0xE8FF}, // zoom_in
        {QStringLiteral("viewfinder"), 0xE3B4}, // center_focus_strong
        {QStringLiteral("scope"), 0xE1B3}, // gps_fixed
        {QStringLiteral("flame.fill"), 0xEF55}, // local_fire_department
        {QStringLiteral("sparkle"), 0xE65F}, // auto_awesome
        {QStringLiteral("arrow.down.right.and.arrow.up.left"), 0xE5D1}, // fullscreen_exit
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), 0xE5D0}, // fullscreen
        {QStringLiteral("rectangle.arrowtriangle.2.outward"), 0xE85B}, // aspect_ratio
        {QStringLiteral("moon.fill"), 0xE51C}, // dark_mode
        {QStringLiteral("moon"), 0xF03D}, // nightlight
        {QStringLiteral("apple.logo"), 0xE325}, // phone_iphone
    };
    return names;
}

} // namespace

char32_t Symbols::codePoint(const QString &name)
{
    return table().value(name, 0);
}

QPixmap Symbols::pixmap(const QString &name, int px, const QColor &colour)
{
    const char32_t cp = codePoint(name);
    if (cp == 0 || px <= 0)
        return QPixmap();
    QPixmap image(px, px);
    image.fill(Qt::transparent);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(px);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, px, px), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    return image;
}

QIcon Symbols::icon(const QString &name, const QColor &colour)
{
    QIcon icon;
    for (int px : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(pixmap(name, px, colour));
    return icon;
}

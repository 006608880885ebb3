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

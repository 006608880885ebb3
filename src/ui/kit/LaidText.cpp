/*
 * Keeps prepared text layouts in a per-thread cache keyed by font and words. Both measuring and
 * drawing go through line(), so they agree on the width and share one layout.
 */
#include "ui/kit/LaidText.h"
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

namespace LaidText {

Line line(const QFont &font, const QString &text)
{
    // Per thread: a shared QStaticText is not safe to lay out from two.
    thread_local QHash<QString, Line> cache;
    // The control character separates font key from text, so two different pairs do not run
    // together into one key.
    const QString key = font.key() + QChar(0x1f) + text;
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    // The whole cache is dropped at once, which bounds it where texts keep changing.
    if (cache.size() > 256)
        cache.clear();
    Line laid{QStaticText(text), QFontMetricsF(font).horizontalAdvance(text)};
    laid.text.setTextFormat(Qt::PlainText);
    // Prepared before the insert, so the cached copy already holds its layout.
    laid.text.prepare(QTransform(), font);
    cache.insert(key, laid);
    return laid;
}

qreal advance(const QFont &font, const QString &text)
{
    return line(font, text).advance;
}

void draw(QPainter &p, const QRectF &box, const QFont &font, const QString &text, Qt::Alignment horizontal)
{
    const Line laid = line(font, text);
    qreal x = box.left();
    if (horizontal & Qt::AlignRight)
        x = box.right() - laid.advance;
    else if (horizontal & Qt::AlignHCenter)
        x = box.center().x() - laid.advance / 2;
    // Must be the font used in prepare(), or Qt lays the text out again. The painter keeps it
    // afterwards.
    p.setFont(font);
    p.drawStaticText(QPointF(x, box.center().y() - laid.text.size().height() / 2), laid.text);
}

} // namespace LaidText

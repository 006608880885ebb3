#include "ui/panels/IntelStatusRow.h"
#include "ui/kit/Format.h"
#include "ui/kit/Theme.h"
#include <QPainter>

namespace {
QFont keyFont() { return Theme::mono(9); }
QFont valueFont() { return Theme::mono(8, QFont::Bold); }
} // namespace

IntelStatusRow::IntelStatusRow(const QString &key, const QString &value, bool ok, QWidget *parent)
    : QWidget(parent), m_key(key), m_value(value), m_ok(ok)
{
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void IntelStatusRow::set(const QString &value, bool ok)
{
    if (value == m_value && ok == m_ok)
        return;
    m_value = value;
    m_ok = ok;
    update();
}

QString IntelStatusRow::fitted(const QString &key, const QString &value, double width)
{
    const double keyW = QFontMetricsF(keyFont()).horizontalAdvance(key) + 8;
    return QFontMetricsF(valueFont()).elidedText(value, Qt::ElideMiddle, std::max(0.0, width - keyW));
}

void IntelStatusRow::paint(QPainter &p, const QRectF &r, const QString &key, const QString &value, bool ok)
{
    p.setFont(keyFont());
    p.setPen(Theme::dim);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, key);
    p.setFont(valueFont());
    p.setPen(ok ? Theme::accent : Theme::red);
    // Nothing published yet reads as the placeholder, never as a blank.
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, fitted(key, value.isEmpty() ? Format::placeholder : value, r.width()));
}

void IntelStatusRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, rect(), m_key, m_value, m_ok);
}

#include "ui/kit/PlainText.h"
#include <QLabel>

namespace PlainText {

void setText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setToolTip(QWidget *widget, const QString &text)
{
    // Tooltips guess at markup; escaping makes the guess harmless.
    widget->setToolTip(text.isEmpty() ? QString() : escaped(text));
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace PlainText

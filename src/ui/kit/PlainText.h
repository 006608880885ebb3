#pragma once
#include <QString>

class QLabel;
class QWidget;

// Data texts (camera names, narration, model answers, file names) are never
// read as markup: a name like "<b>door" shows as typed.
namespace PlainText {

// Sets the label's text with rich-text detection off.
void setText(QLabel *label, const QString &text);
// Sets a tooltip that shows the text literally.
void setToolTip(QWidget *widget, const QString &text);
// The text made safe for a place that always reads markup.
QString escaped(const QString &text);

} // namespace PlainText

#pragma once
#include "ui/kit/FlatButton.h"
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QLineEdit;
class QWidget;

// The small pieces the settings and mission sheets are built from.
namespace SheetParts {

QString css(const QColor &c);
QColor at(const QColor &c, double opacity);
// A plain-text label.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, bool wraps = false);
void recolour(QLabel *label, const QColor &colour);
// A flat button's look: content colour, fill, outline and padding.
FlatButton::Look look(const QFont &font, const QColor &content, const QColor &fill, const QColor &outline,
                      qreal padX, qreal padY, qreal tracking = 0);
QLineEdit *field(const QString &placeholder, const QFont &font, const QColor &colour, int padding);
// A block's body: the panel fill, padded 12.
QWidget *panel(QWidget *parent = nullptr);
// Shows what a rebuild put into a layout of a widget already on screen,
// which Qt would otherwise show only on a later turn of the event loop.
void showAll(QLayout *layout);
// Thin dark scroll bars for the sheets' scrollers.
QString scrollBarStyle();

} // namespace SheetParts

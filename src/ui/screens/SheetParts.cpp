/*
 * Makes the labels, fields, panels and button looks that the sheets share, styled from the theme's
 * colours. Colours reach style sheets as text through css(), and at() thins them first where
 * needed. Widgets made without a parent belong to the caller until a layout or parent takes them.
 */
#include "ui/screens/SheetParts.h"
#include "ui/kit/ScrollBars.h"
#include "ui/kit/Theme.h"
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

namespace SheetParts {

QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Multiplies the alpha the colour already has: one at 0.5 asked for 0.4 comes out at 0.2.
QColor at(const QColor &c, double opacity)
{
    QColor out = c;
    out.setAlphaF(c.alphaF() * opacity);
    return out;
}

QLabel *label(const QString &text, const QFont &font, const QColor &colour, bool wraps)
{
    auto *l = new QLabel(text);
    // Markup in a text is shown as typed; Qt's automatic detection would render it.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setWordWrap(wraps);
    recolour(l, colour);
    return l;
}

// Replaces the label's whole style sheet, so any other rule set on it is lost.
void recolour(QLabel *label, const QColor &colour)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
}

FlatButton::Look look(const QFont &font, const QColor &content, const QColor &fill, const QColor &outline,
                      qreal padX, qreal padY, qreal tracking)
{
    FlatButton::Look l = FlatButton::plain(content, font, tracking);
    l.fill = fill;
    l.stroke = outline;
    l.padding = QMarginsF(padX, padY, padX, padY);
    return l;
}

QLineEdit *field(const QString &placeholder, const QFont &font, const QColor &colour, int padding)
{
    auto *f = new QLineEdit;
    f->setPlaceholderText(placeholder);
    f->setFont(font);
    f->setFrame(false);
    // Each arg() call fills the lowest markers still open, so the order matters: three colours for
    // %1 to %3, then the padding, then the selection colour.
    f->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; padding: %4px; "
                                    "selection-background-color: %5; }")
                         .arg(css(colour), css(Theme::inset), css(Theme::line))
                         .arg(padding)
                         .arg(css(at(Theme::accent, 0.4))));
    // The rules above name no placeholder colour, so it is set through the palette.
    QPalette pal = f->palette();
    pal.setColor(QPalette::PlaceholderText, Theme::faint);
    f->setPalette(pal);
    return f;
}

namespace {
// Paints its own background, so there is no style rule for child widgets to inherit.
class PanelFill final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::panel);
    }
};
} // namespace

QWidget *panel(QWidget *parent)
{
    return new PanelFill(parent);
}

// Goes down into nested layouts, but not into the layouts of child widgets, since showing a widget
// brings up its children. Widgets already shown or hidden by hand are left as they are, and a
// "gone" property keeps a fresh one hidden.
void showAll(QLayout *layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget()) {
            // Never shown or hidden by hand yet: a fresh widget.
            const bool fresh = !w->testAttribute(Qt::WA_WState_ExplicitShowHide);
            if (fresh && !w->property("gone").toBool() && w->parentWidget() && w->parentWidget()->isVisible())
                w->show();
        } else if (item->layout()) {
            showAll(item->layout());
        }
    }
}

QString scrollBarStyle()
{
    return ScrollBars::style();
}

} // namespace SheetParts

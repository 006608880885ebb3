/*
 * Builds the button looks and paints a button from one. The colour getters resolve the look
 * against the present state, and paintEvent() layers glow, fill, outline and then the face.
 * faceSize() and paintFace() add up symbol, gap and text in the same way; a subclass that changes
 * one has to keep the other in step, or the content no longer fits the size that sizeHint()
 * reports.
 */
#include "ui/kit/FlatButton.h"
#include "ui/kit/SymbolText.h"
#include "ui/kit/Glow.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

FlatButton::Look FlatButton::solid(const QColor &colour, const QFont &font, qreal tracking)
{
    Look l;
    l.font = font;
    l.tracking = tracking;
    l.text = Qt::black;
    l.fill = colour;
    l.disabledText = Theme::dim;
    l.disabledFill = Theme::inset;
    return l;
}

FlatButton::Look FlatButton::pill(const QColor &colour, const QFont &font, qreal tracking)
{
    Look l;
    l.font = font;
    l.tracking = tracking;
    l.text = colour;
    l.stroke = colour;
    // Negative, so paintEvent() uses half the height as the radius: 12 for a button 24 high.
    l.corner = -1;
    l.padding = QMarginsF(10, 4, 10, 4);
    l.checkedText = Qt::black;
    l.checkedFill = colour;
    l.checkedStroke = colour;
    l.disabledText = Theme::faint;
    return l;
}

FlatButton::Look FlatButton::chip(const QColor &colour, const QFont &font, qreal tracking)
{
    // The checked colours come along from pill(), so a checked chip turns solid and gains an
    // outline that it lacks otherwise.
    Look l = pill(colour, font, tracking);
    l.corner = 3;
    l.padding = QMarginsF(6, 3, 6, 3);
    QColor wash = colour;
    wash.setAlphaF(0.12f);
    l.fill = wash;
    l.stroke = Qt::transparent;
    return l;
}

FlatButton::Look FlatButton::plain(const QColor &colour, const QFont &font, qreal tracking)
{
    Look l;
    l.font = font;
    l.tracking = tracking;
    l.text = colour;
    l.padding = QMarginsF(0, 0, 0, 0);
    l.disabledText = Theme::faint;
    return l;
}

FlatButton::FlatButton(const QString &text, const Look &look, QWidget *parent) : QAbstractButton(parent), m_look(look)
{
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FlatButton::setLook(const Look &look)
{
    m_look = look;
    // Font, padding, symbol and least width all feed sizeHint(), so the layout has to ask again.
    updateGeometry();
    update();
}

// Disabled outranks checked, which outranks normal. A state colour the look leaves unset is an
// invalid QColor and falls through to the next one; the fill follows the same order.
QColor FlatButton::currentText() const
{
    if (!isEnabled() && m_look.disabledText.isValid())
        return m_look.disabledText;
    if (isChecked() && m_look.checkedText.isValid())
        return m_look.checkedText;
    return m_look.text;
}

QColor FlatButton::currentFill() const
{
    if (!isEnabled() && m_look.disabledFill.isValid())
        return m_look.disabledFill;
    if (isChecked() && m_look.checkedFill.isValid())
        return m_look.checkedFill;
    return m_look.fill;
}

QColor FlatButton::currentStroke() const
{
    if (isChecked() && m_look.checkedStroke.isValid())
        return m_look.checkedStroke;
    return m_look.stroke;
}

// Text 40 wide with a 12 wide symbol and a gap of 6 makes 58; a minWidth of 80 raises that to 80.
// The gap counts only when there is text beside the symbol.
QSizeF FlatButton::faceSize() const
{
    const QFont f = Theme::tracked(m_look.font, m_look.tracking);
    const QFontMetricsF fm(f);
    qreal w = text().isEmpty() ? 0 : SymbolText::width(text(), f);
    qreal h = fm.height();
    if (!m_look.symbol.isEmpty() && m_look.symbolSize > 0) {
        w += m_look.symbolSize + (text().isEmpty() ? 0 : m_look.symbolGap);
        h = std::max(h, m_look.symbolSize);
    }
    return {std::max(w, m_look.minWidth), h};
}

QSize FlatButton::sizeHint() const
{
    const QSizeF face = faceSize();
    const QMarginsF &p = m_look.padding;
    // Rounded up so that a fraction of a pixel never clips the face: 40.2 plus padding of 14 on
    // both sides gives 69.
    return QSize(int(std::ceil(face.width() + p.left() + p.right())), int(std::ceil(face.height() + p.top() + p.bottom())));
}

void FlatButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FlatButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FlatButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const qreal corner = m_look.corner < 0 ? box.height() / 2 : m_look.corner;
    // Painted first, so that the face covers the middle of the halo.
    if (m_look.glow.isValid() && isEnabled())
        Glow::paintRect(p, box, corner, m_look.glow, m_look.glowRadius);
    QColor fill = currentFill();
    // Pressing darkens, hovering lifts: feedback without a focus ring.
    if (isDown() && fill.alpha() > 0)
        fill = fill.darker(115);
    else if (m_hover && isEnabled() && fill.alpha() > 0)
        fill = fill.lighter(108);
    QPainterPath shape;
    // A pen straddles its path, so the shape shrinks by half the stroke width to keep the outer
    // half of the outline inside the widget.
    const qreal inset = currentStroke().alpha() > 0 ? m_look.strokeWidth / 2 : 0;
    shape.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), corner, corner);
    if (fill.alpha() > 0)
        p.fillPath(shape, fill);
    if (currentStroke().alpha() > 0)
        p.strokePath(shape, QPen(currentStroke(), m_look.strokeWidth));
    const QMarginsF &pad = m_look.padding;
    // Without a fill there is nothing to darken, so a pressed button fades its content instead.
    // Fill and outline are already painted by now and keep their full strength.
    p.setOpacity(isDown() && fill.alpha() == 0 ? 0.7 : 1.0);
    paintFace(p, box.marginsRemoved(pad));
}

void FlatButton::paintFace(QPainter &p, const QRectF &content)
{
    const QFont font = Theme::tracked(m_look.font, m_look.tracking);
    const qreal textW = text().isEmpty() ? 0 : SymbolText::width(text(), font);
    const bool symbol = !m_look.symbol.isEmpty() && m_look.symbolSize > 0;
    const qreal width = textW + (symbol ? m_look.symbolSize + (text().isEmpty() ? 0 : m_look.symbolGap) : 0);
    // Symbol and text are centred as one group: 58 wide in a content box of 80, the group starts
    // 11 in and its text 29 in (11 + 12 + 6).
    qreal x = content.left() + (content.width() - width) / 2;
    if (symbol) {
        Symbols::paint(p, QRectF(x, content.top(), m_look.symbolSize, content.height()), m_look.symbol,
                       m_look.symbolSize, currentText());
        x += m_look.symbolSize + m_look.symbolGap;
    }
    if (text().isEmpty())
        return;
    p.setFont(font);
    p.setPen(currentText());
    const QFontMetricsF fm(font);
    // The y passed is the baseline: in a content box 20 high, a font of height 16 and ascent 12
    // gets 2 + 12 = 14 below the top.
    SymbolText::draw(p, QPointF(x, content.top() + (content.height() - fm.height()) / 2 + fm.ascent()), text(), font);
}

/*
 * Paints a level bar whose fill glides to each new value. setValue records the target and starts a
 * tween plus the ticker; each repaint then asks fillWidth for the width at the current clock time.
 * The static paint shares the same drawing but skips the tween.
 */
#include "ui/wall/MeterBar.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Ticker.h"
#include "ui/wall/WidgetRules.h"
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
double clamped(double v)
{
    // std::clamp would let NaN through, so it is turned into an empty level first.
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

void paintFill(QPainter &p, const QRectF &r, double fill, const QColor &colour)
{
    // The static paint receives another view's painter, so its render hints are restored
    // afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = colour;
    track.setAlphaF(0.1f);
    QPainterPath t;
    t.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(t, track);
    QPainterPath f;
    f.addRoundedRect(QRectF(r.left(), r.top(), fill, r.height()), r.height() / 2, r.height() / 2);
    p.fillPath(f, colour);
    p.restore();
}
} // namespace

MeterBar::MeterBar(double value, const QColor &color, QWidget *parent)
    : QWidget(parent), target(value), shown(clamped(value)), colour(color),
      ticker(new Ticker(this, [this](double now) { return !shown.settled(now); }))
{
    setFixedHeight(4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MeterBar::setValue(double value)
{
    // NaN never equals itself, so without the second test a repeated NaN would restart the
    // animation every time.
    if (value == target || (std::isnan(value) && std::isnan(target)))
        return;
    target = value;
    // A hidden bar jumps straight to the value, so it does not glide from an old level when next
    // shown.
    if (!isVisible()) {
        shown.set(clamped(value));
        update();
        return;
    }
    // Must use the same clock as fillWidth, or the tween would be read at unrelated times.
    shown.animate(clamped(value), Animation::easeOut(0.35), AnimationClock::shared().now());
    ticker->start();
}

double MeterBar::fillWidth() const
{
    return WidgetRules::meterWidth(width(), shown.value(AnimationClock::shared().now()));
}

void MeterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintFill(p, rect(), fillWidth(), colour);
}

void MeterBar::paint(QPainter &p, const QRectF &r, double value, const QColor &color)
{
    paintFill(p, r, WidgetRules::meterWidth(r.width(), clamped(value)), color);
}

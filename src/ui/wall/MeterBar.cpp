#include "ui/wall/MeterBar.h"
#include "ui/kit/MotionAnimation.h"
#include "ui/wall/WidgetRules.h"
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
double clamped(double v)
{
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}
} // namespace

MeterBar::MeterBar(double value, const QColor &color, QWidget *parent)
    : QWidget(parent), target(value), shown(clamped(value)), colour(color)
{
    setFixedHeight(4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MeterBar::setValue(double value)
{
    if (value == target || (std::isnan(value) && std::isnan(target)))
        return;
    target = value;
    if (!anim) {
        anim = new MotionAnimation(Animation::easeOut(0.35), this);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            shown = v.toDouble();
            update();
        });
    }
    anim->stop();
    anim->setStartValue(shown);
    anim->setEndValue(clamped(value));
    if (isVisible()) {
        anim->start();
    } else {
        shown = clamped(value);
        update();
    }
}

double MeterBar::fillWidth() const
{
    return WidgetRules::meterWidth(width(), shown);
}

void MeterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QColor track = colour;
    track.setAlphaF(0.1f);
    QPainterPath t;
    t.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(t, track);
    QPainterPath f;
    f.addRoundedRect(QRectF(r.left(), r.top(), fillWidth(), r.height()), r.height() / 2, r.height() / 2);
    p.fillPath(f, colour);
}

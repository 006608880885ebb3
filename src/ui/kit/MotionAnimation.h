#pragma once
#include "ui/kit/Animation.h"
#include <QVariantAnimation>

// A QVariantAnimation that moves along an Animation: set start and end values
// as usual; duration and looping follow the motion. A spring may overshoot
// its end value on the way but always finishes exactly on it.
class MotionAnimation final : public QVariantAnimation
{
    Q_OBJECT
public:
    explicit MotionAnimation(const Animation &motion, QObject *parent = nullptr);

    const Animation &motion() const { return m_motion; }

protected:
    QVariant interpolated(const QVariant &from, const QVariant &to, qreal progress) const override;

private:
    Animation m_motion;
};

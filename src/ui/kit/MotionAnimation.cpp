#include "ui/kit/MotionAnimation.h"
#include <QEasingCurve>
#include <cmath>

MotionAnimation::MotionAnimation(const Animation &motion, QObject *parent)
    : QVariantAnimation(parent), m_motion(motion)
{
    const int runMs = int(std::ceil(motion.duration() * 1000));
    // Time runs linearly; the motion's own shape is applied in interpolated().
    setEasingCurve(QEasingCurve::Linear);
    if (motion.repeats()) {
        setDuration(std::max(1, motion.autoreverses() ? 2 * runMs : runMs));
        setLoopCount(-1);
    } else {
        setDuration(runMs);
    }
}

QVariant MotionAnimation::interpolated(const QVariant &from, const QVariant &to, qreal progress) const
{
    // The spring is within a thousandth of the target here; land on it exactly.
    if (progress >= 1 && !m_motion.repeats())
        return QVariantAnimation::interpolated(from, to, 1);
    const double seconds = progress * duration() / 1000.0;
    return QVariantAnimation::interpolated(from, to, m_motion.value(seconds));
}

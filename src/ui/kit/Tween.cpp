/*
 * Computes a moving number on demand from the time since its start, with no stepping per frame.
 */
#include "ui/kit/Tween.h"

void Tween::animate(double target, const Animation &motion, double now)
{
    // Read before the fields below are overwritten, since value() still needs the old motion.
    const double from = value(now);
    m_from = from;
    m_to = target;
    m_start = now;
    m_motion = motion;
    m_moving = motion.duration() > 0 && (from != target || motion.repeats());
}

void Tween::set(double value)
{
    m_from = m_to = value;
    m_moving = false;
}

bool Tween::settled(double now) const
{
    if (!m_moving)
        return true;
    if (m_motion.repeats())
        return false;
    return now - m_start >= m_motion.duration();
}

double Tween::value(double now) const
{
    if (settled(now))
        return m_to;
    const double p = m_motion.value(now - m_start);
    return m_from + (m_to - m_from) * p;
}

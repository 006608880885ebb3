#pragma once
#include "ui/kit/Animation.h"

// A number that moves to its target along an Animation, read at any moment
// of the shared clock. A new target starts from wherever the value is, so a
// motion interrupted half-way turns round smoothly. A repeating motion swings
// between the value it started from and its target for ever.
class Tween
{
public:
    explicit Tween(double value = 0) : m_from(value), m_to(value) {}

    // Moves to `target` from the value at `now`.
    void animate(double target, const Animation &motion, double now);
    // Jumps to `value` without motion.
    void set(double value);

    double value(double now) const;
    double target() const { return m_to; }
    // True once the motion has arrived (never for a repeating one).
    bool settled(double now) const;

private:
    double m_from;
    double m_to;
    double m_start = 0;
    Animation m_motion = Animation::easeOut(0);
    bool m_moving = false;
};

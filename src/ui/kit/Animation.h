#pragma once
#include <QEasingCurve>

// How a value travels from where it is to its target: a damped spring or a
// timed curve, optionally repeating. A plain value, so presets can be
// constants; MotionAnimation plays one on a QVariantAnimation.
class Animation final
{
public:
    enum class Kind { spring, easeOut, easeInOut, linear };

    // response: period in seconds of the undamped oscillation; dampingFraction:
    // 1 arrives without overshoot, below 1 overshoots and rings.
    static constexpr Animation spring(double response, double dampingFraction)
    {
        return Animation(Kind::spring, response, dampingFraction);
    }
    static constexpr Animation easeOut(double duration) { return Animation(Kind::easeOut, duration, 1.0); }
    static constexpr Animation easeInOut(double duration) { return Animation(Kind::easeInOut, duration, 1.0); }
    static constexpr Animation linear(double duration) { return Animation(Kind::linear, duration, 1.0); }

    // The same motion, started over forever; with autoreverses every second
    // run goes back from the target to the start.
    constexpr Animation repeatForever(bool autoreverses = true) const
    {
        Animation a = *this;
        a.m_repeats = true;
        a.m_autoreverses = autoreverses;
        return a;
    }

    constexpr Kind kind() const { return m_kind; }
    // A spring's response, or a curve's duration (one leg when repeating).
    constexpr double response() const { return m_time; }
    constexpr double dampingFraction() const { return m_damping; }
    constexpr bool repeats() const { return m_repeats; }
    constexpr bool autoreverses() const { return m_autoreverses; }

    // Fraction of the way from start to target `seconds` after starting at
    // rest; a spring below critical damping passes 1 on its way.
    double value(double seconds) const;

    // Seconds one run lasts: a curve's duration, or for a spring the time
    // after which it stays within `tolerance` (of the distance) of the target.
    double duration(double tolerance = 0.001) const;

    // One run as a QEasingCurve over duration(): for a spring a curve through
    // samples of its motion (overshoot included), so QVariantAnimation and
    // QPropertyAnimation can play it with setDuration(durationMs()).
    QEasingCurve easingCurve() const;
    int durationMs() const;

    constexpr bool operator==(const Animation &) const = default;

private:
    constexpr Animation(Kind kind, double time, double damping)
        : m_kind(kind), m_time(time), m_damping(damping) {}

    double springValue(double t) const;
    double springDuration(double tolerance) const;

    Kind m_kind;
    double m_time;
    double m_damping;
    bool m_repeats = false;
    bool m_autoreverses = false;
};

/*
 * Computes how far a motion has travelled at a given moment, and packs one run of it into a
 * QEasingCurve for Qt's own animations. value() folds repeats into a single run, then evaluates a
 * spring formula or a Bézier curve. duration() gives both paths their time scale: the length of a
 * leg in value(), and the stretch that progress 0 to 1 covers in a spring's curve. Springs handed
 * to Qt sit in a process-wide table, filled under a lock and never emptied.
 */
#include "ui/kit/Animation.h"
#include <QEasingCurve>
#include <QPointF>
#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <cmath>
#include <numbers>

namespace {

// An undamped or nearly undamped spring would ring for ever; no view waits longer.
constexpr double longestSpring = 10.0;

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

// The usual timing curves of desktop toolkits.
double easeOutCurve(double p)
{
    static const QEasingCurve curve = bezier({0.0, 0.0}, {0.58, 1.0});
    return curve.valueForProgress(p);
}

double easeInOutCurve(double p)
{
    static const QEasingCurve curve = bezier({0.42, 0.0}, {0.58, 1.0});
    return curve.valueForProgress(p);
}

} // namespace

namespace {

constexpr int springSlots = 32;
struct SpringSlot
{
    Animation motion = Animation::easeOut(0);
    double run = 0;
    bool used = false;
};
SpringSlot springTable[springSlots];
std::mutex slotLock;

// An easing function receives nothing but the progress, so the slot number is compiled into each
// instance. Progress 1 gives exactly 1, because at the end of its run the spring is only within
// the tolerance of its target.
template <int I> qreal slotValue(qreal progress)
{
    const SpringSlot &s = springTable[I];
    return progress >= 1 ? 1.0 : s.motion.value(progress * s.run);
}

template <int... I> constexpr auto slotFunctions(std::integer_sequence<int, I...>)
{
    return std::array<QEasingCurve::EasingFunction, sizeof...(I)>{&slotValue<I>...};
}
constexpr auto slotFns = slotFunctions(std::make_integer_sequence<int, springSlots>());

// Slots fill from the front, so reaching an unused one proves the motion is not in the table yet.
// Equality covers the repeat flags too: a spring and its repeating twin take two slots. Null means
// the table is full.
QEasingCurve::EasingFunction springSlot(const Animation &motion)
{
    std::lock_guard guard(slotLock);
    for (int i = 0; i < springSlots; ++i) {
        if (springTable[i].used && springTable[i].motion == motion)
            return slotFns[i];
        if (!springTable[i].used) {
            springTable[i] = {motion, motion.duration(), true};
            return slotFns[i];
        }
    }
    return nullptr;
}

QEasingCurve makeCustom(QEasingCurve::EasingFunction fn)
{
    QEasingCurve curve;
    curve.setCustomType(fn);
    return curve;
}

} // namespace

double Animation::springValue(double t) const
{
    if (t <= 0)
        return 0;
    const double w0 = 2 * std::numbers::pi / m_time;
    const double z = std::max(m_damping, 0.0);
    // The general formulas divide by a term that reaches zero at critical damping (wd below it, r2
    // - r1 above), so values this near 1 take the limit form.
    if (std::abs(z - 1) < 1e-6)
        return 1 - std::exp(-w0 * t) * (1 + w0 * t);
    if (z < 1) {
        const double wd = w0 * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + z * w0 / wd * std::sin(wd * t));
    }
    const double root = std::sqrt(z * z - 1);
    const double r1 = -w0 * (z - root);
    const double r2 = -w0 * (z + root);
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double Animation::springDuration(double tolerance) const
{
    const double z = m_damping;
    if (z <= 0)
        return longestSpring;
    const double w0 = 2 * std::numbers::pi / m_time;
    if (z < 1 - 1e-6) {
        // The ringing stays inside its decaying envelope e^(-z w0 t) / sqrt(1 - z^2).
        const double t = std::log(1 / (tolerance * std::sqrt(1 - z * z))) / (z * w0);
        // Response 0.5, damping 0.5 and tolerance 0.001: w0 is 12.57, ln(1 / 0.000866) is 7.05,
        // and 7.05 / 6.28 gives about 1.12 s.
        return std::clamp(t, 0.0, longestSpring);
    }
    // At or above critical damping the approach is monotone: bisect.
    double hi = m_time;
    // Doubling finds an upper bound first. At critical damping the remaining gap is about 0.0136
    // after one response and below 0.001 after two, so hi stops at twice m_time; the bisection
    // then keeps hi on the side within the tolerance.
    while (1 - springValue(hi) > tolerance && hi < longestSpring)
        hi *= 2;
    if (hi >= longestSpring)
        return longestSpring;
    double lo = 0;
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (1 - springValue(mid) > tolerance ? lo : hi) = mid;
    }
    return hi;
}

double Animation::duration(double tolerance) const
{
    if (m_time <= 0)
        return 0;
    return m_kind == Kind::spring ? springDuration(tolerance) : m_time;
}

double Animation::value(double seconds) const
{
    // Tested before the start time, so a motion without length is at its target even at second 0.
    if (m_time <= 0)
        return 1;
    if (seconds <= 0)
        return 0;
    double t = seconds;
    bool backwards = false;
    if (m_repeats) {
        // For linear(0.5) repeating, at 0.7 s: leg is 1 and t is 0.2, so v is 0.4, and with
        // autoreverses the odd leg returns 0.6.
        const double run = duration();
        const double leg = std::floor(seconds / run);
        t = seconds - leg * run;
        backwards = m_autoreverses && std::fmod(leg, 2.0) == 1.0;
    }
    double v = 0;
    switch (m_kind) {
    case Kind::spring: v = springValue(t); break;
    case Kind::easeOut: v = easeOutCurve(std::min(t / m_time, 1.0)); break;
    case Kind::easeInOut: v = easeInOutCurve(std::min(t / m_time, 1.0)); break;
    case Kind::linear: v = std::min(t / m_time, 1.0); break;
    }
    return backwards ? 1 - v : v;
}

QEasingCurve Animation::easingCurve() const
{
    switch (m_kind) {
    case Kind::easeOut: return bezier({0.0, 0.0}, {0.58, 1.0});
    case Kind::easeInOut: return bezier({0.42, 0.0}, {0.58, 1.0});
    case Kind::linear: return QEasingCurve(QEasingCurve::Linear);
    case Kind::spring: break;
    }
    // QEasingCurve takes a plain function: each distinct spring gets one of
    // a fixed set of slots that reads its parameters. The console uses a
    // dozen springs; past the slots a Bézier spline through samples serves.
    if (auto fn = springSlot(*this))
        return makeCustom(fn);
    const double run = duration();
    // Qt 6.4 corrupts memory with more than ten segments in one spline.
    constexpr int segments = 10;
    QPointF points[segments + 1];
    for (int i = 0; i <= segments; ++i) {
        const double p = double(i) / segments;
        points[i] = QPointF(p, i == segments ? 1.0 : springValue(p * run));
    }
    // Indexes past either end repeat the end point, so the outer segments get one-sided tangents.
    // A sixth of the distance between a point's neighbours places the handles as in a Catmull-Rom
    // spline.
    auto at = [&](int i) { return points[std::clamp(i, 0, segments)]; };
    QEasingCurve curve(QEasingCurve::BezierSpline);
    for (int i = 0; i < segments; ++i)
        curve.addCubicBezierSegment(at(i) + (at(i + 1) - at(i - 1)) / 6.0, at(i + 1) - (at(i + 2) - at(i)) / 6.0,
                                    at(i + 1));
    return curve;
}

int Animation::durationMs() const
{
    return int(std::ceil(duration() * 1000));
}

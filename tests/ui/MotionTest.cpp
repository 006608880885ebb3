/*
 * Samples animation curves as functions of time and checks them against the physics of a damped
 * spring, then checks that MotionAnimation maps the same curves onto Qt's millisecond clock.
 * value(t) gives progress from 0 to 1, past 1 during an overshoot, and duration() the point where
 * it counts as settled. No event loop or real time is involved: the tests pass the time in.
 */
#include "ui/kit/MotionAnimation.h"
#include "ui/kit/Theme.h"
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Largest value reached while sampling the first `seconds` every millisecond.
double peak(const Animation &a, double seconds)
{
    double best = 0;
    for (double t = 0; t <= seconds; t += 0.001)
        best = std::max(best, a.value(t));
    return best;
}

struct Preset
{
    const char *name;
    Animation motion;
};

const Preset springs[] = {
    {"snap", Theme::Motion::snap},
    {"glide", Theme::Motion::glide},
    {"arrive", Theme::Motion::arrive},
};

} // namespace

TEST(Motion, SpringPresetsStartAtRestAndSettleOnTheTarget)
{
    for (const Preset &p : springs) {
        SCOPED_TRACE(p.name);
        const double settle = p.motion.duration();
        EXPECT_EQ(p.motion.value(0), 0.0);
        // Leaves the start slowly: a spring starts with no speed.
        EXPECT_LT(p.motion.value(0.005), 0.01);
        EXPECT_GT(settle, p.motion.response() * 0.5);
        EXPECT_LT(settle, 1.0);
        // Checked well past the duration, since an underdamped spring could swing back out of the
        // 0.001 band.
        for (double t = settle; t < settle + 3; t += 0.0005)
            ASSERT_NEAR(p.motion.value(t), 1.0, 0.001) << "at " << t;
    }
    EXPECT_LT(Theme::Motion::snap.duration(), Theme::Motion::glide.duration());
}

TEST(Motion, DampingSetsTheOvershoot)
{
    // Below critical damping the first peak passes the target by exp(-pi z / sqrt(1 - z^2)).
    for (double z : {0.3, 0.6, 0.78, 0.82, 0.84, 0.95}) {
        SCOPED_TRACE(z);
        const Animation a = Animation::spring(0.4, z);
        // For z = 0.6 this is exp(-pi * 0.6 / 0.8) = 0.095, so the peak sits near 1.095.
        const double expected = std::exp(-std::numbers::pi * z / std::sqrt(1 - z * z));
        EXPECT_NEAR(peak(a, 5) - 1, expected, 2e-4);
    }
    EXPECT_GT(peak(Animation::spring(0.4, 0.5), 2), peak(Animation::spring(0.4, 0.8), 2));

    // At or above critical damping the value creeps up to the target and never passes it.
    for (double z : {1.0, 1.5, 3.0}) {
        SCOPED_TRACE(z);
        const Animation a = Animation::spring(0.4, z);
        double last = 0;
        for (double t = 0.001; t < 4; t += 0.001) {
            const double v = a.value(t);
            ASSERT_GE(v, last);
            ASSERT_LE(v, 1.0);
            last = v;
        }
        // The duration ends where the gap has shrunk to about 0.001; the extra 0.0001 is slack.
        EXPECT_NEAR(a.value(a.duration()), 1.0, 0.0011);
        EXPECT_GT(1 - a.value(a.duration() * 0.95), 0.001); // and not long after
    }
    // Heavier damping is slower to arrive.
    EXPECT_GT(Animation::spring(0.4, 3.0).duration(), Animation::spring(0.4, 1.0).duration());
}

TEST(Motion, ResponseScalesTime)
{
    const Animation quick = Animation::spring(0.25, 0.8);
    const Animation slow = Animation::spring(0.5, 0.8);
    // Doubling the response stretches the curve to twice the time without changing its shape, so
    // the slow spring at 0.4 equals the quick one at 0.2.
    for (double t : {0.01, 0.05, 0.1, 0.2, 0.4})
        EXPECT_NEAR(slow.value(2 * t), quick.value(t), 1e-12) << t;
    EXPECT_NEAR(slow.duration(), 2 * quick.duration(), 1e-9);
}

TEST(Motion, DegenerateSpringsStillEnd)
{
    // No response: already there.
    const Animation instant = Animation::spring(0, 0.8);
    EXPECT_EQ(instant.value(0), 1.0);
    EXPECT_EQ(instant.duration(), 0.0);
    // No damping would ring for ever; the run is bounded and stays finite.
    const Animation undamped = Animation::spring(0.3, 0);
    EXPECT_TRUE(std::isfinite(undamped.duration()));
    EXPECT_LE(undamped.duration(), 10.0);
    // Zero damping makes the overshoot formula exp(0) = 1, a full swing to 2.
    EXPECT_NEAR(peak(undamped, 1), 2.0, 1e-3);
}

TEST(Motion, TimedCurvesEaseAsNamed)
{
    const Animation meter = Theme::Motion::meter;
    EXPECT_EQ(meter.duration(), 0.55);
    EXPECT_EQ(meter.value(0), 0.0);
    EXPECT_NEAR(meter.value(0.55), 1.0, 1e-6);
    EXPECT_NEAR(meter.value(5), 1.0, 1e-6);
    EXPECT_GT(meter.value(0.275), 0.6); // ease-out runs ahead early

    const Animation inOut = Animation::easeInOut(2);
    EXPECT_NEAR(inOut.value(1), 0.5, 1e-3);
    EXPECT_LT(inOut.value(0.5), 0.25);
    // The two halves mirror each other around the middle, so values at times equally far from 1 s
    // add up to 1.
    EXPECT_NEAR(inOut.value(0.5) + inOut.value(1.5), 1.0, 1e-3);
}

TEST(Motion, BreatheGoesOutAndBackForever)
{
    const Animation breathe = Theme::Motion::breathe;
    EXPECT_TRUE(breathe.repeats());
    EXPECT_TRUE(breathe.autoreverses());
    EXPECT_NEAR(breathe.value(1.6), 1.0, 1e-3);
    EXPECT_NEAR(breathe.value(3.2), 0.0, 1e-3);
    for (double t : {0.2, 0.8, 1.3}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(breathe.value(3.2 - t), breathe.value(t), 1e-3); // the way back mirrors the way out
        // Seven whole cycles of 3.2 s later the value is the same.
        EXPECT_NEAR(breathe.value(t + 3.2 * 7), breathe.value(t), 1e-6);
    }
}

TEST(Motion, AnimationOvershootsOnTheWayAndLandsExactly)
{
    MotionAnimation anim(Theme::Motion::snap);
    anim.setStartValue(0.0);
    anim.setEndValue(100.0);
    // Rounded up to whole milliseconds, so the last tick isn't before the spring has settled.
    EXPECT_EQ(anim.duration(), int(std::ceil(Theme::Motion::snap.duration() * 1000)));
    EXPECT_EQ(anim.loopCount(), 1);

    double highest = 0;
    for (int ms = 0; ms <= anim.duration(); ms += 5) {
        anim.setCurrentTime(ms);
        highest = std::max(highest, anim.currentValue().toDouble());
    }
    EXPECT_GT(highest, 100.5);
    anim.setCurrentTime(anim.duration());
    // Exact equality: the curve itself may end up to 0.001 off, which would be 0.1 here, so the
    // last tick has to give the end value itself.
    EXPECT_EQ(anim.currentValue().toDouble(), 100.0);

    anim.setCurrentTime(anim.duration() / 4);
    // Going back in time gives the curve's value for that moment: nothing is carried over from
    // earlier ticks.
    EXPECT_NEAR(anim.currentValue().toDouble(), 100 * Theme::Motion::snap.value(anim.duration() / 4 / 1000.0), 1e-9);
}

TEST(Motion, RepeatingAnimationPlaysBothLegsInOneLoop)
{
    MotionAnimation pulse(Theme::Motion::breathe);
    pulse.setStartValue(0.2);
    pulse.setEndValue(1.0);
    EXPECT_EQ(pulse.loopCount(), -1);
    EXPECT_EQ(pulse.duration(), 3200);
    pulse.setCurrentTime(1600);
    EXPECT_NEAR(pulse.currentValue().toDouble(), 1.0, 1e-3);
    // One millisecond short of the end, because 3200 already belongs to the next loop.
    pulse.setCurrentTime(3199);
    EXPECT_NEAR(pulse.currentValue().toDouble(), 0.2, 1e-3);
    // 11200 ms is the turning point of the fourth loop.
    pulse.setCurrentTime(3200 * 3 + 1600);
    EXPECT_NEAR(pulse.currentValue().toDouble(), 1.0, 1e-3);
}

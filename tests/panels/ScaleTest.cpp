/*
 * Checks how a threat level turns into colours and words, and how two widgets move over time. The
 * ThreatScale and geometry cases compare plain values and need no set-up. The Clocked cases put
 * the shared AnimationClock into manual mode, so a gauge or orb moves on only when the case calls
 * advance(), and the animated value is read back between steps. The order is to show the widget,
 * advance, then read, because being shown is what starts or places the animation.
 */
#include "ui/kit/AnimationClock.h"
#include "ui/panels/KestrelOrb.h"
#include "ui/panels/ThreatGauge.h"
#include "ui/panels/ThreatScale.h"
#include <QApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Takes doubles so that a blended channel such as 241.5 can be stated as it is; whole-number
// channels would lose the half.
QColor rgb255(double r, double g, double b)
{
    return QColor::fromRgbF(float(r / 255), float(g / 255), float(b / 255));
}

// QColor keeps a channel in 16 bits, a step of about 0.000015, so 1e-4 forgives that rounding but
// still fails on a difference of one 8-bit step, about 0.004.
void expectColor(const QColor &got, const QColor &want)
{
    EXPECT_NEAR(got.redF(), want.redF(), 1e-4);
    EXPECT_NEAR(got.greenF(), want.greenF(), 1e-4);
    EXPECT_NEAR(got.blueF(), want.blueF(), 1e-4);
    EXPECT_DOUBLE_EQ(got.alphaF(), 1.0);
}

TEST(ThreatScale, ColourTierAndDirectiveTable)
{
    struct Row
    {
        double v;
        QColor colour;
        QString tier;
        QString directive;
    };
    const double nan = std::nan("");
    // Colours blend linearly between fixed levels: 2.5 lies halfway from level 1 (34, 197, 94) to
    // level 4 (234, 179, 8), which gives (134, 188, 51). Levels past the ends take the colour of
    // the end, as -3 and 11 show.
    const QList<Row> rows = {
        {-3, rgb255(34, 197, 94), "ROUTINE", "MONITOR"},
        {0, rgb255(34, 197, 94), "ROUTINE", "MONITOR"},
        {2.5, rgb255(134, 188, 51), "ROUTINE", "MONITOR"}, // tier/directive of int(2.5) = 2
        {6, rgb255(249, 115, 22), "ELEVATED", "REVIEW"},
        {11, rgb255(185, 28, 28), "CRITICAL", "RESPOND"},
        {nan, rgb255(34, 197, 94), "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.v);
        expectColor(ThreatScale::color(r.v), r.colour);
        // An empty tier marks the NaN row. Converting NaN to int is undefined in C++, so that row
        // checks the colour alone.
        if (!r.tier.isEmpty()) {
            EXPECT_EQ(ThreatScale::tier(int(r.v)).label, r.tier);
            EXPECT_EQ(ThreatScale::directive(int(r.v)), r.directive);
        }
    }
    // Halfway between the colours of 4 and 6: (234 + 249) / 2 = 241.5, (179 + 115) / 2 = 147 and
    // (8 + 22) / 2 = 15.
    expectColor(ThreatScale::color(5), rgb255(241.5, 147, 15));
    expectColor(ThreatScale::color(4), rgb255(234, 179, 8));
    expectColor(ThreatScale::color(15), ThreatScale::color(10));
    expectColor(ThreatScale::color(INFINITY), ThreatScale::color(10));
    expectColor(ThreatScale::color(-INFINITY), ThreatScale::color(1));
}

TEST(ThreatScale, TierAndDirectiveBoundsDiffer)
{
    // The tier changes at 3, 5, 7 and 9 but the directive only at 3 and 7, so going from 4 to 5
    // renames the tier and leaves the directive at REVIEW.
    const QList<std::tuple<int, QString, QString>> rows = {
        {2, "ROUTINE", "MONITOR"}, {3, "NOTABLE", "REVIEW"},  {4, "NOTABLE", "REVIEW"}, {5, "ELEVATED", "REVIEW"},
        {6, "ELEVATED", "REVIEW"}, {7, "URGENT", "RESPOND"},  {8, "URGENT", "RESPOND"}, {9, "CRITICAL", "RESPOND"},
        {10, "CRITICAL", "RESPOND"},
    };
    for (const auto &[p, tier, word] : rows) {
        EXPECT_EQ(ThreatScale::tier(p).label, tier) << p;
        EXPECT_EQ(ThreatScale::directive(p), word) << p;
    }
    EXPECT_EQ(ThreatScale::tier(0).sub, "Nothing needs you right now");
}

class Clocked : public ::testing::Test
{
protected:
    // The clock is shared by the whole process, so TearDown has to hand it back, or later cases
    // would run with time standing still.
    void SetUp() override { AnimationClock::shared().setManual(true); }
    void TearDown() override { AnimationClock::shared().setManual(false); }
};

TEST_F(Clocked, GaugeSnapsOnFirstShowThenEasesOverSixTenths)
{
    ThreatGauge g(0);
    // Built with level 0, yet the animated level starts at 1, the low end of the range it moves
    // in.
    EXPECT_DOUBLE_EQ(g.animatedLevel(), 1.0); // before it is shown
    g.setLevel(2);
    g.resize(360, 160);
    g.show();
    EXPECT_DOUBLE_EQ(g.animatedLevel(), 2.0); // set at once on appearance
    EXPECT_EQ(ThreatGauge::litSegments(g.animatedLevel()), 2);

    g.setLevel(9);
    EXPECT_EQ(g.level(), 9); // numeral, tier and directive follow at once
    AnimationClock::shared().advance(0.3);
    const double mid = g.animatedLevel();
    EXPECT_GT(mid, 2.0);
    EXPECT_LT(mid, 9.0);
    // 0.3 + 0.31 lies just past the 0.6 s ease, so a rounding error in the sum cannot leave it
    // unfinished.
    AnimationClock::shared().advance(0.31);
    EXPECT_NEAR(g.animatedLevel(), 9.0, 1e-6);
    EXPECT_EQ(ThreatGauge::litSegments(g.animatedLevel()), 9);

    g.setLevel(12);
    AnimationClock::shared().advance(0.7);
    EXPECT_NEAR(g.animatedLevel(), 10.0, 1e-6); // clamped
    g.setLevel(-4);
    AnimationClock::shared().advance(0.7);
    EXPECT_EQ(ThreatGauge::litSegments(g.animatedLevel()), 1);
}

TEST_F(Clocked, GaugePulseFramesLeaveTheCardWhole)
{
    // A short label, and one long enough to run under the pulsing dot.
    for (const QString &label : {QStringLiteral("MISSION PRIORITY"),
                                 QStringLiteral("MISSION PRIORITY — FRONT DOOR, DRIVEWAY AND THE BACK GARDEN")}) {
        SCOPED_TRACE(label.toStdString());
        QWidget host;
        host.resize(360, 200);
        ThreatGauge g(3, &host);
        g.setLabel(label);
        g.setGeometry(0, 0, 360, 180);
        host.show();
        QCoreApplication::processEvents();
        // Twelve short steps with events handled after each let the window collect many small
        // pulse repaints; a single 0.6 s jump would test one frame.
        for (int i = 0; i < 12; ++i) {
            AnimationClock::shared().advance(0.05);
            QCoreApplication::processEvents();
        }
        // The window holds what the partial repaints left behind, while grab() paints the gauge
        // afresh. Equal pictures mean that no pulse frame erased or doubled part of the card.
        const QImage onScreen = host.screen()->grabWindow(host.winId(), 0, 0, g.width(), g.height()).toImage();
        const QImage whole = g.grab().toImage();
        EXPECT_EQ(onScreen.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(KestrelOrb, GeometryAtSeventySix)
{
    // Each measure is a fixed share of the diameter: for 76 the halo is 2.1 times as wide (159.6)
    // and the glyph 0.4 times as large (30.4).
    const KestrelOrb::Geometry g = KestrelOrb::geometry(76);
    EXPECT_NEAR(g.haloDiameter, 159.6, 1e-9);
    EXPECT_NEAR(g.haloBlur, 12.16, 1e-9);
    EXPECT_NEAR(g.glyphSize, 30.4, 1e-9);
    EXPECT_NEAR(g.rimWidth, 3.42, 1e-9);
    EXPECT_NEAR(g.highlightRest.x(), -15.2, 1e-9);
    EXPECT_NEAR(g.highlightRest.y(), -16.72, 1e-9);
    EXPECT_NEAR(g.highlightDrift.x(), -14.06, 1e-9);
    EXPECT_NEAR(g.highlightDrift.y(), -17.86, 1e-9);
}

TEST_F(Clocked, OrbBreathesOnlyWhileShownAndPaintsStillLayersOnce)
{
    KestrelOrb orb(76);
    EXPECT_DOUBLE_EQ(orb.breathe(AnimationClock::shared().now()), 0.0);
    orb.show();
    EXPECT_TRUE(orb.animating());
    AnimationClock::shared().advance(1.7);
    const double now = AnimationClock::shared().now();
    EXPECT_GT(orb.breathe(now), 0.3); // half way up a 3.4 s swell
    EXPECT_LT(orb.breathe(now), 0.7);
    EXPECT_GT(orb.drift(now), 0.0);
    // Two grabs but one layer paint: the still layers are kept from the first and reused.
    orb.grab();
    orb.grab();
    EXPECT_EQ(orb.layerPaints(), 1);
    orb.hide();
    EXPECT_FALSE(orb.animating());
    // Full cycle: 6.8 s back to rest.
    AnimationClock::shared().advance(6.8 - 1.7);
    // Hiding stops the animation but not the phase, which follows the clock: 1.7 + 5.1 = 6.8 s is
    // one swell up and one back down.
    EXPECT_NEAR(orb.breathe(AnimationClock::shared().now()), 0.0, 1e-6);
}

} // namespace

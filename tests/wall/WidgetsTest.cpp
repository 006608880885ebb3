/*
 * Checks small wall widgets by driving time by hand and measuring what they lay out. The stamp
 * follows the fixture's clock, while the meter follows the process-wide AnimationClock, which a
 * test must switch to manual and back again. The header and name tests need no time and compare
 * widths in pixels.
 */
#include "fakes/TestEnv.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Theme.h"
#include "ui/wall/DeviceName.h"
#include "ui/wall/MeterBar.h"
#include "ui/wall/RelativeStamp.h"
#include "ui/wall/SectionHeader.h"
#include "ui/wall/WidgetRules.h"
#include <QFontMetricsF>

namespace {

class WidgetsTest : public TestEnv
{
};

TEST_F(WidgetsTest, StampMovesOnWithTheBeat)
{
    const QDateTime now = clock.now();
    // An on-screen stamp moves on with the beat, its inputs unchanged.
    RelativeStamp stamp(now, &clock);
    stamp.show();
    EXPECT_EQ(stamp.text(), "just now");
    clock.advance(15);
    // Runs the beat by hand, so the test need not wait for a timer.
    RelativeStamp::tickAll();
    EXPECT_EQ(stamp.text(), "15 seconds ago");
}

TEST_F(WidgetsTest, MeterGlidesToItsValue)
{
    MeterBar bar(0.2, Theme::accent);
    bar.resize(200, 4);
    bar.show();
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 40);
    // Manual mode comes before setValue(), so the glide moves only by the steps given here: 0.17 s
    // is part way, and 0.37 s in total is past the end.
    AnimationClock::shared().setManual(true);
    bar.setValue(0.8);
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 40); // eases over 0.35 s, no jump
    AnimationClock::shared().advance(0.17);
    EXPECT_GT(bar.fillWidth(), 40);
    EXPECT_LT(bar.fillWidth(), 160);
    AnimationClock::shared().advance(0.2);
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 160);
    bar.setValue(std::numeric_limits<double>::quiet_NaN());
    AnimationClock::shared().advance(0.4);
    // A value that is not a number leaves a 3 px stub of fill rather than a width of NaN.
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 3);
    // The clock is shared, so manual mode would carry over into later tests.
    AnimationClock::shared().setManual(false);
}

TEST_F(WidgetsTest, SectionHeaderGivesWayWithTheTitle)
{
    SectionHeader wide("SYSTEM");
    const auto roomy = wide.layout(400);
    EXPECT_EQ(roomy.titleText, "SYSTEM");
    EXPECT_GT(roomy.rule.width(), 0);
    EXPECT_DOUBLE_EQ(roomy.trailer.right(), 388);

    SectionHeader narrow("A VERY LONG SECTION TITLE THAT CANNOT FIT");
    const auto tight = narrow.layout(180);
    const double trailerW = QFontMetricsF(Theme::mono(Theme::Size::micro)).horizontalAdvance("///");
    EXPECT_DOUBLE_EQ(tight.trailer.width(), trailerW);
    EXPECT_NE(tight.titleText, "A VERY LONG SECTION TITLE THAT CANNOT FIT");
    // At 180 px the trailer keeps its full text width and the title is changed to end before it.
    EXPECT_LE(tight.title.right(), tight.trailer.left());
}

TEST_F(WidgetsTest, DeviceNameWidthCountsTheBadge)
{
    const QFont f = Theme::mono(10, QFont::Bold);
    const double plain = DeviceName::naturalWidth("Desk Camera", f, 11);
    const double android = DeviceName::naturalWidth("Desk Camera Android", f, 11);
    EXPECT_NEAR(android - plain, 15, 0.01); // icon and its 4 px gap; the word itself is gone
}

} // namespace

/*
 * Checks a start-up screen that prints ten lines one by one, plays a sound for the non-blank ones
 * and reports its end once. Two hand-driven clocks are involved: the fake delay steps the lines
 * and the finish, while the shared animation clock moves the cursor, scan band and bar, so a test
 * must advance the one its check depends on. The fixture's callbacks log the sounds in one list
 * and count the finishes. Showing the overlay starts the sequence; destroying it early runs the
 * rest at once.
 */
#include "fakes/TestEnv.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Theme.h"
#include "ui/shell/BootOverlay.h"
#include <QTest>

namespace {

// The overlay over a fake delay and a stopped animation clock, recording
// every sound it asks for.
class BootOverlayTest : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        AnimationClock::shared().setManual(true);
        StartupSounds sounds;
        sounds.blip = [this](Blip b) { heard << QStringLiteral("blip %1").arg(int(b)); };
        sounds.startBootBed = [this] { heard << "bed on"; };
        sounds.endBootBed = [this](double fade) { heard << QStringLiteral("bed off %1").arg(fade); };
        overlay = std::make_unique<BootOverlay>(delay, sounds, [this] { ++done; });
        overlay->resize(1440, 900);
    }
    void TearDown() override
    {
        // Destroying the overlay can still call back into heard and done, and it works on the
        // base's delay, so it has to go before the base is torn down.
        overlay.reset();
        AnimationClock::shared().setManual(false);
        TestEnv::TearDown();
    }
    // A failed ASSERT in here returns from this helper only; the calling test carries on.
    void show()
    {
        overlay->show();
        ASSERT_TRUE(overlay->started());
    }

    QStringList heard;
    int done = 0;
    std::unique_ptr<BootOverlay> overlay;
};

// The numbers are the Blip values cast to int by the fixture, so reordering that enum breaks these
// names.
const QString key = "blip 0", confirm = "blip 1", resolve = "blip 2";

} // namespace

TEST(BootLines, TheTableAndHowEachRowLooks)
{
    const auto &lines = BootOverlay::lines();
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0].text, "KESTREL//HOME  v2.0");
    EXPECT_EQ(lines[9].text, "ALL SYSTEMS NOMINAL. EYES OPEN.");
    for (int i = 3; i <= 7; ++i)
        EXPECT_EQ(lines[i].text.size(), 46) << "checklist rows are padded to 46: " << i;
    EXPECT_TRUE(lines[2].text.isEmpty() && !lines[2].tone);
    EXPECT_TRUE(lines[8].text.isEmpty() && !lines[8].tone);

    const struct
    {
        int row;
        int px;
        bool bold;
        QColor colour;
        bool glows;
    } looks[] = {
        {0, 15, true, Theme::accent, true}, {1, 13, false, Theme::text2, false}, {2, 13, false, Theme::text2, false},
        {3, 13, false, Theme::dim, false},  {7, 13, false, Theme::dim, false},   {9, 13, true, Theme::accent, true},
    };
    for (const auto &l : looks) {
        const auto style = BootOverlay::styleOf(lines[l.row]);
        EXPECT_EQ(style.font.pixelSize(), l.px) << l.row;
        EXPECT_EQ(style.font.bold(), l.bold) << l.row;
        EXPECT_EQ(style.colour, l.colour) << l.row;
        EXPECT_EQ(style.glow.isValid(), l.glows) << l.row;
    }
    EXPECT_NEAR(BootOverlay::styleOf(lines[0]).font.letterSpacing(), Theme::kernTitle, 0.02);
}

TEST_F(BootOverlayTest, TypesALineEvery160msWithItsSoundAndEndsAt2250ms)
{
    EXPECT_FALSE(overlay->started()) << "nothing plays before the overlay is on screen";
    show();
    EXPECT_EQ(heard, QStringList{"bed on"});
    delay.advance(0.159);
    EXPECT_EQ(overlay->shown(), 0);
    QList<int> shownAt;
    for (int i = 1; i <= 10; ++i) {
        delay.advance(i == 1 ? 0.001 : 0.16);
        shownAt << overlay->shown();
    }
    EXPECT_EQ(shownAt, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Blank rows are silent; the bed fades over 0.55 s after the last line.
    EXPECT_EQ(heard, (QStringList{"bed on", key, key, confirm, confirm, confirm, confirm, confirm, resolve, "bed off 0.55"}));
    // 1.6 + 0.649 = 2.249 s is still too early; the next millisecond makes 2.25.
    delay.advance(0.649);
    EXPECT_EQ(done, 0);
    delay.advance(0.001);
    EXPECT_EQ(done, 1) << "done 2.25 s after the start";
    delay.advance(10);
    EXPECT_EQ(done, 1);
    overlay.reset();
    EXPECT_EQ(heard.last(), "bed off 0.25") << "leaving the screen ends the bed quickly";
    EXPECT_EQ(done, 1);
}

TEST_F(BootOverlayTest, CancelledEarlyItStillFinishesOnce)
{
    show();
    delay.advance(0.5);
    EXPECT_EQ(overlay->shown(), 3);
    // At 0.5 s the lines due at 0.16, 0.32 and 0.48 are out. Destruction plays the sounds of the
    // other seven at once and in order, then both bed fades.
    overlay.reset();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(heard, (QStringList{"bed on", key, key, confirm, confirm, confirm, confirm, confirm, resolve, "bed off 0.55",
                                  "bed off 0.25"}));
    // Steps still queued in the delay would come due here; they must not count a second finish.
    delay.advance(5);
    EXPECT_EQ(done, 1);
}

TEST_F(BootOverlayTest, CursorBlinksScanSweepsAndTheBarFillsTheWidth)
{
    show();
    const double t0 = AnimationClock::shared().now();
    EXPECT_NEAR(overlay->cursorOpacity(t0), 1, 1e-9);
    EXPECT_NEAR(overlay->cursorOpacity(t0 + 0.45), 0, 1e-9);
    EXPECT_NEAR(overlay->cursorOpacity(t0 + 0.9), 1, 1e-9);
    // The band starts just above the top edge and crosses linearly in 2.6 s.
    EXPECT_NEAR(overlay->scanTop(t0), -0.45 * 900, 1e-6);
    // Halfway between -405 and 900 is 247.5. At 2.6 s the band has already wrapped to -405 rather
    // than resting at 900.
    EXPECT_NEAR(overlay->scanTop(t0 + 1.3), (-0.45 * 900 + 900) / 2, 1e-6);
    EXPECT_NEAR(overlay->scanTop(t0 + 2.6), -0.45 * 900, 1e-6) << "and starts again from the top";
    delay.advance(1.6);
    // The delay brought out all ten lines but left the animation clock standing, so the bar's own
    // movement has to be run out before it is measured.
    AnimationClock::shared().advance(2);
    EXPECT_NEAR(overlay->progressWidth(AnimationClock::shared().now()), 1440, 0.5);
    const QImage shot = overlay->grab().toImage();
    EXPECT_EQ(shot.pixelColor(700, 899).rgb(), Theme::accent.rgb()) << "the bar spans the bottom edge";
}

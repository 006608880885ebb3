/*
 * Drives the root window through its boot overlay and its first-run pages, saving pictures on the
 * way and checking when the overlay comes and goes. Each test calls open(), which stores the
 * onboarded flag, builds the view and shows it. Time moves by hand on two separate clocks: delay
 * steps the boot sequence and the shared AnimationClock moves the animations, so the boot tests
 * advance both.
 */
#include "core/ControllerEnv.h"
#include "fakes/Screens.h"
#include "ui/kit/AnimationClock.h"
#include "ui/shell/BootOverlay.h"
#include "ui/shell/CameraLineupArt.h"
#include "ui/shell/OnboardingView.h"
#include "ui/shell/RootView.h"
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTest>

namespace {

// The first run and the boot overlay at the window's default size, with the
// animation clock stopped so every picture is the same.
class StartupScreens : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        AnimationClock::shared().setManual(true);
        CameraLineupArt::source() = QStringLiteral(KESTREL_ASSETS "/cameras-3d.png");
        make();
    }
    void TearDown() override
    {
        // The view was built on a raw pointer taken from manager, so it goes before the base class
        // tears down. The clock is shared, so manual mode would otherwise carry over into later
        // tests.
        root.reset();
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }
    RootView &open(bool onboarded)
    {
        defaults->set(RootView::onboardedKey, onboarded);
        root = std::make_unique<RootView>(manager.get());
        root->startupHooks().bootController = [] {};
        root->resize(1440, 900);
        root->show();
        return *root;
    }
    void settle() { AnimationClock::shared().advance(3); }

    std::unique_ptr<RootView> root;
};

} // namespace

TEST_F(StartupScreens, BootOverlayMidWay)
{
    open(true);
    BootOverlay *boot = root->bootOverlay();
    ASSERT_TRUE(boot);
    // shown() grows by one for every 0.16 s of delay, so 0.96 s gives the 6 expected below.
    delay.advance(0.16 * 6);
    // Two whole blinks: the cursor is fully on.
    AnimationClock::shared().advance(1.8);
    EXPECT_EQ(boot->shown(), 6);
    saveScreen(root.get(), "boot-overlay-midway");
    delay.advance(0.16 * 4);
    AnimationClock::shared().advance(0.9);
    saveScreen(root.get(), "boot-overlay-done");
    delay.advance(1);
    AnimationClock::shared().advance(1);
    EXPECT_FALSE(root->bootOverlay());
    saveScreen(root.get(), "console-layout");
}

TEST_F(StartupScreens, TheBootCursorLeavesWithItsOverlay)
{
    open(true);
    // A QPointer turns null when its object is destroyed, which tells a deleted overlay from one
    // the view has merely let go of.
    QPointer<BootOverlay> boot = root->bootOverlay();
    ASSERT_TRUE(boot);
    for (int i = 0; i < 20; ++i) {
        delay.advance(0.2);
        AnimationClock::shared().advance(0.2);
    }
    settle();
    // Objects released with deleteLater() die when that event is delivered; no event loop is
    // running here, so the events are sent by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(root->bootOverlay());
    EXPECT_FALSE(boot) << "the overlay, its cursor and its ticker are gone";
    manager->setShowSettings(true);
    settle();
    const QImage shot = saveScreen(root.get(), "boot-done-then-settings");
    // Where the blinking block stood (56 in from the corner), no accent block.
    int lit = 0;
    for (int y = 56; y < 56 + 18; ++y)
        for (int x = 56; x < 56 + 10; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The accent (115, 255, 65) passes this test, while the near-white text colour (242,
            // 255, 239) fails on red and blue.
            lit += c.green() > 180 && c.red() < 170 && c.blue() < 120 ? 1 : 0;
        }
    // The area holds 180 pixels; a few greenish ones from the settings screen are tolerated, a
    // solid block is not.
    EXPECT_LT(lit, 20);
}

TEST_F(StartupScreens, EveryFirstRunPage)
{
    const QList<CameraFeed *> feeds = wall({"FRONT DOOR", "KITCHEN", "GARAGE", "GARDEN", "ATTIC", "HALL"});
    // Three cameras have sent a picture; the fourth is still connecting.
    for (int i = 0; i < 3; ++i) {
        QImage still(320, 180, QImage::Format_RGB32);
        QPainter p(&still);
        QLinearGradient sky(0, 0, 0, 180);
        sky.setColorAt(0, QColor::fromHsv(30 + 70 * i, 60, 150));
        sky.setColorAt(1, QColor::fromHsv(30 + 70 * i, 90, 40));
        p.fillRect(still.rect(), sky);
        p.fillRect(QRect(40 + 60 * i, 70, 90, 110), QColor(30, 30, 34));
        p.end();
        feeds[i]->setDisplayImage(still);
    }
    open(false);
    OnboardingView *flow = root->onboarding();
    ASSERT_TRUE(flow);
    const char *names[] = {"first-run-1-welcome", "first-run-2-cameras", "first-run-3-phone", "first-run-4-intelligence",
                           "first-run-5-ready"};
    // names has five entries, so lastStep must not exceed 4.
    for (int step = 0; step <= OnboardingView::lastStep; ++step) {
        settle();
        if (step == 3)
            flow->keyField()->setText("sk-or-v1-0123456789");
        saveScreen(root.get(), names[step]);
        if (step < OnboardingView::lastStep)
            flow->advance();
    }
}

TEST_F(StartupScreens, FirstRunInHindiWithNoCameras)
{
    manager->setNarration(DeviceManager::Narration::hindi);
    open(false);
    OnboardingView *flow = root->onboarding();
    ASSERT_TRUE(flow);
    flow->advance();
    settle();
    saveScreen(root.get(), "first-run-2-cameras-scanning");
    // Two steps without settling in between: the page at index 2 is passed over and gets no
    // picture here.
    flow->advance();
    flow->advance();
    settle();
    saveScreen(root.get(), "first-run-4-intelligence-hindi");
}

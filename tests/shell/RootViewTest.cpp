/*
 * Checks the root window's layer order, wheel zoom and keyboard handling. Two plain tests call
 * RootView's static functions with made-up state; the rest show a real window over three feeds,
 * send it key and wheel events, and read the outcome back from the manager and the window's
 * layers. The shared animation clock is switched to manual, so a transition moves on only when a
 * test advances it. State in the manager changes at once while the layers follow with the clock,
 * which is why many checks settle first.
 */
#include "core/ControllerEnv.h"
#include "feeds/Snapshot.h"
#include "ui/kit/AnimationClock.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/RootView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

namespace {

class RootViewTest : public ControllerEnv
{
protected:
    // The order matters: the onboarded flag is stored before the window is built, so that the
    // window starts with it. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ControllerEnv::SetUp();
        AnimationClock::shared().setManual(true);
        make();
        feeds = wall({"A", "B", "C"});
        // A console past its first run, whose boot overlay does not matter here.
        defaults->set(RootView::onboardedKey, onboarded());
        root = std::make_unique<RootView>(manager.get());
        // Takes the place of the controller's start, so a test can count the calls without booting
        // anything.
        root->startupHooks().bootController = [this] { ++boots; };
        root->resize(1440, 900);
        root->show();
        root->activateWindow();
        // Qt gives keyboard focus only within the active window, and press() aims at the focused
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }
    void TearDown() override
    {
        // The window holds a plain pointer to the manager, so it goes first, before the base class
        // tears down. The clock is shared by the whole process and must run by itself again for
        // later tests.
        root.reset();
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }
    void press(QKeyCombination key)
    {
        // With nothing focused the key goes to the window itself.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : root.get();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
    // Moves the animation clock past every transition.
    void settle() { AnimationClock::shared().advance(5); }
    // Returns whether a handler took the event. A precise wheel carries its delta in pixels, an
    // ordinary one in angle units of 120 a step, so wheel(1, false) sends 120 and wheel(10, true)
    // sends 10 pixels.
    bool wheel(double deltaY, bool precise)
    {
        const QPoint at(100, 100);
        QWheelEvent event(at, root->mapToGlobal(at), precise ? QPoint(0, int(deltaY)) : QPoint(),
                          precise ? QPoint() : QPoint(0, int(deltaY * 120)), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Qt creates events already accepted; clearing the flag makes a true result mean that
        // somebody accepted it.
        event.setAccepted(false);
        QApplication::sendEvent(root->stage(), &event);
        return event.isAccepted();
    }

    // SetUp() asks this after construction is complete, so an override in a derived fixture is the
    // one that answers.
    virtual bool onboarded() const { return true; }

    QList<CameraFeed *> feeds;
    std::unique_ptr<RootView> root;
    int boots = 0;
};

class FirstLaunchTest : public RootViewTest
{
protected:
    bool onboarded() const override { return false; }
};

} // namespace

TEST(RootLayers, OrderFollowsTheState)
{
    using L = RootView::Layer;
    using S = RootView::LayerState;
    const QList<L> base{L::backdrop, L::split, L::vignette, L::deck};
    const struct
    {
        const char *name;
        // Members not named keep their defaults, and S{} shows nothing above the base. The last
        // case fills the state by position with onboarded false first, so reordering the members
        // would change what it tests.
        S state;
        // The dimmer lies under the full window while the sheet lies over it, and the context menu
        // comes above rename although the state lists it earlier.
        QList<L> above; // over the base layers, bottom to top
    } cases[] = {
        {"console", S{}, {}},
        {"boot overlay", S{.bootVisible = true}, {L::bootOverlay}},
        {"first run hides the boot overlay", S{.onboarded = false, .bootVisible = true}, {L::firstRun}},
        {"sheet dims below the full window", S{.fullWindow = true, .anySheet = true}, {L::dimmer, L::fullWindow, L::sheet}},
        {"menu over viewer and rename",
         S{.snapshotViewer = true, .clipViewer = true, .contextMenu = true, .rename = true},
         {L::snapshotViewer, L::clipViewer, L::rename, L::contextMenu}},
        {"everything", S{false, true, true, true, true, true, true, true},
         {L::dimmer, L::fullWindow, L::snapshotViewer, L::clipViewer, L::rename, L::contextMenu, L::sheet, L::firstRun}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RootView::visibleLayers(c.state), base + c.above) << c.name;
}

TEST(RootWheel, FactorsAndWhereTheWheelZooms)
{
    // The arguments are the tile under the pointer, the stored primary and the full-window tile,
    // then the delta and whether it is precise.
    const std::optional<QString> a = QString("A"), b = QString("B"), none;
    // Precise deltas work evenly both ways, 10 giving 1.12 and -10 giving 0.88; one ordinary step
    // gives 1.08.
    EXPECT_NEAR(*RootView::wheelZoomFactor(a, a, none, 10, true), 1.12, 1e-12);
    EXPECT_NEAR(*RootView::wheelZoomFactor(a, a, none, 1, false), 1.08, 1e-12);
    EXPECT_NEAR(*RootView::wheelZoomFactor(a, a, none, -10, true), 0.88, 1e-12);
    EXPECT_NEAR(*RootView::wheelZoomFactor(b, a, b, 1, false), 1.08, 1e-12) << "the full-window tile zooms";
    EXPECT_FALSE(RootView::wheelZoomFactor(b, a, none, 1, false)) << "another tile scrolls as usual";
    EXPECT_FALSE(RootView::wheelZoomFactor(none, a, none, 1, false)) << "no tile under the pointer";
    EXPECT_FALSE(RootView::wheelZoomFactor(a, none, none, 1, false)) << "the stored primary is compared, not the fallback";
    // A NaN factor would turn the zoom it multiplies into NaN for good, so no factor comes back.
    EXPECT_FALSE(RootView::wheelZoomFactor(a, a, none, std::nan(""), true));
}

TEST_F(RootViewTest, WheelOverThePrimaryZoomsItAndSwallowsTheEvent)
{
    manager->setPrimaryID(feeds[0]->id());
    // Set by hand, since a made-up wheel event does not move the pointer.
    manager->hoveredFeedID = feeds[0]->id();
    EXPECT_TRUE(wheel(1, false));
    EXPECT_NEAR(feeds[0]->zoom(), 1.08, 1e-9);
    EXPECT_TRUE(wheel(10, true));
    // Factors multiply rather than add: 1.08 * 1.12 is 1.2096.
    EXPECT_NEAR(feeds[0]->zoom(), 1.08 * 1.12, 1e-9);

    manager->hoveredFeedID = feeds[1]->id();
    EXPECT_FALSE(wheel(1, false));
    EXPECT_EQ(feeds[1]->zoom(), 1.0);
    // Both IDs agree, so the comparison alone would allow a zoom, but no feed carries that ID and
    // the event stays unaccepted.
    manager->hoveredFeedID = QString("gone");
    manager->setPrimaryID(QString("gone"));
    EXPECT_FALSE(wheel(1, false));
}

TEST_F(RootViewTest, DeckKeysReachTheController)
{
    // Digits count from one, so 2 selects feeds[1].
    press(Qt::Key_2);
    EXPECT_EQ(manager->primaryID(), feeds[1]->id());
    press(Qt::Key_9);  // only three tiles
    press(Qt::Key_0);
    EXPECT_EQ(manager->primaryID(), feeds[1]->id());
    press(Qt::Key_G);
    EXPECT_TRUE(manager->gridMode());
    press(Qt::Key_G);
    EXPECT_FALSE(manager->gridMode());
    // The starting value is not assumed; only the change counts.
    const bool armed = manager->armed();
    press(Qt::Key_Space);
    EXPECT_NE(manager->armed(), armed);
    press(Qt::Key_M);
    EXPECT_TRUE(manager->sirenOn());
    press(Qt::Key_M);
    EXPECT_FALSE(manager->sirenOn());
}

TEST_F(RootViewTest, FTogglesFullWindowAndLeavesAnotherFeedsFullWindow)
{
    manager->setPrimaryID(feeds[0]->id());
    press(Qt::Key_F);
    EXPECT_EQ(manager->fullscreenID(), feeds[0]->id());
    settle();
    EXPECT_TRUE(root->layer(RootView::Layer::fullWindow)->isShowing());
    EXPECT_TRUE(root->layer(RootView::Layer::fullWindow)->findChild<QWidget *>("exitFullWindow"));
    press(Qt::Key_F);
    EXPECT_FALSE(manager->fullscreenID());
    settle();

    // The exit button leaves with the spring: the layer is still on its way
    // out a moment later, and gone once the spring has settled.
    press(Qt::Key_F);
    settle();
    auto *exit = root->layer(RootView::Layer::fullWindow)->findChild<QAbstractButton *>("exitFullWindow");
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->text(), "✕ EXIT FULL SCREEN [ESC]");
    EXPECT_EQ(exit->geometry().top(), 44);
    // QRect's right() is the last pixel inside, hence the extra 1: in a 1440 wide window a right
    // edge of 1427 leaves 12 pixels.
    EXPECT_EQ(root->width() - exit->geometry().right() - 1, 12);
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_FALSE(manager->fullscreenID());
    AnimationClock::shared().advance(0.1);
    EXPECT_TRUE(root->layer(RootView::Layer::fullWindow)->isVisible());
    EXPECT_LT(root->layer(RootView::Layer::fullWindow)->presence(), 1);
    settle();
    EXPECT_FALSE(root->layer(RootView::Layer::fullWindow)->isVisible());

    // The primary is still feeds[0], so a plain "show the primary" would switch feeds here instead
    // of leaving.
    manager->setFullscreenID(feeds[2]->id());
    press(Qt::Key_F);
    EXPECT_FALSE(manager->fullscreenID()) << "f leaves full window rather than switching to the primary";

    // No feed at all: f leaves full window off.
    manager->setFeeds({});
    press(Qt::Key_F);
    EXPECT_FALSE(manager->fullscreenID());
}

TEST_F(RootViewTest, EscapeClosesOnlyTheTopmostLayer)
{
    // Opened from the bottom up: full window, viewer, menu. Each Escape below must take off one
    // and leave those beneath it.
    manager->setFullscreenID(feeds[0]->id());
    manager->openViewer(Snapshot(clock.now(), home() + "/x.jpg", QImage(), "A", "CAM-01", "MANUAL"));
    manager->setCtxMenuFeed(feeds[1]);
    settle();
    press(Qt::Key_Escape);
    EXPECT_FALSE(manager->ctxMenuFeed());
    EXPECT_TRUE(manager->viewerSnapshot());
    press(Qt::Key_Escape);
    EXPECT_FALSE(manager->viewerSnapshot());
    EXPECT_TRUE(manager->fullscreenID());
    press(Qt::Key_Escape);
    EXPECT_FALSE(manager->fullscreenID());
    // Escape leaves the full window at once, without its spring.
    EXPECT_FALSE(root->layer(RootView::Layer::fullWindow)->isVisible());
}

TEST_F(RootViewTest, UnderASheetTheDeckIsInertAndEscapeClosesTheSheet)
{
    // Goes through the setters as member pointers, so all three sheets meet the same checks.
    for (auto open : {&DeviceManager::setShowSettings, &DeviceManager::setShowMission, &DeviceManager::setShowAddFeed}) {
        (manager.get()->*open)(true);
        settle();
        EXPECT_TRUE(root->layer(RootView::Layer::dimmer)->isShowing());
        const bool armed = manager->armed();
        press(Qt::Key_Space);
        press(Qt::Key_G);
        press(Qt::Key_1);
        EXPECT_EQ(manager->armed(), armed);
        EXPECT_FALSE(manager->gridMode());
        press(Qt::Key_Escape);
        EXPECT_FALSE(manager->showSettings() || manager->showMission() || manager->showAddFeed());
        // The dimmer needs the clock to fade out; settling also lets the next sheet start from a
        // bare deck.
        settle();
        EXPECT_FALSE(root->layer(RootView::Layer::dimmer)->isVisible());
    }
}

TEST_F(RootViewTest, NoPlainKeyWhileATextFieldHasFocus)
{
    auto *field = new QLineEdit(root.get());
    field->show();
    field->setFocus();
    const bool armed = manager->armed();
    // The text holds the grid, arm, first tile and full-window keys, so a shortcut that fired
    // would both change the manager and lose a character.
    QTest::keyClicks(field, "g 1f");
    EXPECT_EQ(field->text(), "g 1f");
    EXPECT_FALSE(manager->gridMode());
    EXPECT_EQ(manager->armed(), armed);
    EXPECT_FALSE(manager->fullscreenID());
}

TEST_F(RootViewTest, MountedViewsReplaceTheStandIns)
{
    auto *stage = new QWidget;
    root->setStage(stage);
    EXPECT_EQ(root->stage(), stage);
    // A bare QWidget has no minimum width, so the bound must come from mounting it.
    EXPECT_GE(stage->minimumWidth(), 560);
    int built = 0;
    root->setSnapshotViewer([&](const Snapshot &s) {
        ++built;
        auto *w = new QWidget;
        w->setObjectName("viewer " + s.code);
        // The mounted viewer binds its own Escape on the viewer key layer, and the press below
        // closes the snapshot through it.
        root->keys().bind(w, KeyLayer::viewer, Qt::Key_Escape, [this] { manager->closeViewer(); });
        return w;
    });
    manager->openViewer(Snapshot(clock.now(), home() + "/x.jpg", QImage(), "B", "CAM-02", "MANUAL"));
    settle();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(root->layer(RootView::Layer::snapshotViewer)->content()->objectName(), "viewer CAM-02");
    press(Qt::Key_Escape);
    EXPECT_FALSE(manager->viewerSnapshot());
}

TEST_F(FirstLaunchTest, UnderTheFirstRunTheDeckIsInertAndReturnContinues)
{
    // Fatal, because the pointer is used below.
    ASSERT_TRUE(root->onboarding());
    const bool armed = manager->armed();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_R, Qt::Key_G, Qt::Key_F, Qt::Key_1, Qt::Key_M, Qt::Key_Escape})
        press(key);
    EXPECT_EQ(manager->armed(), armed);
    EXPECT_FALSE(manager->gridMode());
    EXPECT_FALSE(manager->fullscreenID());
    EXPECT_FALSE(manager->sirenOn());
    EXPECT_FALSE(manager->primaryID());
    EXPECT_FALSE(manager->recording());
    // Escape was among the keys, so it neither skips nor advances the first run.
    EXPECT_EQ(root->onboarding()->step(), 0);
    press(Qt::Key_Return);
    EXPECT_EQ(root->onboarding()->step(), 1);
    EXPECT_EQ(boots, 1) << "leaving the first page starts the controller";
}

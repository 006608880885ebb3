/*
 * Puts the wall into chosen states and saves a picture of each, with checks on the layouts where
 * crowding is the risk. A test creates feeds, sets switches on the shared manager, then builds a
 * bare stage or a whole window and saves it. The manager outlives the stages and windows and keeps
 * its switches between the passes of a loop, so a pass must set or reset what it depends on. A
 * window must have finished its boot overlay before it is pictured.
 */
#include "WallEnv.h"
#include "ui/panels/TelemetryRail.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include <QDir>
#include "ui/wall/HeaderBar.h"
#include <QScrollBar>
#include <QSplitter>

namespace {

// Renders the wall offscreen into build/screens/ for people to look at.
class WallScreens : public WallEnv
{
protected:
    void SetUp() override
    {
        WallEnv::SetUp();
        QDir().mkpath(KESTREL_SCREENS_DIR);
        // Decoding a single frame is enough to tell whether the clips can be used. Skipping here
        // keeps the test body from running.
        if (SampleVideo::frames(QStringLiteral("vtest.avi"), 1, 1).isEmpty())
            GTEST_SKIP() << "opencv-doc sample clips are not installed";
    }
    void save(QWidget *w, const QString &name)
    {
        // Let entrances and fades settle, then take the picture.
        waitUntil([] { return false; }, 700);
        const QString path = QStringLiteral(KESTREL_SCREENS_DIR "/") + name + ".png";
        // A failed save marks the test as failed, but the assertion leaves just this helper, so
        // the caller goes on to its next picture.
        ASSERT_TRUE(w->grab().save(path)) << path.toStdString();
    }
    // The window at its default size once the boot overlay has played and faded.
    void bootInto(MainWindow &window)
    {
        window.resize(MainWindow::defaultSize);
        window.show();
        // Each pass lets pending events run and then moves the test's delay on by 0.1. Thirty
        // passes make 3.0 at most, so an overlay that never ends fails the check below instead of
        // hanging the test.
        for (int i = 0; i < 30 && window.rootView()->bootVisible(); ++i) {
            QCoreApplication::processEvents();
            delay.advance(0.1);
        }
        EXPECT_FALSE(window.rootView()->bootVisible());
        waitUntil([] { return false; }, 900); // the overlay's fade-out
    }
    // The stage is already shown when it is returned, and the caller owns it. Inside a loop it is
    // therefore gone before the next pass sets up its feeds.
    std::unique_ptr<FeedStage> stage(QSize size)
    {
        auto s = std::make_unique<FeedStage>(manager.get());
        s->resize(size);
        s->show();
        return s;
    }
    // A round patch of heat: 1 at the given cell, falling evenly to 0 at the radius. Rows count
    // 1.4 times as far as columns, so with radius 5 a cell two rows away has distance 2.8 and heat
    // 0.44, and one four rows away stays cold.
    static QVector<float> heatAround(int col, int row, int radius)
    {
        QVector<float> g(24 * 14, 0.0f);
        for (int r = 0; r < 14; ++r)
            for (int c = 0; c < 24; ++c) {
                const double d = std::hypot(c - col, (r - row) * 1.4);
                // With radius 0 no distance is smaller, so the division is never reached and the
                // grid stays cold.
                if (d < radius)
                    g[r * 24 + c] = float(1.0 - d / radius);
            }
        return g;
    }
};

TEST_F(WallScreens, GridsOfOneFourAndTwelve)
{
    for (int n : {1, 4, 12}) {
        const auto feeds = liveWall(n);
        manager->setGridMode(true);
        // The middle size also shows the tile states: night vision, sound and motion. Both -12 dB
        // and 0.31 lie above their alarm limits, so their figures come out red.
        if (n == 4) {
            feeds[1]->setNightMode(CameraFeed::NightMode::autoMode);
            feeds[1]->setNightOn(true);
            feeds[2]->setHasAudio(true);
            feeds[2]->publishAudio(-12);
            CameraFeed::MotionSample m;
            m.motion = 0.31;
            feeds[3]->publishMotion(m);
        }
        auto s = stage({1280, 720});
        save(s.get(), QStringLiteral("wall-grid-%1").arg(n));
        // Back to spotlight, so that the next pass does not set up its feeds with the grid still
        // on.
        manager->setGridMode(false);
    }
}

TEST_F(WallScreens, InTheWindow)
{
    liveWall(4);
    // A returning user: the wall comes up once the boot overlay has played.
    defaults->set(RootView::onboardedKey, true);
    MainWindow window(manager.get());
    bootInto(window);
    save(&window, QStringLiteral("window-wall-spotlight"));
    manager->setGridMode(true);
    save(&window, QStringLiteral("window-wall-grid"));
    // Enlarges the third camera on top of the grid, with the same window still open.
    manager->setFullscreenID(manager->feeds()[2]->id());
    save(&window, QStringLiteral("window-full-tile"));
    manager->setFullscreenID(std::nullopt);
}

TEST_F(WallScreens, DefaultWindowWithFourAndTwelve)
{
    const QStringList names = {"FRONT DOOR", "DRIVEWAY", "BACK GARDEN", "KITCHEN", "GARAGE", "SIDE GATE",
                               "LIVING ROOM", "NURSERY", "HALLWAY", "PORCH", "STUDY", "SHED"};
    defaults->set(RootView::onboardedKey, true);
    for (int n : {4, 12}) {
        liveWall(names.mid(0, n));
        // The pass before ended in grid mode. Without this reset the twelve-camera spotlight
        // picture would show a grid.
        manager->setGridMode(false);
        MainWindow window(manager.get());
        bootInto(window);
        save(&window, QStringLiteral("window-%1-cameras-spotlight").arg(n));
        manager->setGridMode(true);
        save(&window, QStringLiteral("window-%1-cameras-grid").arg(n));
    }
}

TEST_F(WallScreens, DefaultWindowWithNoneTwoFiveAndNine)
{
    const QStringList names = {"FRONT DOOR", "DRIVEWAY", "BACK GARDEN", "KITCHEN", "GARAGE", "SIDE GATE",
                               "LIVING ROOM", "NURSERY", "HALLWAY"};
    defaults->set(RootView::onboardedKey, true);
    for (int n : {0, 2, 5, 9}) {
        // For 0 this passes an empty list, which gives a wall without cameras.
        liveWall(names.mid(0, n));
        manager->setGridMode(false);
        MainWindow window(manager.get());
        bootInto(window);
        // With no cameras a grid picture would add nothing, so this pass shows the rail's system
        // tab instead and moves on.
        if (n == 0) {
            save(&window, QStringLiteral("window-no-cameras"));
            auto *rail = window.findChild<TelemetryRail *>();
            ASSERT_TRUE(rail);
            rail->setTab(TelemetryRail::Tab::system);
            save(&window, QStringLiteral("window-no-cameras-system"));
            continue;
        }
        save(&window, QStringLiteral("window-wall-%1").arg(n));
        manager->setGridMode(true);
        save(&window, QStringLiteral("window-wall-%1-grid").arg(n));
    }
}

// The narrowest camera column the window gives: smallest window, widest rail.
TEST_F(WallScreens, HeaderBarInTheNarrowestColumn)
{
    liveWall(QStringList{"FRONT DOOR", "DRIVEWAY", "BACK GARDEN", "KITCHEN"});
    defaults->set(RootView::onboardedKey, true);
    MainWindow window(manager.get());
    bootInto(window);
    // Has to come after the boot step, which sets the default size itself.
    window.resize(MainWindow::minimumContentSize);
    auto *split = window.findChild<QSplitter *>(QStringLiteral("mainSplit"));
    ASSERT_TRUE(split);
    // Asks for no width on the left and far more than exists on the right. The splitter shares out
    // what there is within its panes' limits, which pushes the camera column to its narrowest.
    split->setSizes({0, 10000});
    QCoreApplication::processEvents();
    auto *bar = window.findChild<HeaderBar *>();
    ASSERT_TRUE(bar);
    // Makes sure the squeeze really happened; otherwise the pictures would show an ordinary width
    // under a misleading name.
    EXPECT_LT(bar->width(), 640);
    save(&window, QStringLiteral("window-narrowest-column"));
    save(bar, QStringLiteral("header-bar-narrowest"));
}

TEST_F(WallScreens, TwentyFeedsScrolled)
{
    liveWall(20);
    manager->setGridMode(true);
    auto s = stage({1280, 720});
    waitUntil([] { return false; }, 100);
    // The scroll range is known once the grid has been laid out, hence the short wait before it.
    // Read too early, the maximum could still be 0 and the picture would show the top.
    QScrollBar *bar = s->gridScroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    save(s.get(), QStringLiteral("wall-grid-20-scrolled"));
}

TEST_F(WallScreens, TwentyFeedsInTheNarrowestColumn)
{
    liveWall(20);
    manager->setGridMode(true);
    auto s = stage({560, 420});
    waitUntil([] { return false; }, 100);
    // The button is found by its action and not by its position, which depends on how many
    // controls fit. Clicking its centre goes through the card's ordinary mouse handling.
    for (FeedCard *card : s->findChildren<FeedCard *>())
        if (card->isPrimary())
            for (const auto &c : card->controlRects())
                if (c.control.action == TileRules::Control::Action::more)
                    click(card, c.rect.center());
    save(s.get(), QStringLiteral("wall-grid-20-narrowest-drawer-open"));
}

TEST_F(WallScreens, SpotlightWithStrip)
{
    const auto feeds = liveWall(5);
    // A sound level below -18 dB, so the main tile shows its readout in the calm colour.
    feeds[0]->setHasAudio(true);
    feeds[0]->publishAudio(-31);
    auto s = stage({1280, 800});
    save(s.get(), QStringLiteral("wall-spotlight-strip"));
}

// Strip cells at the narrowest windows: five cameras give cells of about 249
// and 200 px, each with its night state and motion figure.
TEST_F(WallScreens, SpotlightStripCellsNarrow)
{
    const auto feeds = liveWall(5);
    // Three of the strip's cells get something to show, two night modes and a motion figure over
    // the alarm limit, so the narrow rows are tested with long captions.
    feeds[1]->setNightMode(CameraFeed::NightMode::autoMode);
    feeds[2]->setNightMode(CameraFeed::NightMode::on);
    CameraFeed::MotionSample m;
    m.motion = 0.27;
    feeds[3]->publishMotion(m);
    using A = TileRules::Control::Action;
    // Collects the cell widths that were really checked, for the two expectations at the end.
    QSet<int> cells;
    for (const int width : {1000, 808}) {
        auto s = stage({width, 720});
        save(s.get(), QStringLiteral("wall-spotlight-strip-%1").arg(width));
        for (const FeedCard *card : s->findChildren<FeedCard *>()) {
            // The rules below are for strip cells; the primary tile has more room and more
            // controls.
            if (card->isPrimary() || !card->isVisible())
                continue;
            SCOPED_TRACE(card->feed()->shortCode().toStdString() + " at " + std::to_string(card->width()));
            // Rounds to the nearest ten, so that a pixel more or less from the gaps does not
            // matter: 249 becomes 250 and 197 becomes 200.
            cells << (card->width() + 5) / 10 * 10;
            const TileRows::Header &h = card->header();
            // Controls that end within the header's height are on the row; those placed lower are
            // left out of the set.
            QSet<A> onRow;
            for (const auto &c : card->controlRects())
                if (c.rect.bottom() <= TileRows::headerHeight())
                    onRow << c.control.action;
            EXPECT_TRUE(onRow.contains(A::night)) << "the night state";
            ASSERT_FALSE(h.badge.isEmpty());
            // The zoom steps fold before the status word leaves its dot.
            if (onRow.contains(A::zoomIn) || onRow.contains(A::zoomOut)) {
                // This is checked in one direction: while a zoom step is on the row the word must
                // be too, but once both have folded the word may stay or go.
                EXPECT_TRUE(h.badgeWord);
            }
            // The badge 8 px clear of the corner bracket, drawn 8 px in from the edge.
            EXPECT_LE(h.badge.right(), card->width() - 16);
            const auto readouts = TileRows::footerReadouts(QRectF(0, 0, card->width(), TileRows::footerHeight()),
                                                           *card->feed(), false);
            EXPECT_TRUE(std::any_of(readouts.begin(), readouts.end(),
                                    [](const TileRows::Placement &r) { return r.text.startsWith("MOT "); }))
                << "the motion figure";
        }
    }
    // Without these two checks the test would also pass if the loop had found no strip cells at
    // all.
    EXPECT_TRUE(cells.contains(200)) << "the narrowest cells";
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [](int w) { return w >= 240 && w <= 270; }));
}

// Two people side by side at the top of the picture, a cat and a bag: no
// label covers another or runs under the header row.
TEST_F(WallScreens, CloseSubjectsUnderTheHeader)
{
    const auto feeds = liveWall(4);
    manager->setGridMode(true);
    manager->setPrimaryID(feeds[0]->id());
    // Marks count y from the bottom, so 0.42 + 0.57 = 0.99 puts the first person's head almost at
    // the top edge, where a label above the box would run under the header. The cat and the bag
    // overlap as well.
    publishMarks({mark(SceneMark::Kind::human, "SUBJECT 03", {0.30, 0.42, 0.10, 0.57}, 0.9),
                  mark(SceneMark::Kind::human, "SUBJECT 04", {0.35, 0.40, 0.10, 0.58}, 0.9),
                  mark(SceneMark::Kind::animal, "cat", {0.62, 0.10, 0.14, 0.18}, 0.71),
                  mark(SceneMark::Kind::object, "bag", {0.66, 0.14, 0.08, 0.12}, 0.876)},
                 feeds[0]->id());
    auto s = stage({1440, 810});
    save(s.get(), QStringLiteral("wall-grid-close-subjects"));
    // Picks the card by its feed, as the order of the children says nothing about which tile shows
    // the marks.
    const FeedCard *card = nullptr;
    for (const FeedCard *c : s->findChildren<FeedCard *>())
        if (c->feed() == feeds[0])
            card = c;
    ASSERT_TRUE(card);
    const QList<QRectF> labels = card->markLabelRects();
    ASSERT_EQ(labels.size(), 4);
    int drawn = 0;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // An empty rectangle is a label that found no place. It cannot collide with anything, but
        // the count after the loop still demands that all four were drawn.
        if (labels[i].isEmpty())
            continue;
        ++drawn;
        // The 0.01 allows for rounding in the scaled coordinates.
        EXPECT_GE(labels[i].top(), TileRows::headerHeight() - 0.01) << "label " << i << " under the header";
        for (qsizetype j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(labels[i].intersects(labels[j])) << "labels " << i << " and " << j;
    }
    EXPECT_EQ(drawn, 4);
}

TEST_F(WallScreens, TileWithHeatAndMarks)
{
    const auto feeds = liveWall(1);
    CameraFeed *f = feeds[0];
    CameraFeed::MotionSample m;
    m.motion = 0.12;
    // A warm patch around column 9, row 8, near enough to the marks to show how both layers look
    // together. The motion of 0.12 stays under the alarm limit.
    m.heat = heatAround(9, 8, 5);
    f->publishMotion(m);
    manager->setShowHeat(true);
    // The marks carry this feed's id, since a tile shows just the marks that belong to its own
    // camera.
    publishMarks({mark(SceneMark::Kind::human, "person", {0.28, 0.18, 0.12, 0.55}, 0.93),
                  mark(SceneMark::Kind::animal, "dog", {0.62, 0.05, 0.14, 0.18}, 0.71),
                  mark(SceneMark::Kind::object, "bag", {0.78, 0.3, 0.08, 0.12}, 0.876)},
                 f->id());
    auto s = stage({1280, 720});
    save(s.get(), QStringLiteral("tile-heat-marks"));
}

TEST_F(WallScreens, RotatedAndFlippedTileWithMarks)
{
    const auto feeds = liveWall(1);
    CameraFeed *f = feeds[0];
    // Turned and mirrored at once, with marks still given in fractions, so the picture shows
    // whether the boxes land on the transformed image.
    f->setRotation(90);
    f->setFlipH(true);
    manager->setShowFX(true);
    publishMarks({mark(SceneMark::Kind::human, "person", {0.28, 0.18, 0.12, 0.55}, 0.93),
                  mark(SceneMark::Kind::object, "bag", {0.6, 0.5, 0.1, 0.14}, 0.66)},
                 f->id());
    auto s = stage({1280, 720});
    save(s.get(), QStringLiteral("tile-rotated-flipped-marks"));
}

TEST_F(WallScreens, DarkAndNoSignal)
{
    {
        // Pictured before any feed exists. The inner block destroys this stage before the feeds
        // are created.
        auto s = stage({1280, 720});
        save(s.get(), QStringLiteral("wall-no-signal"));
    }
    const auto feeds = liveWall(2);
    manager->setGridMode(true);
    CameraFeed::Window w;
    // Below the dark limit on a live feed, so the tile shows its dark banner. The banner follows
    // this figure, and the near-black image further down gives the tile a picture to match.
    w.luma = 0.004;
    w.fps = 12;
    w.resolution = QStringLiteral("1280x720");
    w.frameSize = QSizeF(1280, 720);
    feeds[0]->publishWindow(w);
    QImage dark(1280, 720, QImage::Format_RGB32);
    dark.fill(QColor(3, 3, 3));
    feeds[0]->setDisplayImage(dark);
    // The second tile is in fault, which puts both reasons for a black tile side by side.
    feeds[1]->setStatus(CameraFeed::Status::fault);
    auto s = stage({1280, 400});
    save(s.get(), QStringLiteral("wall-dark-and-fault"));
    // The same stage is switched over instead of being rebuilt, so this picture also shows the
    // result of changing layout while running.
    manager->setGridMode(false);
    save(s.get(), QStringLiteral("tile-dark-primary"));
}

} // namespace

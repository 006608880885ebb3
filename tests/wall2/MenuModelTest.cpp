/*
 * Checks the tile menu as plain data, with no menu widget shown: where it lands, which rows a
 * camera gets, what a row does and whether the icons differ. The tests put feeds on the wall, ask
 * TileMenuModel::rows for one of them and look rows up by action. A row list describes the feed at
 * the moment of the call, so they ask again after a change. TileMenuModel::run goes the other way,
 * from an action to the feed or the manager.
 */
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "platform/CameraBackend.h"
#include "ui/kit/Symbols.h"
#include "ui/wall/TileMenuModel.h"
#include <QPixmap>

class TileMenu : public ControllerEnv {
protected:
    CameraFeed *localFeed()
    {
        auto *feed = new CameraFeed(CaptureDevice{"usb-1", "Desk Cam", "/dev/video0"}, 0, &clock, manager.get());
        manager->setFeeds(manager->feeds() + QList<CameraFeed *>{feed});
        return feed;
    }
    static QStringList labels(const QList<TileMenuRow> &rows)
    {
        QStringList out;
        for (const TileMenuRow &r : rows)
            out << (r.separator ? QStringLiteral("—") : r.label);
        return out;
    }
    // Gives a pointer into the caller's list, so that list must outlive it, or null when no row
    // has the action. Separators carry an action field too and are passed over first.
    static const TileMenuRow *find(const QList<TileMenuRow> &rows, TileMenuAction a)
    {
        for (const TileMenuRow &r : rows)
            if (!r.separator && r.action == a)
                return &r;
        return nullptr;
    }
};

// The cases follow one rule: each coordinate is at most area − menu − 4 and at least 4, and the 4
// wins when both can't hold. At the bottom right x is 1440 − 270 − 4 = 1166 and y is 900 − 400 − 4
// = 496. A width of 277 leaves 3, so x becomes 4. A menu side of 0 is replaced on its own, by 270
// wide or 480 high, hence 900 − 480 − 4 = 416.
TEST_F(TileMenu, PlacementKeepsTheMenuInsideTheWindow)
{
    struct Row { QSizeF area; QPointF click; QSizeF menu; QPointF want; const char *why; };
    const Row rows[] = {
        {{1440, 900}, {100, 80}, {270, 400}, {100, 80}, "fits at the click"},
        {{1440, 900}, {1430, 890}, {270, 400}, {1166, 496}, "bottom-right corner: 4 pt inside"},
        {{1440, 900}, {1430, 10}, {270, 400}, {1166, 10}, "top-right corner"},
        {{1440, 900}, {2, 890}, {270, 400}, {4, 496}, "bottom-left corner, 2 pt from the left"},
        {{1440, 900}, {0, 0}, {270, 400}, {4, 4}, "top-left corner"},
        {{1440, 900}, {-20, -5}, {270, 400}, {4, 4}, "a point outside the window"},
        {{1440, 900}, {600, 600}, {0, 0}, {600, 416}, "unmeasured: 270 × 480"},
        {{1440, 900}, {1300, 300}, {0, 380}, {1166, 300}, "only the height measured"},
        {{277, 900}, {200, 100}, {270, 400}, {4, 100}, "narrower than menu + 8: left edge at 4"},
        {{250, 300}, {120, 200}, {270, 400}, {4, 4}, "smaller than the menu both ways"},
        {{278, 408}, {200, 200}, {270, 400}, {4, 4}, "exactly menu + 8"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TileMenuModel::placement(r.area, r.click, r.menu), r.want) << r.why;
}

TEST_F(TileMenu, RowSetsFollowTheCamera)
{
    make();
    CameraFeed *local = localFeed();
    auto net = wall({"A"});
    manager->setFeeds({local, net[0]});

    // 13 rows and 4 separators, the base for the counts below: zoom adds one row (14), a network
    // camera two (15), both together three (16).
    const QStringList localRows = {
        "Add New Camera Feed", "—", "Set as Primary", "Capture Still", "AI Describe Now", "Full Screen",
        "Rename Camera…", "—", "Rotate 90°", "Flip Horizontal", "Flip Vertical", "—", "Night Vision: OFF",
        "Fill Panel (Crop)", "—", "Hide from Grid (Keep Monitoring)", "Delete Camera"};
    EXPECT_EQ(labels(TileMenuModel::rows(*local, false)), localRows);

    // Every condition at its other value: the fullest menu a local camera gets is 14 rows.
    local->zoomIn();
    auto full = TileMenuModel::rows(*local, false);
    int rowsOnly = 0;
    for (const auto &r : full)
        rowsOnly += !r.separator;
    EXPECT_EQ(rowsOnly, 14);
    full = TileMenuModel::rows(*net[0], false);
    rowsOnly = 0;
    for (const auto &r : full)
        rowsOnly += !r.separator;
    EXPECT_EQ(rowsOnly, 15) << "network without zoom";
    net[0]->zoomIn();
    full = TileMenuModel::rows(*net[0], false);
    rowsOnly = 0;
    for (const auto &r : full) {
        rowsOnly += !r.separator;
        EXPECT_TRUE(r.enabled) << r.label.toStdString();
    }
    EXPECT_EQ(rowsOnly, 16);
    EXPECT_EQ(labels(full).mid(5, 2), (QStringList{"Use Front Camera", "Use Back Camera"}));

    // Flags and state-dependent rows.
    const auto rows = TileMenuModel::rows(*net[0], true);
    EXPECT_EQ(find(rows, TileMenuAction::setPrimary), nullptr) << "the primary camera";
    EXPECT_TRUE(find(rows, TileMenuAction::addFeed)->accent);
    EXPECT_TRUE(find(rows, TileMenuAction::remove)->destructive);
    EXPECT_FALSE(find(rows, TileMenuAction::flipH)->checked);

    // The steps change the same feed and add up, so their order matters: the two cycleNight calls
    // move night vision from OFF to AUTO and then to ON. Night, fill and hide tell their state by
    // label and icon; only the flips are ticked.
    struct State { std::function<void()> set; TileMenuAction row; QString icon; QString label; bool checked; };
    const QList<State> states = {
        {[&] { net[0]->setFlipH(true); }, TileMenuAction::flipH, "arrow.left.and.right", "Flip Horizontal", true},
        {[&] { net[0]->setFlipV(true); }, TileMenuAction::flipV, "arrow.up.and.down", "Flip Vertical", true},
        {[&] { net[0]->cycleNight(); }, TileMenuAction::night, "moon", "Night Vision: AUTO", false},
        {[&] { net[0]->cycleNight(); }, TileMenuAction::night, "moon.fill", "Night Vision: ON", false},
        {[&] { net[0]->setFillMode(true); }, TileMenuAction::fill, "arrow.down.right.and.arrow.up.left",
         "Fit Full Frame", false},
        {[&] { net[0]->setHiddenFromGrid(true); }, TileMenuAction::hide, "eye", "Show in Grid", false},
    };
    for (const State &s : states) {
        s.set();
        const auto now = TileMenuModel::rows(*net[0], false);
        const TileMenuRow *r = find(now, s.row);
        ASSERT_NE(r, nullptr) << s.label.toStdString();
        EXPECT_EQ(r->icon, s.icon);
        EXPECT_EQ(r->label, s.label);
        EXPECT_EQ(r->checked, s.checked);
    }
    net[0]->resetZoom();
    EXPECT_EQ(find(TileMenuModel::rows(*net[0], false), TileMenuAction::resetZoom), nullptr) << "zoom exactly 1";
}

TEST_F(TileMenu, EachRowRunsItsOperation)
{
    make();
    auto feeds = wall({"A", "B"});
    CameraFeed *a = feeds[0];
    const auto run = [&](TileMenuAction action) { TileMenuModel::run(*manager, *a, action); };

    run(TileMenuAction::addFeed);
    EXPECT_TRUE(manager->showAddFeed());
    run(TileMenuAction::setPrimary);
    EXPECT_EQ(manager->primaryID(), a->id());
    run(TileMenuAction::fullScreen);
    EXPECT_EQ(manager->fullscreenID(), a->id());
    run(TileMenuAction::rename);
    EXPECT_EQ(manager->renamingFeed(), a);

    // Two turns make 180. The saved list is rotation, horizontal flip, vertical flip, so {180, 1,
    // 0} after flipH. Running flipH again switches it off, which leaves {180, 0, 1}.
    run(TileMenuAction::rotate);
    run(TileMenuAction::rotate);
    run(TileMenuAction::flipH);
    EXPECT_EQ(a->rotation(), 180);
    EXPECT_TRUE(a->flipH());
    EXPECT_EQ(defaults->map("feedTransforms")->value(a->id()).toList(), (QVariantList{180, 1, 0}));
    run(TileMenuAction::flipV);
    run(TileMenuAction::flipH);
    EXPECT_EQ(defaults->map("feedTransforms")->value(a->id()).toList(), (QVariantList{180, 0, 1}));
    // 180 + 3 × 90 = 450, and 450 − 360 = 90.
    for (int i = 0; i < 3; ++i)
        run(TileMenuAction::rotate);
    EXPECT_EQ(a->rotation(), 90) << "wraps at 360";

    run(TileMenuAction::night);
    EXPECT_EQ(a->nightMode(), CameraFeed::NightMode::autoMode);
    run(TileMenuAction::fill);
    EXPECT_TRUE(a->fillMode());
    a->zoomIn();
    run(TileMenuAction::resetZoom);
    EXPECT_EQ(a->zoom(), 1.0);

    // Nothing has delivered a frame to this feed, so the capture fails and says so in the log,
    // where the newest entry comes first.
    run(TileMenuAction::capture);
    EXPECT_EQ(manager->log().first().text, "CAPTURE FAILED " + a->shortCode() + " — NO FRAME IN BUFFER");

    run(TileMenuAction::hide);
    EXPECT_TRUE(a->hiddenFromGrid());
    EXPECT_EQ(activityTexts().first(), "Hid the " + a->humanName() + " from the grid (still monitoring).");

    // The feed is still the one being renamed since the rename action above, so its removal has to
    // clear that pointer as well.
    run(TileMenuAction::remove);
    EXPECT_EQ(manager->feeds().size(), 1);
    EXPECT_EQ(manager->log().first().text, "CAMERA REMOVED: " + a->name());
    EXPECT_EQ(manager->renamingFeed(), nullptr) << "the rename layer let go of the removed feed";
}

TEST_F(TileMenu, NeighbouringMenuRowsDrawDifferentGlyphs)
{
    make();
    CameraFeed *feed = localFeed();
    const QList<TileMenuRow> rows = TileMenuModel::rows(*feed, false);
    const TileMenuRow *add = find(rows, TileMenuAction::addFeed);
    const TileMenuRow *primary = find(rows, TileMenuAction::setPrimary);
    ASSERT_TRUE(add && primary);
    // Drawn, not only named apart: two names on one glyph looked the same.
    const QImage addGlyph = Symbols::pixmap(add->icon, 24, Qt::white).toImage();
    const QImage primaryGlyph = Symbols::pixmap(primary->icon, 24, Qt::white).toImage();
    // A null image would differ from the other one, and the comparison below would pass with
    // nothing drawn.
    ASSERT_FALSE(primaryGlyph.isNull()) << "Set as Primary has a glyph";
    EXPECT_NE(addGlyph, primaryGlyph) << "Set as Primary and Add New Camera Feed look different";
    // Only rows that touch are compared; a separator between two rows breaks the pair.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows[i].separator || rows[i - 1].separator)
            continue;
        EXPECT_NE(Symbols::codePoint(rows[i].icon), Symbols::codePoint(rows[i - 1].icon))
            << rows[i - 1].label.toStdString() << " / " << rows[i].label.toStdString();
    }
    // Code point 0 stands for an icon without a glyph. The neighbour check would let a single such
    // row through, because 0 differs from a real code point.
    for (const TileMenuRow &r : rows)
        EXPECT_TRUE(r.separator || Symbols::codePoint(r.icon) != 0) << r.label.toStdString();
}

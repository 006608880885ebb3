/*
 * Drives the camera wall's arrangement through `manager` and checks order, names, transforms,
 * hiding and selection against the feeds, the activity log and `defaults`. Each pass calls
 * `make()` before `wall()` fills the wall with named feeds, because the saved state is applied to
 * feeds already there. A restart is played by `reopenDefaults()`, `make()` and `wall()` in that
 * order, so what survives has to come from `defaults`.
 */
#include "core/ControllerEnv.h"

class Arrangement : public ControllerEnv {};

TEST_F(Arrangement, MovesAndSavedOrder)
{
    struct Row { const char *dragged; const char *over; QStringList want; bool saved; };
    // The dragged feed takes the place its target held: A over C lands behind C, while C over A
    // lands in front of A. A drop on itself or on a feed that is not on the wall changes nothing
    // and writes no order.
    const Row rows[] = {
        {"A", "C", {"B", "C", "A"}, true},
        {"C", "A", {"C", "A", "B"}, true},
        {"B", "B", {"A", "B", "C"}, false},
        {"A", "Z", {"A", "B", "C"}, false},
    };
    for (const Row &r : rows) {
        // The settings outlive a row, so an order saved by the first two would make the `contains`
        // check fail for the last two.
        defaults->remove("feedOrder");
        make();
        wall({"A", "B", "C"});
        manager->moveFeed(idOf(r.dragged), idOf(r.over));
        EXPECT_EQ(order(), r.want) << r.dragged << " over " << r.over;
        EXPECT_EQ(defaults->contains("feedOrder"), r.saved);
        if (!r.saved)
            continue;
        // A restart finds the feeds in discovery order and restores the saved one.
        reopenDefaults();
        make();
        // D is new since the order was saved, so it belongs behind the saved ones.
        wall({"A", "B", "C", "D"});
        manager->applySavedOrder();
        EXPECT_EQ(order(), r.want + QStringList{"D"}) << "after restart";
    }
}

TEST_F(Arrangement, SavedOrderEdgeCases)
{
    make();
    wall({"A", "B", "C", "D"});
    manager->applySavedOrder();
    EXPECT_EQ(order(), (QStringList{"A", "B", "C", "D"})) << "no saved order";
    // Z is not on the wall and is skipped; B and D are not listed and follow in their present
    // order.
    defaults->set("feedOrder", QStringList{idOf("C"), idOf("Z"), idOf("A")});
    manager->applySavedOrder();
    EXPECT_EQ(order(), (QStringList{"C", "A", "B", "D"}));
    // The unlisted feeds keep the order of the step before, C, A, B, rather than going back to A,
    // B, C.
    defaults->set("feedOrder", QStringList{idOf("D")});
    manager->applySavedOrder();
    EXPECT_EQ(order(), (QStringList{"D", "C", "A", "B"})) << "a one-item list";
    defaults->set("feedOrder", 7);
    manager->applySavedOrder();
    EXPECT_EQ(order(), (QStringList{"D", "C", "A", "B"})) << "a value of another type is absent";
}

TEST_F(Arrangement, NamesAndTransformsSurviveRestart)
{
    make();
    auto feeds = wall({"A", "B"});
    manager->rename(feeds[0], "  Front door \n");
    feeds[1]->setRotation(90);
    feeds[1]->setFlipV(true);
    manager->saveTransform(feeds[1]);
    EXPECT_EQ(activityTexts().first(), "Renamed NET-01 to “Front door”.");
    EXPECT_EQ(manager->activity().first().source, "NET-01");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::ok);

    reopenDefaults();
    make();
    feeds = wall({"A", "B"});
    // Feed B was never renamed, yet its rotation and flip must be back after this call.
    for (CameraFeed *f : feeds)
        manager->applySavedName(f);
    EXPECT_EQ(feeds[0]->humanName(), "Front door");
    EXPECT_EQ(feeds[1]->customName(), std::nullopt);
    EXPECT_EQ(feeds[1]->rotation(), 90);
    EXPECT_FALSE(feeds[1]->flipH());
    EXPECT_TRUE(feeds[1]->flipV());

    // Only blanks are left to trim, which removes the custom name.
    manager->rename(feeds[0], "   ");
    EXPECT_EQ(feeds[0]->customName(), std::nullopt);
    EXPECT_EQ(activityTexts().first(), "Renamed NET-01 to “A”.") << "the fallback name is narrated";
    reopenDefaults();
    make();
    feeds = wall({"A"});
    // Without a name set beforehand, the check below would pass even if nothing were cleared.
    feeds[0]->setCustomName(QString("stale"));
    manager->applySavedName(feeds[0]);
    EXPECT_EQ(feeds[0]->customName(), std::nullopt) << "a removed name clears the feed's name";
}

TEST_F(Arrangement, TransformEntriesNeedThreeIntegers)
{
    struct Row { QVariant entry; int rotation; bool flipH; bool flipV; };
    // A short list or a non-integer element voids the whole entry, so {"90", 1, 1} sets no flips
    // either. A flip is on only for 1: the 2 in {180, 2, 1} leaves `flipH` off.
    const Row rows[] = {
        {QVariantList{90, 1}, 0, false, false},
        {QVariantList{180, 2, 1}, 180, false, true},
        {QVariantList{270, 1, 0}, 270, true, false},
        {QVariantList{"90", 1, 1}, 0, false, false},
        {QString("90,1,1"), 0, false, false},
    };
    for (const Row &r : rows) {
        defaults->set("feedTransforms", QVariantMap{{idOf("A"), r.entry}});
        make();
        auto feeds = wall({"A"});
        manager->applySavedName(feeds[0]);
        EXPECT_EQ(feeds[0]->rotation(), r.rotation) << r.entry.toString().toStdString();
        EXPECT_EQ(feeds[0]->flipH(), r.flipH);
        EXPECT_EQ(feeds[0]->flipV(), r.flipV);
    }
}

TEST_F(Arrangement, HidingAndSelecting)
{
    make();
    auto feeds = wall({"A", "B", "C"});
    manager->setPrimaryID(idOf("B"));
    manager->toggleHidden(feeds[0]);
    EXPECT_EQ(manager->primaryID(), idOf("B")) << "hiding another feed keeps the primary";
    EXPECT_EQ(activityTexts().first(), "Hid the A from the grid (still monitoring).");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::info);

    manager->selectFeedByIndex(0);
    EXPECT_EQ(manager->primaryID(), idOf("B")) << "index 0 counts visible feeds only";
    // With A hidden the visible feeds are B and C, so 1 means C; counted over the whole wall it
    // would be B.
    manager->selectFeedByIndex(1);
    EXPECT_EQ(manager->primaryID(), idOf("C"));
    // Past the end and negative indexes are ignored, and C stays primary.
    manager->selectFeedByIndex(2);
    manager->selectFeedByIndex(-1);
    EXPECT_EQ(manager->primaryID(), idOf("C"));

    manager->toggleHidden(feeds[2]);
    EXPECT_EQ(manager->primaryID(), idOf("B")) << "hiding the primary moves to the first visible feed";
    manager->toggleHidden(feeds[1]);
    EXPECT_EQ(manager->primaryID(), std::nullopt) << "no visible feed, no primary";
    manager->toggleHidden(feeds[0]);
    EXPECT_EQ(manager->primaryID(), std::nullopt) << "showing a feed never picks a primary";
    EXPECT_EQ(activityTexts().first(), "Showing the A again.");
}

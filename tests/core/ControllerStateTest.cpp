/*
 * Checks the state a fresh controller publishes and how it picks the primary, analysis and
 * fullscreen feeds, filters activity and keeps its watched set. Tests build a manager with make(),
 * lay out feeds with wall() and then read the getters back. One rule runs through the watched-set
 * tests: an empty set means that every feed is watched, so emptying the set and completing it come
 * to the same thing.
 */
#include "core/ControllerEnv.h"
#include "intel/IntelEngine.h"
#include "missions/MissionStore.h"
#include "ops/ClipRecorder.h"

class ControllerState : public ControllerEnv {};

TEST_F(ControllerState, ConstructionPublishesSharedLast)
{
    // The fixture builds no manager in SetUp, so a value here could only be left over from an
    // earlier test.
    EXPECT_TRUE(DeviceManager::shared.isNull());
    make();
    EXPECT_EQ(DeviceManager::shared.data(), manager.get());
    EXPECT_TRUE(manager->recorder() && manager->intel() && manager->mission());
    EXPECT_TRUE(manager->armed());
    EXPECT_TRUE(manager->showMarks() && manager->showHUD());
    EXPECT_FALSE(manager->primary());
    EXPECT_EQ(manager->bootDate(), clock.now());
    manager.reset();
    EXPECT_TRUE(DeviceManager::shared.isNull()) << "shared never keeps the controller alive";
}

TEST_F(ControllerState, EnumerationRawValues)
{
    using D = DeviceManager;
    EXPECT_EQ(D::rawValue(D::Narration::hindi).toUtf8(), QByteArray("\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\x82"));
    EXPECT_EQ(D::rawValue(D::RunMode::alwaysOn), "ALWAYS-ON");
    EXPECT_EQ(D::fromRawValue<D::AIMode>("LOCAL"), D::AIMode::local);
    // Matching is exact, case included. Unknown text gives nothing instead of a default, which
    // leaves the fallback to the caller.
    EXPECT_EQ(D::fromRawValue<D::AIMode>("local"), std::nullopt);
    EXPECT_EQ(D::fromRawValue<D::ActivityFilter>("MOTION"), D::ActivityFilter::motion);
    EXPECT_EQ(D::allCases<D::ActivityFilter>().size(), 4);
}

TEST_F(ControllerState, PrimaryAndAnalysisSource)
{
    struct Row
    {
        const char *name;
        QStringList hidden;
        // Holds the stored choice, not the outcome: with B chosen but hidden, primary() falls back
        // to A while primaryID() still names B.
        std::optional<QString> primaryID;
        QStringList watched;
        const char *primary;  // "" for none
        const char *analysis; // "" for none
    };
    const Row rows[] = {
        {"no choice: first visible", {}, std::nullopt, {}, "A", "A"},
        {"chosen feed", {}, idOf("B"), {}, "B", "B"},
        {"chosen but hidden", {"B"}, idOf("B"), {}, "A", "A"},
        {"first hidden", {"A"}, std::nullopt, {}, "B", "B"},
        {"chosen feed removed", {}, idOf("Z"), {}, "A", "A"},
        {"all hidden", {"A", "B", "C"}, idOf("A"), {}, "", ""},
        {"primary not watched", {}, idOf("A"), {idOf("C")}, "A", "C"},
        {"watched feed hidden", {"C"}, idOf("A"), {idOf("C")}, "A", ""},
        // A set naming only feeds gone from the wall watches every feed, not none.
        {"stale watched id", {}, idOf("B"), {idOf("Z")}, "B", "B"},
    };
    for (const Row &r : rows) {
        // A new manager for each row keeps the previous row's choice, watched set and hidden flags
        // out of this one.
        make();
        for (CameraFeed *f : wall({"A", "B", "C"}))
            f->setHiddenFromGrid(r.hidden.contains(f->humanName()));
        manager->setPrimaryID(r.primaryID);
        manager->setWatchedIDs(QSet<QString>(r.watched.begin(), r.watched.end()));
        // A null feed becomes a null QString, which compares equal to the "" that marks "none" in
        // the table.
        const auto name = [](CameraFeed *f) { return f ? f->humanName() : QString(); };
        EXPECT_EQ(name(manager->primary()), r.primary) << r.name;
        // The analysis source must be both watched and visible. With A primary and only C watched
        // it is C; hide C as well and there is none, with no fallback to the unwatched A.
        EXPECT_EQ(name(manager->analysisSource()), r.analysis) << r.name;
        EXPECT_EQ(manager->primaryID(), r.primaryID) << "reading never rewrites the choice";
    }
}

TEST_F(ControllerState, FullscreenFeedIncludesHiddenFeeds)
{
    make();
    const auto feeds = wall({"A", "B"});
    EXPECT_EQ(manager->fullscreenFeed(), nullptr);
    // Hiding takes a feed out of the choice for primary() but not for fullscreen, so B must still
    // be found by its id.
    feeds[1]->setHiddenFromGrid(true);
    manager->setFullscreenID(idOf("B"));
    EXPECT_EQ(manager->fullscreenFeed(), feeds[1]);
    manager->setFullscreenID(idOf("Z"));
    EXPECT_EQ(manager->fullscreenFeed(), nullptr);
}

TEST_F(ControllerState, ActivityFilters)
{
    make();
    // The last argument marks this as an AI line. Its text also contains "MOVEMENT", so it has to
    // pass two filters.
    manager->narrate("Analyst says MOVEMENT by the door.", LogEntry::Level::ok, std::nullopt, std::nullopt, true);
    manager->narrate("Loud sound near the Porch.", LogEntry::Level::alert);
    manager->narrate("Motion on the porch.", LogEntry::Level::warn);
    manager->narrate("Movement started on the Porch.", LogEntry::Level::alert);
    const auto texts = [&](DeviceManager::ActivityFilter f) {
        manager->setActivityFilter(f);
        QStringList out;
        for (const ActivityEntry &e : manager->filteredActivity())
            out << e.text;
        return out;
    };
    EXPECT_EQ(texts(DeviceManager::ActivityFilter::all).size(), 4);
    // Only the alert level passes, so the warn line is left out. Results come newest first, the
    // reverse of the narration order above.
    EXPECT_EQ(texts(DeviceManager::ActivityFilter::alerts),
              (QStringList{"Movement started on the Porch.", "Loud sound near the Porch."}));
    EXPECT_EQ(texts(DeviceManager::ActivityFilter::ai), QStringList{"Analyst says MOVEMENT by the door."});
    // Here the text decides, not the level or the AI flag: "movement" matches in either case,
    // while "Motion on the porch." does not pass.
    EXPECT_EQ(texts(DeviceManager::ActivityFilter::motion),
              (QStringList{"Movement started on the Porch.", "Analyst says MOVEMENT by the door."}));
}

TEST_F(ControllerState, WatchedSetToggles)
{
    make();
    const auto feeds = wall({"A", "B", "C"});
    const auto watched = [&] {
        QStringList out;
        for (CameraFeed *f : feeds)
            if (manager->isWatched(f))
                out << f->humanName();
        return out;
    };
    // The set starts empty, so B counts as watched and this toggle removes it, leaving A and C.
    manager->toggleWatched(feeds[1]);
    EXPECT_EQ(watched(), (QStringList{"A", "C"}));
    EXPECT_EQ(activityTexts().first(), "Live activity now derives from NET-01, NET-03.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::ok);
    EXPECT_FALSE(manager->activity().first().source.has_value());

    manager->toggleWatched(feeds[0]);
    EXPECT_EQ(activityTexts().first(), "Live activity now derives from NET-03.");
    manager->toggleWatched(feeds[2]);
    EXPECT_TRUE(manager->watchedIDs().isEmpty()) << "removing the last watched feed watches all again";
    EXPECT_EQ(activityTexts().first(), "Live activity now derives from all cameras.");

    manager->toggleWatched(feeds[0]); // watches B and C
    manager->toggleWatched(feeds[0]); // A again: every feed, so the set collapses
    EXPECT_TRUE(manager->watchedIDs().isEmpty());
    EXPECT_EQ(activityTexts().first(), "Live activity now derives from all cameras.");
}

TEST_F(ControllerState, AFeedLeavingTheWallLeavesTheWatchedSet)
{
    make();
    const auto feeds = wall({"A", "B", "C"});
    manager->toggleWatched(feeds[1]);
    manager->toggleWatched(feeds[2]); // only A watched
    // The id is copied first so that the check after the removal need not touch a feed that has
    // left the wall.
    const QString a = feeds[0]->id();
    manager->removeFeed(feeds[0]);
    EXPECT_FALSE(manager->watchedIDs().contains(a));
    EXPECT_TRUE(manager->watchedIDs().isEmpty()) << "no watched feed left: every feed watched";

    // B is watched now, so toggling it unwatches it rather than collapsing the set.
    manager->toggleWatched(feeds[1]);
    EXPECT_FALSE(manager->isWatched(feeds[1]));
    EXPECT_TRUE(manager->isWatched(feeds[2]));
    EXPECT_EQ(activityTexts().first(), "Live activity now derives from NET-03.");
}

TEST_F(ControllerState, WatchingTheOnlyFeed)
{
    make();
    const auto feeds = wall({"A"});
    // Unwatching the only feed would leave an empty set, which again means every feed, so a single
    // feed stays watched.
    manager->toggleWatched(feeds[0]);
    EXPECT_TRUE(manager->watchedIDs().isEmpty());
    EXPECT_TRUE(manager->isWatched(feeds[0]));
    EXPECT_EQ(activityTexts().first(), "Live activity now derives from all cameras.");
}

#include "loop/LoopEnv.h"
#include "ops/OpsEngine.h"

namespace {
class Loop : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        // Frames are not the point here; captures have their own tests.
        manager->setArmed(false);
    }
};

struct MotionCase
{
    double luma;
    double motion;
    bool opens;
};
} // namespace

TEST_F(Loop, MotionCountsOnlyStrictlyInsideItsBand)
{
    const MotionCase cases[] = {
        {0.019, 0.5, false},  {0.019, 0.501, true}, {0.02, 0.18, false}, {0.02, 0.181, true},
        {0.5, 0.849, true},   {0.5, 0.85, false},   {0.5, 0.9, false},   {0.019, 0.3, false},
    };
    for (const MotionCase &c : cases) {
        make();
        manager->setArmed(false);
        CameraFeed *a = liveWall({"A"})[0];
        set(a, c.luma, c.motion);
        step();
        EXPECT_EQ(countLog("MOTION DETECTED NET-01"), c.opens ? 1 : 0) << c.luma << " " << c.motion;
    }
}

TEST_F(Loop, OneEpisodeGivesOneAlertAndOneSettleLine)
{
    CameraFeed *a = liveWall({"A"})[0];
    set(a, 0.5, 0.237);
    step();
    EXPECT_EQ(manager->log().first().text, "MOTION DETECTED NET-01 Δ23%");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::alert);
    EXPECT_EQ(manager->activity().first().text, "Movement started on the A.");
    EXPECT_EQ(manager->activity().first().source, std::optional<QString>("NET-01"));

    step(3);
    set(a, 0.5, 0.9); // a sudden light change keeps the episode alive
    step(2);
    set(a, 0.5, 0.081); // exactly the release level: quiet
    step(7);
    EXPECT_EQ(countActivity("settled"), 0) << "7 s of quiet do not end it";
    step();
    EXPECT_EQ(countLog("MOTION DETECTED"), 1);
    ASSERT_EQ(countActivity("settled"), 1);
    // From the start of the episode to the ending pass, the 8 quiet seconds included.
    EXPECT_EQ(manager->activity().first().text, "Movement on the A settled after 13s.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::ok);

    set(a, 0.5, 0.3);
    step();
    EXPECT_EQ(countLog("MOTION DETECTED"), 2) << "a new episode after the old one closed";
}

TEST_F(Loop, FrozenReadoutsOfAFeedThatIsNotLiveRaiseNothing)
{
    CameraFeed *a = liveWall({"A"})[0];
    set(a, 0.5, 0.3);
    loud(a, -10);
    step();
    ASSERT_EQ(countLog("MOTION DETECTED"), 1);
    ASSERT_EQ(countLog("AUDIO SPIKE"), 1);

    a->setStatus(CameraFeed::Status::standby);
    step(30);
    EXPECT_EQ(countLog("AUDIO SPIKE"), 1) << "a frozen level must not alert every 6 s";
    EXPECT_EQ(countLog("MOTION DETECTED"), 1);

    // Back live after 30 s: the old episode is over before the pass is judged.
    a->setStatus(CameraFeed::Status::live);
    step();
    EXPECT_EQ(countActivity("Movement on the A settled after 31s."), 1);
    EXPECT_EQ(countLog("MOTION DETECTED"), 2);
}

TEST_F(Loop, SoundAboveMinus18AlertsAtMostOncePerSixSeconds)
{
    CameraFeed *a = liveWall({"A"})[0];
    loud(a, -18.0);
    step();
    EXPECT_EQ(countLog("AUDIO SPIKE"), 0) << "exactly -18.0 dBFS is ignored";

    loud(a, -12.7);
    step();
    EXPECT_EQ(manager->log().first().text, "AUDIO SPIKE NET-01 -12 dBFS");
    EXPECT_EQ(manager->activity().first().text, "Loud sound near the A.");
    step(6);
    EXPECT_EQ(countLog("AUDIO SPIKE"), 1) << "6.0 s later is not more than 6 s";
    step();
    EXPECT_EQ(countLog("AUDIO SPIKE"), 2);

    a->setHasAudio(false);
    step(10);
    EXPECT_EQ(countLog("AUDIO SPIKE"), 2);
}

TEST_F(Loop, LightChangesOnlyAcrossItsBand)
{
    CameraFeed *a = liveWall({"A"})[0];
    const std::pair<double, const char *> steps[] = {
        {0.04, nullptr}, // first sight: dark, unannounced
        {0.08, nullptr},
        {0.081, "The A view brightened — lights are on."},
        {0.035, nullptr},
        {0.034, "The A view went dark — lights off or lens covered."},
        {0.07, nullptr},
    };
    for (const auto &[luma, line] : steps) {
        const qsizetype before = manager->activity().size();
        set(a, luma, 0);
        step();
        if (line) {
            ASSERT_EQ(manager->activity().size(), before + 1) << luma;
            EXPECT_EQ(manager->activity().first().text, line);
            EXPECT_EQ(manager->activity().first().level, LogEntry::Level::warn);
        } else {
            EXPECT_EQ(manager->activity().size(), before) << luma;
        }
    }
}

// A new camera's frames are measured once a second; until then its luma is
// no reading. Its first measured level is its first sight, never news; a
// real change after it is.
TEST_F(Loop, NewCameraFirstMeasuredLightIsFirstSight)
{
    struct Case
    {
        int first, later; // grey level of the frames before and after 2 s
        const char *line;
    };
    const Case cases[] = {
        {200, 200, nullptr},
        {2, 2, nullptr},
        {200, 2, "The A view went dark — lights off or lens covered."},
        {2, 200, "The A view brightened — lights are on."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.later);
        make();
        manager->setArmed(false);
        CameraFeed *a = wall({"A"})[0];
        a->setStatus(CameraFeed::Status::live);
        // Passes every quarter second across the first two seconds, frames between them.
        const auto frames = [&](int grey, int quarters) {
            for (int i = 0; i < quarters; ++i) {
                clock.advance(0.25);
                a->ingest(flatFrame(grey));
                QCoreApplication::sendPostedEvents(a);
                runTick();
            }
        };
        frames(c.first, 3);
        EXPECT_FALSE(a->measuredYet()) << "three passes in its first second";
        frames(c.first, 5);
        ASSERT_TRUE(a->measuredYet());
        EXPECT_EQ(countActivity(" view "), 0) << activityTexts().join('\n').toStdString();
        frames(c.later, 8);
        EXPECT_EQ(countActivity(" view "), c.line ? 1 : 0) << activityTexts().join('\n').toStdString();
        if (c.line) {
            EXPECT_EQ(countActivity(c.line), 1);
        }
    }
}

TEST_F(Loop, WatchedSetNamingNoFeedOnTheWallWatchesEveryFeed)
{
    auto feeds = liveWall({"A", "B"});
    manager->setWatchedIDs({"http://127.0.0.1/gone"});
    EXPECT_TRUE(manager->isWatched(feeds[0]));
    set(feeds[0], 0.5, 0.3);
    step();
    EXPECT_EQ(countLog("MOTION DETECTED NET-01"), 1);

    // While a listed feed is present, only it is watched.
    manager->setWatchedIDs({idOf("B"), "http://127.0.0.1/gone"});
    EXPECT_FALSE(manager->isWatched(feeds[0]));
    EXPECT_TRUE(manager->isWatched(feeds[1]));
}

TEST_F(Loop, UnwatchedOrRemovedFeedStartsAfreshWhenItReturns)
{
    auto feeds = liveWall({"A", "B"});
    CameraFeed *a = feeds[0];
    loud(a, -10);
    step();
    ASSERT_EQ(countLog("AUDIO SPIKE NET-01"), 1);

    manager->toggleWatched(a); // only B
    step();
    manager->toggleWatched(a); // both again
    step();
    EXPECT_EQ(countLog("AUDIO SPIKE NET-01"), 2) << "the old sound gap went with the unwatched feed";

    // Dark when it leaves; back at 0.06 it is bright at first sight, so
    // dropping below 0.035 is news.
    set(a, 0.01, 0);
    a->setHasAudio(false);
    step();
    manager->setFeeds({feeds[1]});
    step();
    manager->setFeeds(feeds);
    set(a, 0.06, 0);
    step();
    set(a, 0.03, 0);
    step();
    EXPECT_EQ(countActivity("The A view went dark"), 2);
}

TEST_F(Loop, UnwatchedFeedIsSkippedButCountedInTheStatusLine)
{
    auto feeds = liveWall({"A", "B"});
    manager->setWatchedIDs({idOf("B")});
    set(feeds[0], 0.5, 0.3);
    loud(feeds[0], -5);
    step(60);
    EXPECT_EQ(countLog("MOTION DETECTED NET-01"), 0);
    EXPECT_EQ(countLog("AUDIO SPIKE NET-01"), 0);
    EXPECT_EQ(manager->log().first().text, "ALL GOOD — 02 CAMERAS · PEOPLE CLEAR · AUTO-SAVE STANDBY");
}

TEST_F(Loop, StatusLineAndQuietNoteEverySixtiethPass)
{
    step(59);
    EXPECT_EQ(countLog("ALL GOOD"), 0);
    step();
    ASSERT_EQ(countLog("ALL GOOD"), 1);
    EXPECT_EQ(manager->log().first().text, "ALL GOOD — 00 CAMERAS · PEOPLE CLEAR · AUTO-SAVE STANDBY");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::info);
    EXPECT_EQ(countActivity("All quiet"), 0) << "only 60 s since the last event";

    manager->setArmed(true);
    IntelEngine::Results seen;
    seen.humanPresent = true;
    seen.humanCount = 2;
    manager->intel()->publish(seen);
    liveWall({"A"});
    clock.advance(300); // 420 s quiet by pass 120
    step(60);
    EXPECT_EQ(manager->log().first().text, "ALL GOOD — 01 CAMERAS · PEOPLE HUMAN x2 · AUTO-SAVE ARMED");
    ASSERT_EQ(countActivity("All quiet"), 1);
    EXPECT_EQ(manager->activity().first().text, "All quiet — no movement or notable sound for 7 minutes.");
    EXPECT_EQ(manager->activity().first().source, std::nullopt);
    step(60);
    EXPECT_EQ(countActivity("All quiet"), 1) << "the note itself was an event 60 s ago";
}

TEST_F(Loop, VisionScanOnEvenPassesOfTheAnalysisSource)
{
    auto feeds = liveWall({"A", "B"});
    feeds[1]->setLatestFrame(pattern());
    manager->setPrimaryID(idOf("B"));
    step();
    EXPECT_TRUE(manager->intel()->scannedSources().isEmpty());
    step();
    EXPECT_EQ(manager->intel()->scannedSources(), QStringList{"NET-02"});
    step(2);
    EXPECT_EQ(manager->intel()->scannedSources(), QStringList({"NET-02", "NET-02"}));

    feeds[1]->setLatestFrame(nullptr); // no image: no scan
    step(2);
    EXPECT_EQ(manager->intel()->scannedSources().size(), 2);

    // A scan every other pass for as long as the console runs: only the newest are kept.
    feeds[1]->setLatestFrame(pattern());
    manager->setPrimaryID(idOf("A"));
    feeds[0]->setLatestFrame(pattern());
    step(2 * (IntelEngine::scannedKept + 10));
    const QStringList kept = manager->intel()->scannedSources();
    EXPECT_EQ(kept.size(), IntelEngine::scannedKept);
    EXPECT_EQ(kept.count("NET-01"), IntelEngine::scannedKept) << "the oldest went first";
}

TEST_F(Loop, AnalystIsAskedEveryEighthPassNearEventsElseEveryFortyFifth)
{
    liveWall({"A"})[0]->setLatestFrame(pattern());
    manager->analyst()->setStandIn(true, false);
    QList<int> asked;
    for (int i = 1; i <= 135; ++i) {
        const qint64 before = manager->lastAnalysisMs();
        step();
        if (manager->lastAnalysisMs() != before)
            asked << i;
    }
    // The controller was made 1 s before pass 1, so pass 90 is the first
    // outside the 90 s window; it falls within 7 s of pass 88 and is dropped.
    EXPECT_EQ(asked, QList<int>({8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 135}));
    ASSERT_TRUE(waitUntil([&] { return manager->analyst()->handedRequests().size() == 12; }));
    for (const CloudAnalyst::Request &r : manager->analyst()->handedRequests()) {
        EXPECT_EQ(r.trigger, "LIVE WATCH");
        EXPECT_EQ(r.source, "NET-01");
    }
}

// What a run of passes says and does is the same whatever the system's
// time is set to in the middle of it: a noisy start, then quiet, with a
// scene in view and the analyst reading.
TEST_F(Loop, AStepOfTheWallClockChangesNothingARunSaysOrDoes)
{
    const auto run = [&](double jump) {
        make();
        manager->setArmed(false);
        manager->ops()->manager = manager.get();
        manager->analyst()->setStandIn(true, false);
        CameraFeed *a = liveWall({"A"})[0];
        a->setLatestFrame(pattern());
        IntelEngine::Results seen;
        SceneLabel label;
        label.name = "PORCH";
        seen.labels = {label};
        manager->intel()->publish(seen);
        QSignalSpy tones(SoundKit::shared.data(), &SoundKit::played);
        QStringList said;
        QUuid lastLine, lastNote;
        qint64 lastRead = 0;
        for (int pass = 1; pass <= 400; ++pass) {
            loud(a, pass <= 40 ? -5 : -60);
            step(1, [&] {
                if (pass == 25)
                    clock.step(jump);
            });
            const QString at = QStringLiteral("%1: ").arg(pass);
            for (const LogEntry &e : manager->log()) {
                if (e.id == lastLine)
                    break;
                said << at + e.text;
            }
            for (const ActivityEntry &e : manager->activity()) {
                if (e.id == lastNote)
                    break;
                said << at + e.text;
            }
            lastLine = manager->log().isEmpty() ? QUuid() : manager->log().first().id;
            lastNote = manager->activity().isEmpty() ? QUuid() : manager->activity().first().id;
            if (manager->lastAnalysisMs() != lastRead)
                said << at + "read";
            lastRead = manager->lastAnalysisMs();
            for (; !tones.isEmpty(); tones.removeFirst())
                said << at + "tone";
        }
        return said;
    };
    const QStringList unstepped = run(0);
    ASSERT_GT(unstepped.filter("LOUD NOISE").size(), 3);
    ASSERT_GT(unstepped.filter(": read").size(), 10);
    ASSERT_EQ(unstepped.filter("All quiet — no movement or notable sound for 5 minutes.").size(), 1);
    ASSERT_GT(unstepped.filter("On the A: scene reads as: porch.").size(), 1);
    for (const double jump : {-600.0, 600.0, 3600.0})
        EXPECT_EQ(run(jump), unstepped) << "the wall clock set " << jump << " s";
}

TEST_F(Loop, SceneNoteEveryFifteenthPassSpacedByLabel)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setCustomName(QString("Porch"));
    IntelEngine::Results seen;
    seen.humanPresent = true;
    seen.humanCount = 1;
    SceneLabel outdoor;
    outdoor.name = "OUTDOOR";
    SceneLabel plant;
    plant.name = "PLANT";
    seen.labels = {outdoor, plant};
    SceneMark close;
    close.kind = SceneMark::Kind::human;
    close.rect = QRectF(0, 0, 0.8, 0.6);
    SceneMark chair;
    chair.label = "Chair";
    SceneMark chair2 = chair;
    seen.marks = {close, chair, chair2};
    seen.animals = {"Dog"};
    manager->intel()->publish(seen);

    step(14);
    EXPECT_EQ(countActivity("On the"), 0);
    step();
    ASSERT_EQ(countActivity("On the"), 1);
    EXPECT_EQ(manager->activity().first().text,
              "On the Porch: one person in frame, very close to the camera · animal in view: dog · "
              "scene reads as: outdoor, plant · objects marked: chair.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::info);
    step(105); // pass 120, 105 s later: same top label needs more than 120 s
    EXPECT_EQ(countActivity("On the"), 1);
    step(15); // exactly 120 s
    EXPECT_EQ(countActivity("On the"), 1);
    // An animal the vision cannot name yet is still an animal in view.
    seen.animals = {};
    seen.animalsInView = {"ANIMAL"};
    manager->intel()->publish(seen);
    step(15);
    ASSERT_EQ(countActivity("On the"), 2);
    EXPECT_TRUE(manager->activity().first().text.contains(" · animal in view: an animal · "));
}

TEST_F(Loop, MonitorRunsOnePassPerSecondAndRestartReplacesIt)
{
    manager->startMonitor();
    EXPECT_EQ(manager->tickCount(), 0);
    delay.advance(1.0);
    delay.advance(1.0);
    delay.advance(1.0);
    EXPECT_EQ(manager->tickCount(), 3);

    manager->startMonitor();
    // The old loop runs its last pass when its sleep ends; only one loop goes on.
    delay.advance(1.0);
    EXPECT_EQ(manager->tickCount(), 5);
    delay.advance(1.0);
    EXPECT_EQ(manager->tickCount(), 6);
}

TEST_F(Loop, NightNarrationOfAWiredFeedIsAnOkLineFromThatFeed)
{
    CameraFeed *a = liveWall({"A"})[0];
    manager->wireFeed(a);
    a->setNightMode(CameraFeed::NightMode::autoMode);
    set(a, 0.01, 0);
    ASSERT_EQ(countActivity("Night vision activated on the A."), 1);
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::ok);
    EXPECT_EQ(manager->activity().first().source, std::optional<QString>("NET-01"));
}

TEST_F(Loop, MotionAndSoundOfferTheFrameThenReport)
{
    manager->setArmed(true);
    manager->analyst()->setStandIn(true, false);
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    set(a, 0.5, 0.3);
    loud(a, -9.5);
    step();
    // The sound's frame is the one just saved: the change gate refuses it.
    ASSERT_EQ(manager->snapshots().size(), 1);
    QStringList lines;
    for (const LogEntry &e : manager->log())
        lines.prepend(e.text);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "SAVED NET-01 [MOTION Δ30%] → kestrel-net-01-20260314-120001-motion-δ30.jpg");
    EXPECT_EQ(lines[1], "MOTION DETECTED NET-01 Δ30%");
    EXPECT_EQ(lines[2], "FRAME SKIPPED NET-01 — NOTHING CHANGED SINCE THE LAST ONE");
    EXPECT_EQ(lines[3], "AUDIO SPIKE NET-01 -9 dBFS");

    const ActivityEntry &sound = manager->activity()[0];
    const ActivityEntry &motion = manager->activity()[1];
    EXPECT_EQ(motion.text, "Movement started on the A. Snapshot saved — tap to view.");
    EXPECT_EQ(motion.snapshotID, manager->snapshots()[0].id);
    EXPECT_EQ(sound.text, "Loud sound near the A.");
    EXPECT_EQ(sound.snapshotID, std::nullopt);

    // Each saved frame asked the analyst for a read; spacing let the first through.
    ASSERT_TRUE(waitUntil([&] { return manager->analyst()->handedRequests().size() == 1; }));
    EXPECT_EQ(manager->analyst()->handedRequests()[0].trigger, "MOTION Δ30%");
}

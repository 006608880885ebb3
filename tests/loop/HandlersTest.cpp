/*
 * Calls the manager's handlers for people, animals, mission verdicts, arming and motion, then
 * checks the activity lines, log lines, snapshots, notifications and tones they leave behind. Both
 * the activity and the log are read newest first, so first() is the entry just written. Results
 * that involve a saved frame arrive after the handler has returned and are awaited with waitUntil,
 * while plain log lines are checked at once. The tests share one fixture, whose tone spy has to be
 * attached before tones can be counted.
 */
#include "loop/LoopEnv.h"
#include "ops/Notifier.h"
#include "ops/ClipRecorder.h"
#include "ops/OpsEngine.h"

namespace {
// Adds a booted notifier, an enabled siren and a tone counter to the loop environment. sirenSpy
// stays null until watchSiren() runs, so a test must call that before sirens().
class Handlers : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        // A fatal assertion here ends SetUp and keeps the test body from running, so the
        // dereferences below and in the tests never meet a null singleton.
        ASSERT_TRUE(Notifier::shared);
        Notifier::shared->boot();
        ASSERT_TRUE(SoundKit::shared);
        manager->setSirenOn(true);
    }
    // Counts every played signal since the last watchSiren(), whatever its tone, so a notification
    // chime would be counted as well.
    int sirens() const { return int(sirenSpy->size()); }
    // Binds to the SoundKit that is shared at the moment of the call. Calling it again replaces
    // the spy and restarts the count at zero.
    void watchSiren() { sirenSpy = std::make_unique<QSignalSpy>(SoundKit::shared.data(), &SoundKit::played); }
    std::unique_ptr<QSignalSpy> sirenSpy;
};
} // namespace

TEST_F(Handlers, PersonOnAnyFeedIsNarratedWithTheSavedFrame)
{
    auto feeds = liveWall({"A", "B"});
    // Only B gets a frame while A is the primary, so a saved snapshot proves that the reporting
    // feed was used and not the primary.
    feeds[1]->setLatestFrame(pattern());
    manager->setPrimaryID(idOf("A"));
    watchSiren();

    manager->onPresenceDetected("NET-02");
    // Must be a fatal check: first() on a list that is still empty would be invalid.
    ASSERT_TRUE(waitUntil([&] { return !manager->activity().isEmpty(); }));
    ASSERT_EQ(manager->snapshots().size(), 1);
    const ActivityEntry &line = manager->activity().first();
    EXPECT_EQ(line.text, "A person entered the frame on the B. Snapshot saved — click to view.");
    EXPECT_EQ(line.level, LogEntry::Level::alert);
    EXPECT_EQ(line.source, std::optional<QString>("NET-02"));
    EXPECT_EQ(line.snapshotID, manager->snapshots().first().id);
    EXPECT_EQ(sirens(), 1);

    // Within the PERSON cooldown: narrated again, without the remark.
    manager->onPresenceDetected("NET-02");
    ASSERT_TRUE(waitUntil([&] { return manager->activity().size() == 2; }));
    EXPECT_EQ(manager->activity().first().text, "A person entered the frame on the B.");
    EXPECT_EQ(manager->activity().first().snapshotID, std::nullopt);

    // An unknown code falls back to the primary feed (no frame there: no save).
    manager->onPresenceDetected("CAM-09");
    ASSERT_TRUE(waitUntil([&] { return manager->activity().size() == 3; }));
    EXPECT_EQ(manager->activity().first().text, "A person entered the frame on the A.");
}

TEST_F(Handlers, ReportsWithoutFeedsDoNothingButTheClearLine)
{
    manager->onPresenceDetected("CAM-01");
    manager->onFaunaDetected("CAM-01", {"Dog"});
    // Lets queued work run first, so the empty activity list means nothing was produced rather
    // than that it was read too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->activity().isEmpty());

    // With no feed to take a name from, the line says "the camera", yet its source still carries
    // the reported code.
    manager->onPresenceCleared("CAM-01");
    ASSERT_EQ(manager->activity().size(), 1);
    EXPECT_EQ(manager->activity().first().text, "No one is visible anymore on the camera.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::ok);
    EXPECT_EQ(manager->activity().first().source, std::optional<QString>("CAM-01"));
}

TEST_F(Handlers, AnimalsAreOnlyLoggedUnlessTheMissionTracksThem)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    MissionSpec door = MissionSpec::fallback();
    door.directive = "Watch the front door.";
    useMission(door);
    // The log entry is written before the handler returns, with the labels in upper case, so no
    // wait is needed.
    manager->onFaunaDetected("NET-01", {"Dog", "Cat"});
    EXPECT_EQ(manager->log().first().text, "ANIMAL SEEN: DOG, CAT [NET-01]");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::info);
    EXPECT_TRUE(manager->activity().isEmpty());

    MissionSpec pets = MissionSpec::fallback();
    pets.directive = "Watch the dog.";
    useMission(pets);
    // The report is identical to the earlier one; only the directive differs, so the narration and
    // the snapshot come from the mission mentioning the dog.
    manager->onFaunaDetected("NET-01", {"Dog", "Cat"});
    ASSERT_TRUE(waitUntil([&] { return !manager->activity().isEmpty(); }));
    EXPECT_EQ(manager->activity().first().text, "Animal spotted on the A: dog, cat. Snapshot saved — click to view.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::warn);
    // The trigger keeps the labels as reported and joins them with a plus sign, while the activity
    // line shows the same pair as "dog, cat".
    EXPECT_EQ(manager->snapshots().first().trigger, "ANIMAL Dog+Cat");
}

TEST_F(Handlers, AnAnimalNamedAfterItWasAnnouncedIsToldWithoutASecondCapture)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    MissionSpec pets = MissionSpec::fallback();
    pets.directive = "Watch the dog.";
    useMission(pets);
    manager->onFaunaDetected("NET-01", {"ANIMAL"});
    ASSERT_TRUE(waitUntil([&] { return !manager->activity().isEmpty(); }));
    a->setLatestFrame(pattern(30)); // a changed frame the capture gate would take
    manager->onFaunaNamed("NET-01", {"CAT"});
    ASSERT_TRUE(waitUntil([&] { return manager->activity().size() == 2; }));
    // Gives a second capture, had one been queued, the chance to show up before the snapshot count
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->activity().first().text, "Animal spotted on the A: cat.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::warn);
    EXPECT_EQ(manager->activity().first().snapshotID, std::nullopt);
    ASSERT_EQ(manager->snapshots().size(), 1);
    // The word appears twice because the prefix "ANIMAL " is followed by the reported label, which
    // was itself "ANIMAL".
    EXPECT_EQ(manager->snapshots().first().trigger, "ANIMAL ANIMAL");

    MissionSpec door = MissionSpec::fallback();
    door.directive = "Watch the front door.";
    useMission(door);
    manager->onFaunaNamed("NET-01", {"Cat"});
    EXPECT_EQ(manager->log().first().text, "ANIMAL SEEN: CAT [NET-01]");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::info);
    // Still the two earlier lines: under a mission that does not track animals, a late name
    // reaches the log only.
    EXPECT_EQ(manager->activity().size(), 2);
}

TEST_F(Handlers, MissionResultMatrix)
{
    // One verdict and its expected effects: the fields from matched to priority are fed in, and
    // those from snapshot on are what must come out.
    struct Row
    {
        const char *name;
        bool matched;
        bool capture;
        bool armed;
        bool alert;
        bool counts;
        int delta;
        int priority;
        bool snapshot;
        const char *countLine; // nullptr: none
        bool notified;
        int sirens;
    };
    // A snapshot needs a match, the capture option and the armed switch together. A count line
    // needs a match, counting turned on and a delta above zero. A notification needs a match with
    // alerting on, and the siren joins it between priorities 5 and 6: 5 only notifies, 6 does
    // both. The first row has everything on at priority 9 and still yields nothing, because it is
    // no match.
    const Row rows[] = {
        {"no match", false, true, true, true, true, 1, 9, false, nullptr, false, 0},
        {"capture while armed", true, true, true, false, false, 1, 3, true, nullptr, false, 0},
        {"capture while disarmed", true, true, false, true, true, 1, 5, false, "That's 1 visitors today.", true, 0},
        {"no capture asked", true, false, true, false, true, 2, 3, false, "That's 2 visitors today.", false, 0},
        {"count of zero", true, false, true, false, true, 0, 3, false, nullptr, false, 0},
        {"not counting", true, false, true, false, false, 1, 3, false, nullptr, false, 0},
        {"alert at 5", true, false, true, true, false, 0, 5, false, nullptr, true, 0},
        {"alert at 6", true, false, true, true, false, 0, 6, false, nullptr, true, 1},
    };
    for (const Row &r : rows) {
        // Each row starts from a rebuilt environment, so a delta of 2 reads "That's 2" and not a
        // running total. SetUp ran only once, hence the boot and siren calls are repeated here.
        make();
        Notifier::shared->boot();
        manager->setSirenOn(true);
        CameraFeed *a = liveWall({"A"})[0];
        a->setLatestFrame(pattern());
        manager->setArmed(r.armed);
        MissionSpec spec = MissionSpec::fallback();
        spec.id = "m1";
        spec.name = "Door Watch";
        spec.captureOnMatch = r.capture;
        spec.alertOnMatch = r.alert;
        spec.readout = r.counts ? MissionSpec::Readout::count : MissionSpec::Readout::none;
        spec.countLabel = QString("Visitors");
        useMission(spec);
        // A tone that played a second ago keeps the notification's chime (4 s
        // gap) out of the count; the siren has no gap of its own at the tone level.
        SoundKit::shared->play(Tone::alert);
        clock.advance(1.0);
        // Attached after the priming tone, which therefore does not count towards the row's
        // sirens.
        watchSiren();
        // Notifications are compared by difference, so anything already on the bus does not
        // matter.
        const size_t shownBefore = bus.shown.size();

        manager->onMissionResult(r.matched, "", r.delta, r.priority, "NET-01");
        // A verdict that is no match leaves no event; a match leaves one
        // with the saved frame's id.
        const QList<MissionEvent> &events = manager->mission()->events();
        if (r.matched) {
            // A failure here leaves the whole test, so later rows are not run; the row name in the
            // message tells which one stopped it.
            ASSERT_TRUE(waitUntil([&] { return events.size() == 1; })) << r.name;
            EXPECT_EQ(events.first().snapshotID.has_value(), r.snapshot) << r.name;
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(events.isEmpty()) << r.name;
        }
        EXPECT_EQ(manager->snapshots().size(), r.snapshot ? 1 : 0) << r.name;
        if (r.snapshot) {
            EXPECT_EQ(manager->snapshots().first().trigger, "MISSION DOOR WATCH") << "empty subject: the name";
        }
        EXPECT_EQ(countActivity("That's"), r.countLine ? 1 : 0) << r.name;
        if (r.countLine) {
            EXPECT_EQ(manager->activity().first().text, r.countLine) << r.name;
        }
        EXPECT_EQ(bus.shown.size() - shownBefore, r.notified ? 1u : 0u) << r.name;
        if (r.notified) {
            EXPECT_EQ(bus.shown.back().title, "Door Watch");
            // The subject passed in was empty, so the body falls back to the mission name and
            // equals the title.
            EXPECT_EQ(bus.shown.back().body, "Door Watch");
        }
        EXPECT_EQ(sirens(), r.sirens) << r.name;
    }
}

TEST_F(Handlers, ArmSwitchAndManualCapture)
{
    manager->captureManual();
    EXPECT_EQ(manager->log().first().text, "NOTHING TO SAVE — NO CAMERAS");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::alert);

    // The manager starts armed, so the first toggle switches auto-save off.
    manager->toggleArmed();
    EXPECT_FALSE(manager->armed());
    EXPECT_EQ(manager->log().first().text, "AUTO-SAVE OFF");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::warn);
    EXPECT_EQ(manager->activity().first().text, "Auto-save on standby — automatic evidence capture is paused.");
    EXPECT_TRUE(DeviceManager::hinglish(manager->activity().first().text).startsWith("Auto-save standby पर"))
        << "the Hindi table follows the English line";

    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    manager->captureManual();
    ASSERT_TRUE(waitUntil([&] { return manager->snapshots().size() == 1; })) << "saves while disarmed";
    EXPECT_EQ(manager->snapshots().first().trigger, "MANUAL");

    manager->toggleArmed();
    EXPECT_EQ(manager->log().first().text, "AUTO-SAVE ON");
    EXPECT_EQ(manager->activity().first().text,
              "Auto-save armed — I'll save evidence automatically when something happens.");
    EXPECT_TRUE(DeviceManager::hinglish(manager->activity().first().text).contains("अपने आप"));
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::ok);
}

TEST_F(Handlers, MotionStartSoundsTheSirenAndClipsOnlyThePrimary)
{
    auto feeds = liveWall({"A", "B"});
    for (CameraFeed *f : feeds)
        f->setLatestFrame(pattern());
    manager->setPrimaryID(idOf("A"));
    // With automatic clips on, the absence of a recording for B can only be due to B not being the
    // primary.
    manager->ops()->setAutoClips(true);
    watchSiren();

    set(feeds[1], 0.5, 0.3);
    step();
    ASSERT_EQ(countLog("MOTION DETECTED NET-02"), 1);
    EXPECT_EQ(sirens(), 1);
    // The spy keeps one argument list per emission; the first argument of the first one is the
    // tone.
    EXPECT_EQ(sirenSpy->first().first().value<Tone>(), Tone::alert);
    EXPECT_FALSE(manager->recording()) << "motion on a feed that is not the primary records nothing";
    EXPECT_FALSE(manager->recorder()->isRecording());

    clock.advance(9);
    set(feeds[0], 0.5, 0.3);
    step();
    ASSERT_EQ(countLog("MOTION DETECTED NET-01"), 1);
    // The total runs on from B's motion: one tone then, one more now.
    EXPECT_EQ(sirens(), 2);
    EXPECT_TRUE(manager->recording());
    EXPECT_EQ(manager->recorder()->feed(), feeds[0]);

    // Stopped and listed before the test ends (the listing runs on the pool);
    // a clip stopped before its first frame would rightly be no clip at all.
    ASSERT_GT(manager->recorder()->pumpNow(2), 0);
    manager->toggleRecording();
    // Both conditions are needed, since recording can end before the clip is listed.
    EXPECT_TRUE(waitUntil([&] { return !manager->recording() && manager->clips().size() == 1; }, 20000));
}

/*
 * Drives the one-second `tick(presence, people, dB)` by hand and checks what the engine then does
 * to its controller: log lines, the activity feed, arming, the siren, recording and speech. Tests
 * move `clock` between ticks, so a thirty-second stay takes no real time, while speech and
 * snapshots finish asynchronously and are waited for. `make()` builds a new controller on the same
 * stored defaults, which gives an empty log but keeps settings. The engine reaches the controller
 * through a plain pointer, so `wire()` has to follow each `make()` before a rule can post.
 */
#include "loop/LoopEnv.h"
#include "ops/OpsEngine.h"

// The per-second rules, panic and the digest, under a controller.
class OpsRules : public LoopEnv
{
protected:
    // Looked up on each call, because `make()` replaces the manager and a kept engine pointer
    // would outlive its owner.
    OpsEngine *ops() { return manager->ops(); }
    void wire() { ops()->manager = manager.get(); }
    // The day is fixed, so a later call with a smaller hour moves the clock backwards. The
    // schedule rows and the digest's 08:00 lines do this.
    void at(int hour, int minute) { clock.set(QDateTime(QDate(2026, 3, 14), QTime(hour, minute))); }
    // Keeps the log's own order, newest first, so index 0 is the line posted last.
    QStringList logTexts() const
    {
        QStringList out;
        for (const LogEntry &e : manager->log())
            out << e.text;
        return out;
    }
    // Matches by prefix, because the rest of a line may carry a level or an hour. Each match adds
    // 1, as `true` converts to 1.
    int logged(const QString &prefix) const
    {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text.startsWith(prefix);
        return n;
    }
};

TEST_F(OpsRules, SettingsStartAndPersist)
{
    OpsEngine *o = ops();
    EXPECT_TRUE(o->loiterEnabled());
    EXPECT_TRUE(o->noiseEnabled());
    EXPECT_FALSE(o->voiceAlerts());
    EXPECT_FALSE(o->autoClips());
    EXPECT_FALSE(o->scheduleEnabled());
    EXPECT_FALSE(o->ocrEnabled());
    EXPECT_EQ(o->timelapseSeconds(), 20.0);
    EXPECT_EQ(o->loiterSeconds(), 30);
    EXPECT_EQ(o->noiseThresholdDB(), -16.0);
    EXPECT_EQ(o->armStart(), 22);
    EXPECT_EQ(o->armEnd(), 7);
    EXPECT_FALSE(defaults->contains("loiterEnabled")) << "nothing is written at start-up";

    o->setLoiterEnabled(false);
    o->setNoiseEnabled(false);
    o->setScheduleEnabled(true);
    o->setOcrEnabled(true);
    o->setTimelapseSeconds(45);
    // The second controller can know these values only from the stored defaults, so this shows
    // that the setters wrote them.
    make();
    EXPECT_FALSE(ops()->loiterEnabled());
    EXPECT_FALSE(ops()->noiseEnabled());
    EXPECT_TRUE(ops()->scheduleEnabled());
    EXPECT_TRUE(ops()->ocrEnabled());
    EXPECT_EQ(ops()->timelapseSeconds(), 45.0);

    // Values of the wrong type fall back.
    defaults->set("loiterEnabled", "yes");
    defaults->set("noiseEnabled", 3.5);
    defaults->set("timelapseSeconds", "long");
    make();
    // The values saved earlier were false, false and 45. Reading true, true and 20 shows that the
    // start values come back, not the last good ones.
    EXPECT_TRUE(ops()->loiterEnabled());
    EXPECT_TRUE(ops()->noiseEnabled());
    EXPECT_EQ(ops()->timelapseSeconds(), 20.0);
}

TEST_F(OpsRules, OccupancyAndLoitering)
{
    wire();
    ops()->tick(true, 3, -60);
    ops()->tick(true, 1, -60);
    EXPECT_EQ(ops()->currentPeople(), 1);
    EXPECT_EQ(ops()->peakPeople(), 3) << "the peak never falls";

    // Presence on every tick from t = 0: the alert at 30 s, once.
    make();
    wire();
    // The clock moves after the tick, so pass t runs exactly t seconds after the first presence.
    // The passes from 31 to 40 show that a continuing stay is not announced again.
    for (int t = 0; t <= 40; ++t) {
        ops()->tick(true, 1, -60);
        EXPECT_EQ(logged("LOITERING"), t >= 30 ? 1 : 0) << "t = " << t;
        clock.advance(1);
    }
    EXPECT_EQ(manager->log().first().text, "LOITERING — a person has stayed > 30s");
    EXPECT_EQ(manager->activity().first().text, "Heads up — someone's been lingering in frame for a while.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::warn);

    // One tick without presence starts a new episode with its own alert.
    ops()->tick(false, 0, -60);
    // The absence was ticked at 41 s and the new stay begins at that same moment, so its thirty
    // seconds are complete on the last pass, at 71 s.
    for (int t = 0; t <= 30; ++t, clock.advance(1))
        ops()->tick(true, 1, -60);
    EXPECT_EQ(logged("LOITERING"), 2);
}

// Re-enabling the rule used to measure from a presence seen before it was
// turned off, and alerted on someone who had only just arrived.
TEST_F(OpsRules, ReEnabledLoiteringStartsAFreshEpisode)
{
    wire();
    ops()->tick(true, 1, -60);
    clock.advance(5);
    ops()->setLoiterEnabled(false);
    ops()->tick(false, 0, -60); // they leave while the rule is off
    clock.advance(120);
    ops()->setLoiterEnabled(true);
    // The clock stands at 125 s here. Measured from the presence at 0 s, the stay would already
    // exceed 30 s and alert at once; measured from this arrival, it is due at 155 s.
    ops()->tick(true, 1, -60); // someone arrives
    clock.advance(1);
    ops()->tick(true, 1, -60);
    EXPECT_EQ(logged("LOITERING"), 0);
    clock.advance(29);
    ops()->tick(true, 1, -60);
    EXPECT_EQ(logged("LOITERING"), 1) << "30 s after they arrived";
}

TEST_F(OpsRules, LoudNoiseAboveThresholdSpacedAndNotOverOurOwnVoice)
{
    wire();
    struct Row
    {
        double advance;
        double dB;
        int alerts;
    };
    // Each advance counts from the row before, so after the first alert at 0 s the ticks fall at
    // 3, 6.0 and 6.1 s. The spacing must be exceeded, not just reached, before a second alert is
    // posted.
    const Row rows[] = {
        {0, -16.0, 0}, // exactly the threshold: not loud
        {0, -15.9, 1}, {3, -10, 1}, {3, -10, 1}, // 6.0 s after: still spaced
        {0.1, -12.7, 2},
    };
    for (const Row &r : rows) {
        clock.advance(r.advance);
        ops()->tick(false, 0, r.dB);
        EXPECT_EQ(logged("LOUD NOISE"), r.alerts) << r.dB;
    }
    // The level was -12.7: the fraction is dropped towards zero, not rounded to -13.
    EXPECT_EQ(manager->log().first().text, "LOUD NOISE — -12 dBFS spike");
    EXPECT_EQ(manager->activity().first().text, "Loud noise just spiked on the mic.");

    // While the console speaks (and 1.5 s after), a loud level is its own voice.
    make();
    wire();
    ops()->speakNow("Panic activated.");
    // Playback does not begin within `speakNow`, so the loud tick has to wait until the tracker
    // reports it.
    ASSERT_TRUE(waitUntil([&] { return ops()->speechTracker().playing; }, 20000));
    ops()->tick(false, 0, -5);
    EXPECT_EQ(logged("LOUD NOISE"), 0);
    // Advancing `delay` is what brings playback to its end. Small steps stop the loop close to
    // that end, so the 1.4 s and 1.6 s checks that follow fall on either side of the 1.5 s tail.
    while (ops()->speechTracker().playing)
        delay.advance(0.1);
    delay.advance(1.4);
    ops()->tick(false, 0, -5);
    EXPECT_EQ(logged("LOUD NOISE"), 0) << "1.4 s after the end";
    delay.advance(0.2);
    ops()->tick(false, 0, -5);
    EXPECT_EQ(logged("LOUD NOISE"), 1) << "the ignored levels did not start the spacing";
}

TEST_F(OpsRules, ScheduleWindow)
{
    wire();
    ops()->setScheduleEnabled(true);
    struct Row
    {
        int start, end, hour, minute;
        bool armed;
    };
    // The start hour is inside the window and the end hour is outside. A start later than the end
    // wraps past midnight: 22 → 7 holds at 23:10, 0:00 and 6:59 but not at 7:00 or 21:59. Equal
    // hours give an empty window, not a full day.
    const Row rows[] = {
        {22, 7, 23, 10, true}, {22, 7, 6, 59, true}, {22, 7, 7, 0, false}, {22, 7, 0, 0, true},
        {22, 7, 21, 59, false}, {9, 17, 9, 0, true}, {9, 17, 17, 0, false}, {9, 17, 8, 59, false},
        {12, 12, 12, 0, false}, {12, 12, 3, 0, false},
    };
    for (const Row &r : rows) {
        ops()->setArmWindow(r.start, r.end);
        at(r.hour, r.minute);
        // Begins from the opposite state, so the tick has to change it and post. Starting in the
        // expected state would pass without the schedule doing anything.
        manager->setArmed(!r.armed);
        const int before = logged("SCHEDULE");
        ops()->tick(false, 0, -60);
        EXPECT_EQ(manager->armed(), r.armed) << r.start << "→" << r.end << " at " << r.hour << ":" << r.minute;
        // The line names the hour only, padded to two digits, so the tick at 23:10 reads "23:00".
        EXPECT_EQ(manager->log().first().text,
                  QString("SCHEDULE — auto-%1 at %2:00").arg(r.armed ? "ARMED" : "DISARMED").arg(r.hour, 2, 10, QChar('0')));
        ops()->tick(false, 0, -60);
        EXPECT_EQ(logged("SCHEDULE"), before + 1) << "posted only when `armed` changes";
    }
}

// The schedule used to disarm at the next tick after panic, while the
// narration said frames were being saved.
TEST_F(OpsRules, PanicHoldsArmingUntilTheOperatorDisarms)
{
    wire();
    ops()->setScheduleEnabled(true);
    at(12, 0); // outside 22 → 7
    ops()->tick(false, 0, -60);
    ASSERT_FALSE(manager->armed());
    ops()->panic();
    ASSERT_TRUE(manager->armed());
    // Without the latch a single tick would be enough to disarm here, as the tick before the panic
    // did.
    for (int i = 0; i < 5; ++i) {
        clock.advance(1);
        ops()->tick(false, 0, -60);
    }
    EXPECT_TRUE(manager->armed()) << "panic holds";
    EXPECT_TRUE(ops()->panicLatched());

    // Disarming by hand is what clears the latch. Arming again does not bring it back, so the next
    // tick outside the window disarms.
    manager->setArmed(false); // the operator
    EXPECT_FALSE(ops()->panicLatched());
    manager->setArmed(true);
    ops()->tick(false, 0, -60);
    EXPECT_FALSE(manager->armed()) << "the schedule rules again";
}

TEST_F(OpsRules, PanicSwitchesEverythingOnInOrder)
{
    ops()->panic();
    EXPECT_TRUE(manager->log().isEmpty()) << "no controller wired: nothing";

    wire();
    ops()->setVoiceAlerts(true);
    ops()->panic();
    EXPECT_TRUE(manager->sirenOn());
    EXPECT_TRUE(manager->armed());
    const QStringList texts = logTexts();
    // Fatal on purpose, since the next lines index the first two entries.
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0], "⚠ PANIC — SIREN + RECORDING + SAVING FRAMES ON EVERY CAMERA");
    EXPECT_EQ(texts[1], "NOTHING TO SAVE — NO CAMERAS") << "the frame is asked for before the panic line";
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::alert);
    EXPECT_EQ(manager->activity().first().text, "Panic activated — alarm on, recording, and frames are being saved.");
    EXPECT_TRUE(ops()->queuedSpeech().contains("Panic activated."));

    // With a camera: a recording starts, and a second panic leaves it running.
    make();
    wire();
    CameraFeed *a = liveWall({"A"})[0];
    // The feed needs a picture to hand over, otherwise panic would have no frame to save.
    a->setLatestFrame(pattern());
    manager->setPrimaryID(idOf("A"));
    ops()->panic();
    // The frame is saved asynchronously, so the snapshot is awaited. The second panic adds another
    // one even though the recording is already running.
    ASSERT_TRUE(waitUntil([&] { return manager->snapshots().size() == 1; }));
    EXPECT_TRUE(manager->recording());
    ops()->panic();
    EXPECT_TRUE(manager->recording()) << "not toggled off";
    ASSERT_TRUE(waitUntil([&] { return manager->snapshots().size() == 2; }));
    // Stopped and listed before the test ends: the listing runs on the pool.
    manager->toggleRecording();
    EXPECT_TRUE(waitUntil([&] { return !manager->recording() && manager->clips().size() == 1; }, 20000));
}

TEST_F(OpsRules, DigestLine)
{
    // An engine with no controller answers just as one with an empty log does.
    EXPECT_EQ(ops()->digestLine(), "DIGEST — no events yet.");
    wire();
    EXPECT_EQ(ops()->digestLine(), "DIGEST — no events yet.");
    at(9, 10);
    manager->post("GATE OPEN", LogEntry::Level::alert);
    at(9, 40);
    manager->post("CAMERA SLOW", LogEntry::Level::warn);
    at(14, 5);
    manager->post("NOTE", LogEntry::Level::info);
    ops()->tick(false, 2, -60);
    // 09:00 leads with two lines against one at 14:00. The tick posts nothing and only raises the
    // occupancy peak.
    EXPECT_EQ(ops()->digestLine(), "DIGEST — 3 events · 1 alerts · 1 warnings · busiest 09:00 · occupancy peak 2");

    // Ties name the earliest hour.
    manager->post("NOTE 2", LogEntry::Level::info);
    EXPECT_TRUE(ops()->digestLine().contains("busiest 09:00")) << "09 and 14 tie at two lines";
    // Now 8, 9 and 14 hold two lines each. The hour decides the tie, not the order of posting, as
    // the 8 o'clock lines came last.
    at(8, 0);
    manager->post("EARLY", LogEntry::Level::info);
    manager->post("EARLY 2", LogEntry::Level::info);
    EXPECT_TRUE(ops()->digestLine().contains("busiest 08:00"));

    ops()->setVoiceAlerts(true);
    ops()->runDigest();
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::ok);
    // The six are the three first lines, "NOTE 2" and the two early ones. The text is built before
    // the digest's own line is posted.
    EXPECT_TRUE(manager->log().first().text.startsWith("DIGEST — 6 events"));
    EXPECT_EQ(ops()->queuedSpeech().last(), "Here's the digest. 1 alerts logged.");
    EXPECT_TRUE(ops()->digestLine().startsWith("DIGEST — 7 events")) << "the digest line counts itself next time";
    clock.advance(60);
    ops()->runDigest();
    EXPECT_EQ(ops()->queuedSpeech().size(), 1) << "said once within 180 s";
}

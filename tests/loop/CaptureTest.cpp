/*
 * Checks how a picture becomes evidence: the checks that may refuse it, the files and log lines it
 * leaves, and what happens when a write or the sealing key fails. Automatic captures pass the
 * cooldown, quality and change checks, which forced ones skip in part, while capture() goes
 * straight to saving. Saving finishes later, so tests await the result before reading files or
 * lists. Tests that turn sealing on call make() after preparing the key's place, since the key is
 * read at first use, and afterwards turn sealing off and drop the controller before giving the
 * vault an empty platform.
 */
#include "loop/LoopEnv.h"
#include "feeds/FrameMeasure.h"
#include "ops/Vault.h"
#include "vault/FileSizeLimit.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QThreadPool>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A file where the config folder belongs, for as long as it lives: no
// evidence key can be read or made meanwhile.
class NoConfigFolder
{
public:
    // Puts an empty file at the folder's own path. It stays there after blocker is closed, and
    // every path below it then fails to open.
    explicit NoConfigFolder(const QString &dir) : dir(dir)
    {
        QDir(dir).removeRecursively();
        QFile blocker(dir);
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ~NoConfigFolder()
    {
        // The file has to go first, as a folder cannot be made where it stands. What the folder
        // held before is not brought back, so the next key is a new one.
        QFile::remove(dir);
        QDir().mkpath(dir);
    }
    // A copy would undo the fault a second time when it ended.
    NoConfigFolder(const NoConfigFolder &) = delete;
    NoConfigFolder &operator=(const NoConfigFolder &) = delete;

private:
    QString dir;
};

// Keeps the global thread pool's one worker busy for as long as it lives:
// work handed to the pool meanwhile waits.
class PoolHeld
{
public:
    PoolHeld() : maxThreads(QThreadPool::globalInstance()->maxThreadCount())
    {
        // With one thread allowed, the single waiting task below blocks all other work handed to
        // the pool.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            started.release();
            release.acquire();
        });
        // Returns only once the task has the thread. Without this, work queued by the test might
        // still get in ahead of it.
        started.acquire();
    }
    ~PoolHeld()
    {
        // Lets the task end, so the queued work can run, and then gives back the old thread count.
        release.release();
        QThreadPool::globalInstance()->setMaxThreadCount(maxThreads);
    }
    PoolHeld(const PoolHeld &) = delete;
    PoolHeld &operator=(const PoolHeld &) = delete;

private:
    const int maxThreads;
    QSemaphore started, release;
};

class Capture : public LoopEnv
{
protected:
    // A capture that went to disk (or was refused), with the write finished.
    std::optional<Snapshot> autoCap(CameraFeed *f, const QString &trigger, bool force = false)
    {
        return await(manager->autoCapture(f, trigger, force));
    }
    // Every call gets a frame that differs enough from the one before.
    void freshFrame(CameraFeed *f)
    {
        // Alternates between shifts 40 and 0, starting with 40. A shift of 8 is a mean change of
        // 8, so 40 is far above what the change check needs.
        shift = shift == 0 ? 40 : 0;
        f->setLatestFrame(pattern(shift));
    }
    static double meanChange(const FramePtr &a, const FramePtr &b)
    {
        // The mean absolute difference over the cells of two luma grids, which lets a test prove
        // how far apart its frames are before relying on it.
        const auto ga = CameraFeed::lumaGrid(a), gb = CameraFeed::lumaGrid(b);
        float sum = 0;
        for (size_t i = 0; i < ga.size(); ++i)
            sum += std::fabs(ga[i] - gb[i]);
        return sum / float(ga.size());
    }
    int shift = 0;
};
} // namespace

TEST_F(Capture, CooldownIsPerFeedAndKindOfTrigger)
{
    struct Row
    {
        const char *trigger;
        int cooldown;
    };
    // The kind is matched as a whole word and by case: MOTIONLESS is no MOTION and person is no
    // PERSON, so both get the 60 s that other triggers have.
    const Row rows[] = {
        {"MOTION Δ37%", 300}, {"AUDIO -12dB", 300}, {"ANIMAL DOG", 600}, {"PERSON", 120},
        {"MOTIONLESS", 60},   {"person", 60},       {"MISSION CAT", 60},
    };
    for (const Row &r : rows) {
        // A new controller for each row, so no cooldown carries over from the last one.
        make();
        auto feeds = liveWall({"A", "B"});
        freshFrame(feeds[0]);
        ASSERT_TRUE(autoCap(feeds[0], r.trigger)) << r.trigger;
        // The end is exclusive: at 300 s a MOTION trigger is still refused, at 301 s it passes.
        clock.advance(r.cooldown);
        freshFrame(feeds[0]);
        EXPECT_FALSE(autoCap(feeds[0], r.trigger)) << r.trigger << " at exactly its cooldown";
        freshFrame(feeds[1]);
        EXPECT_TRUE(autoCap(feeds[1], r.trigger)) << r.trigger << " on another feed";
        // The change check has to pass too. In the first row this feed saved shift 40, then gets 0
        // here and 40 at the end, so each saved frame differs from the one before.
        freshFrame(feeds[0]);
        EXPECT_TRUE(autoCap(feeds[0], "SOUND X")) << "another kind on the same feed";
        clock.advance(1);
        freshFrame(feeds[0]);
        EXPECT_TRUE(autoCap(feeds[0], r.trigger)) << r.trigger << " after its cooldown";
    }
    // Being held back by a cooldown leaves no line; only a frame that was judged and refused does.
    EXPECT_EQ(countLog("FRAME SKIPPED"), 0);
}

TEST_F(Capture, DisarmedSavesNothingAndSaysNothing)
{
    CameraFeed *a = liveWall({"A"})[0];
    freshFrame(a);
    manager->setArmed(false);
    EXPECT_FALSE(autoCap(a, "PERSON"));
    EXPECT_TRUE(manager->log().isEmpty());
    EXPECT_TRUE(evidenceFiles().isEmpty());
}

TEST_F(Capture, ChangeGateNeedsAMeanChangeOfEight)
{
    CameraFeed *a = liveWall({"A"})[0];
    const FramePtr base = pattern(0);
    // Shifting by 8 moves every grid cell by 8, exactly the smallest change that passes.
    const FramePtr eight = pattern(8);
    // Just under 8: one sampled pixel of the first cell moves by 8 less.
    auto under = Frame::allocate(Frame::Format::BGRA, 240, 140);
    std::copy(eight->plane(0), eight->plane(0) + eight->stride(0) * 140, under->mutablePlane(0));
    for (int c = 0; c < 3; ++c) {
        // Row 5, pixel 5 of a picture 240 pixels wide with four bytes each. Blue, green and red
        // are lowered alike and the fourth byte is left alone.
        under->mutablePlane(0)[(5 * 240 + 5) * 4 + c] -= 8;
        under->mutablePlane(0)[(5 * 240 + 7) * 4 + c] -= 8;
        under->mutablePlane(0)[(5 * 240 + 3) * 4 + c] -= 1;
    }
    // Both premises are asserted first: if the frames were not on either side of 8, the results
    // below would mean nothing.
    ASSERT_DOUBLE_EQ(meanChange(base, eight), 8.0);
    ASSERT_NEAR(meanChange(base, under), 7.99, 0.001);

    a->setLatestFrame(base);
    ASSERT_TRUE(autoCap(a, "X 1")) << "the first capture of a feed always passes";
    // The X triggers have a 60 s cooldown, so 61 s rules that out and only the picture is judged.
    clock.advance(61);
    a->setLatestFrame(under);
    EXPECT_FALSE(autoCap(a, "X 2"));
    EXPECT_EQ(manager->log().first().text, "FRAME SKIPPED NET-01 — NOTHING CHANGED SINCE THE LAST ONE");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::warn);

    // The refusal restarted the cooldown: one line per period, not per trigger.
    clock.advance(60);
    // 60 s after the refusal the new cooldown still holds, so even a good frame is turned away,
    // and silently.
    a->setLatestFrame(eight);
    EXPECT_FALSE(autoCap(a, "X 3"));
    EXPECT_EQ(countLog("FRAME SKIPPED"), 1);
    clock.advance(1);
    // The comparison is still with the first, saved frame. Had the refused one taken its place,
    // the change would be about 0.01 and this would fail.
    EXPECT_TRUE(autoCap(a, "X 4")) << "a mean change of exactly 8.0 is enough";

    // Forced captures skip the change gate (and the cooldown).
    EXPECT_TRUE(autoCap(a, "MISSION SAME", true));
}

TEST_F(Capture, QualityGateRefusesDarkOrFlatFramesEvenWhenForced)
{
    CameraFeed *a = liveWall({"A"})[0];
    // No picture, a nearly black one and a plain mid-grey one: the last is bright enough but has
    // no detail, and gets the same line.
    const std::pair<FramePtr, const char *> cases[] = {
        {nullptr, "FRAME SKIPPED NET-01 — TOO DARK TO BE USEFUL (D0)"},
        {flatFrame(5), "FRAME SKIPPED NET-01 — TOO DARK TO BE USEFUL (D0)"},
        {flatFrame(128), "FRAME SKIPPED NET-01 — TOO DARK TO BE USEFUL (D0)"},
    };
    for (const auto &[frame, line] : cases) {
        a->setLatestFrame(frame);
        EXPECT_FALSE(autoCap(a, "MISSION CAT", true));
        EXPECT_EQ(manager->log().first().text, line);
    }
    EXPECT_TRUE(evidenceFiles().isEmpty());
}

TEST_F(Capture, DarkLoudRoomLogsOneSkippedFramePerCooldownNotPerPass)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(flatFrame(3));
    loud(a, -6);
    // Five sound alerts show that the trigger kept coming, so the single skipped line is held by
    // its own wait.
    step(30);
    EXPECT_EQ(countLog("FRAME SKIPPED NET-01 — TOO DARK"), 1);
    EXPECT_EQ(countLog("AUDIO SPIKE"), 5);
}

TEST_F(Capture, DarkFrameHoldsTheTriggerBackTenSecondsNotAWholeCooldown)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(flatFrame(3));
    EXPECT_FALSE(autoCap(a, "MOTION Δ30%"));
    EXPECT_EQ(countLog("FRAME SKIPPED NET-01 — TOO DARK"), 1);

    // The lights come on: held back for the retry delay, then saved.
    freshFrame(a);
    // Exactly 10 s is still within the wait, 11 s is past it. That is far less than the 300 s a
    // saved MOTION frame starts.
    clock.advance(10);
    EXPECT_FALSE(autoCap(a, "MOTION Δ30%")) << "still within the retry delay";
    clock.advance(1);
    EXPECT_TRUE(autoCap(a, "MOTION Δ30%"));
    EXPECT_EQ(countLog("FRAME SKIPPED"), 1) << "the hold is silent";

    // Dark again after that capture's cooldown: one line per cooldown, however
    // often the trigger retries.
    clock.advance(301);
    // 312 s after the first line the wait between lines is over, so the first try in the loop
    // writes the second line.
    a->setLatestFrame(flatFrame(3));
    // The tries come at 0, 11, up to 286 s. Each is past the 10 s retry wait and so is judged
    // again, but all lie within 300 s of the line written at 0.
    for (int i = 0; i < 27; ++i) {
        EXPECT_FALSE(autoCap(a, "MOTION Δ30%"));
        clock.advance(11);
    }
    EXPECT_EQ(countLog("FRAME SKIPPED NET-01 — TOO DARK"), 2);
    EXPECT_EQ(countLog("FRAME SKIPPED"), 2);
    // The loop ended at 297 s, so this try is at 308 s, past the 300 s.
    clock.advance(11);
    EXPECT_FALSE(autoCap(a, "MOTION Δ30%"));
    EXPECT_EQ(countLog("FRAME SKIPPED NET-01 — TOO DARK"), 3) << "a cooldown after the last line";

    // The hold is per kind: another trigger still tries at once.
    freshFrame(a);
    EXPECT_TRUE(autoCap(a, "PERSON"));
}

TEST_F(Capture, SavedFrameHasItsSidecarAndIsListed)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setCustomName(QString("Porch"));
    set(a, 0.42, 0.2371);
    loud(a, -12.75);
    a->setLatestFrame(pattern());
    IntelEngine::Results seen;
    SceneLabel label;
    label.name = "OUTDOOR";
    label.confidence = 0.876;
    seen.labels = {label};
    seen.humanPresent = true;
    seen.humanCount = 1;
    manager->intel()->publish(seen);

    const auto snap = autoCap(a, "MOTION Δ23%");
    ASSERT_TRUE(snap);
    // The trigger goes into the name in lower case, with the space as a hyphen and the percent
    // sign dropped.
    const QString name = "kestrel-net-01-20260314-120000-motion-δ23.jpg";
    EXPECT_EQ(evidenceFiles(), QStringList{name});
    EXPECT_EQ(manager->log().first().text, "SAVED NET-01 [MOTION Δ23%] → " + name);
    ASSERT_EQ(manager->snapshots().size(), 1);
    EXPECT_EQ(manager->snapshots().first().id, snap->id);
    EXPECT_EQ(snap->deviceName, "PORCH");
    EXPECT_EQ(snap->code, "NET-01");
    EXPECT_EQ(snap->url, places.evidenceDir() + "/" + name);
    EXPECT_TRUE(manager->flash());

    QFile jpeg(snap->url);
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    // A plain JPEG starts with these three bytes, so this also shows that the file is not sealed.
    EXPECT_TRUE(jpeg.read(3).startsWith("\xff\xd8\xff"));
    QFile side(places.evidenceDir() + "/kestrel-net-01-20260314-120000-motion-δ23.json");
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    const QByteArray text = side.readAll();
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(o.keys().first(), "ai_report");
    // Looked up in the raw text, because QJsonObject sorts its keys itself and would hide the
    // order they have on disk.
    EXPECT_LT(text.indexOf("\"ai_report\""), text.indexOf("\"trigger\""));
    EXPECT_GT(text.indexOf("\"trigger\""), text.indexOf("\"timestamp\""));
    EXPECT_LT(text.indexOf("\"confidence\""), text.indexOf("\"label\""));
    EXPECT_EQ(o["code"].toString(), "NET-01");
    EXPECT_EQ(o["device"].toString(), "PORCH");
    EXPECT_EQ(o["trigger"].toString(), "MOTION Δ23%");
    // Each value is rounded to its own precision: -12.75 to one decimal, 0.2371 to three, and the
    // label's 0.876 to two.
    EXPECT_DOUBLE_EQ(o["audio_db"].toDouble(), -12.8);
    EXPECT_DOUBLE_EQ(o["motion"].toDouble(), 0.237);
    EXPECT_DOUBLE_EQ(o["luma"].toDouble(), 0.42);
    EXPECT_EQ(o["human_count"].toInt(), 1);
    EXPECT_EQ(o["scene_labels"].toArray().first().toObject()["confidence"].toDouble(), 0.88);
    // A field added to or taken from the sidecar changes this number, here and in the next test.
    EXPECT_EQ(o.size(), 16);

    // The flash ends on delay, not on clock.
    delay.advance(0.18);
    EXPECT_FALSE(manager->flash());
}

// A stream measures one picture in five: a capture of one of its first
// pictures records that picture's own brightness and size, never a pitch
// dark, sizeless one.
TEST_F(Capture, ASidecarOfAPictureNotMeasuredYetTellsItsOwnLumaAndSize)
{
    CameraFeed *a = wall({"A"})[0];
    a->setStatus(CameraFeed::Status::live);
    a->keepPicture(pattern(60, 640, 360), {}, nullptr);
    // Asserted because a picture already measured would pass without reaching the case this test
    // is for.
    ASSERT_FALSE(a->measuredYet());
    const auto snap = autoCap(a, "PERSON");
    ASSERT_TRUE(snap);
    QFile side(QString(snap->url).replace(".jpg", ".json"));
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(side.readAll()).object();
    ASSERT_TRUE(o["luma"].isDouble());
    // The mean of 100 and 160 is 130, and 130 over 255 is about 0.51; an unmeasured picture taken
    // as pitch dark would give 0.
    EXPECT_NEAR(o["luma"].toDouble(), (100 + 160) / 2.0 / 255, 0.01);
    EXPECT_EQ(o["resolution"].toString(), "640x360");
    EXPECT_EQ(o.size(), 16);
}

TEST_F(Capture, TwoFramesInOneSecondKeepBothFiles)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    // Neither call is awaited and the clock stands still, so both want the same name while they
    // run; one of them gets the -2. It is listed first because a hyphen sorts before a dot.
    manager->captureManual();
    manager->captureManual();
    ASSERT_TRUE(waitUntil([&] { return manager->snapshots().size() == 2; }));
    EXPECT_EQ(evidenceFiles(), QStringList({"kestrel-net-01-20260314-120000-manual-2.jpg",
                                            "kestrel-net-01-20260314-120000-manual.jpg"}));
    EXPECT_NE(manager->snapshots()[0].url, manager->snapshots()[1].url);
}

TEST_F(Capture, FailedWriteIsReportedAndNothingIsListed)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    // The evidence folder's place is taken by a file: nothing can be written.
    const QString dir = places.evidenceDir();
    // A file in the folder's place makes every write into it fail.
    QDir(dir).removeRecursively();
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    manager->onPresenceDetected("NET-01");
    ASSERT_TRUE(waitUntil([&] { return !manager->activity().isEmpty(); }));
    // The daily log cannot be written there either, and says so in its own line.
    const auto failed = std::find_if(manager->log().begin(), manager->log().end(), [](const LogEntry &e) {
        return e.text.startsWith("CAPTURE FAILED NET-01 — FRAME NOT SAVED");
    });
    ASSERT_NE(failed, manager->log().end());
    EXPECT_EQ(failed->level, LogEntry::Level::alert);
    EXPECT_EQ(countLog("SAVED NET-01"), 0);
    EXPECT_TRUE(manager->snapshots().isEmpty());
    EXPECT_EQ(manager->activity().first().text, "A person entered the frame on the A.");
    // The person is still reported when the picture is lost; the entry just points to none.
    EXPECT_EQ(manager->activity().first().snapshotID, std::nullopt);
}

// A capture that saved nothing is no picture to compare the next one with:
// once the fault has passed, the same scene is saved, not skipped as seen.
TEST_F(Capture, AFailedCaptureIsNotTheLastOneSeen)
{
    struct Row
    {
        const char *what;
        // Whatever guard the row returns is kept as a pointer to void; letting go of it still runs
        // the guard's own destructor, which ends the fault.
        std::function<std::shared_ptr<void>()> fault; // held while the capture runs
        const char *failure;
    };
    const Row rows[] = {
        {"no key can be had for a while",
         [this] { return std::make_shared<NoConfigFolder>(places.configDir()); },
         "CAPTURE FAILED NET-01 — FRAME NOT SAVED: SEALING FAILED — NOTHING WRITTEN"},
        {"the disk is full",
         [] {
             auto full = std::make_shared<FileSizeLimit>(512);
             // Without this check the row could run with no fault at all.
             EXPECT_TRUE(full->active());
             return full;
         },
         "CAPTURE FAILED NET-01 — FRAME NOT SAVED: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QDir(places.configDir()).removeRecursively();
        QDir(places.evidenceDir()).removeRecursively();
        {
            QFile f(places.configDir() + "/evidence.key");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // 32 bytes and owner-only, a key that is accepted as it is.
            f.write(QByteArray(32, 'k'));
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        make(); // the key is read at its first use
        CameraFeed *a = liveWall({"A"})[0];
        a->setLatestFrame(pattern(0));
        ASSERT_TRUE(autoCap(a, "MOTION Δ20%")) << "sealing off: the key is left unread";
        Vault::setSealingEnabled(true);

        // One second past the 300 s of MOTION, so from here on the pictures alone decide.
        clock.advance(301);
        a->setLatestFrame(pattern(40));
        {
            // Held only within this block, so the fault is over before the next try.
            const std::shared_ptr<void> fault = row.fault();
            EXPECT_FALSE(autoCap(a, "MOTION Δ30%"));
        }
        EXPECT_EQ(countLog(row.failure), 1);

        clock.advance(301);
        // The feed still shows shift 40, the picture that failed. Had it been kept for comparison,
        // the change would be 0 and this one skipped.
        const auto saved = autoCap(a, "MOTION Δ31%");
        EXPECT_TRUE(saved) << "the scene the failed capture saw is saved now";
        EXPECT_EQ(countLog("NOTHING CHANGED"), 0);
        // The first capture and this one: the failed one has left no picture behind.
        ASSERT_EQ(evidenceFiles().size(), 2);
        if (saved) {
            EXPECT_TRUE(Vault::decryptedData(saved->url));
        }

        // Saved, it is the one the next is compared with.
        clock.advance(301);
        EXPECT_FALSE(autoCap(a, "MOTION Δ32%"));
        EXPECT_EQ(countLog("FRAME SKIPPED NET-01 — NOTHING CHANGED SINCE THE LAST ONE"), 1);
        // Undone for each row, so the next one starts with sealing off and a new controller.
        Vault::setSealingEnabled(false);
        manager.reset();
        Vault::configure(Platform{});
    }
}

// A capture that saved nothing does not silence its trigger: the cooldown
// holds only while the capture runs, and once the fault has passed the same
// scene is saved well inside the cooldown a saved frame starts.
TEST_F(Capture, ACaptureThatSavedNothingStartsNoCooldown)
{
    for (const char *trigger : {"PERSON", "MOTION Δ20%"}) {
        SCOPED_TRACE(trigger);
        QDir(places.configDir()).removeRecursively();
        QDir(places.evidenceDir()).removeRecursively();
        make();
        Vault::setSealingEnabled(true);
        CameraFeed *a = liveWall({"A"})[0];
        a->setLatestFrame(pattern(0));
        {
            NoConfigFolder fault(places.configDir());
            // Started but not awaited, so it is still running when the second one asks.
            auto first = manager->autoCapture(a, trigger, false);
            EXPECT_FALSE(first.isReady()) << "still being saved";
            EXPECT_FALSE(autoCap(a, trigger)) << "a second one while the first runs";
            // Moved, because awaiting uses the capture up.
            EXPECT_FALSE(await(std::move(first)));
        }
        // One line from two tries: the second never got as far as saving.
        EXPECT_EQ(countLog("CAPTURE FAILED NET-01 — FRAME NOT SAVED: SEALING FAILED"), 1);
        EXPECT_EQ(countLog("FRAME SKIPPED"), 0) << "held back by the cooldown, not judged";

        // 45 s lies inside both cooldowns, 120 s for PERSON and 300 s for MOTION, so a failed
        // capture that had started one would be found out here.
        clock.advance(45);
        const auto saved = autoCap(a, trigger);
        ASSERT_TRUE(saved) << "the same scene, once a key can be had again";
        EXPECT_TRUE(Vault::decryptedData(saved->url));
        EXPECT_EQ(evidenceFiles().size(), 1);

        // A saved frame does start the cooldown.
        clock.advance(45);
        freshFrame(a);
        EXPECT_FALSE(autoCap(a, trigger));
        EXPECT_EQ(evidenceFiles().size(), 1);
        Vault::setSealingEnabled(false);
        manager.reset();
        Vault::configure(Platform{});
    }
}

// A capture that saved nothing takes back the picture it was to be compared
// by, but not one another capture saved meanwhile, even an identical one.
TEST_F(Capture, AFailedCaptureTakesBackOnlyWhatItWrote)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern(0));
    ASSERT_TRUE(autoCap(a, "X 1"));
    clock.advance(61);
    // A new scene is measured, but the picture behind it cannot be made; the
    // pool that would find that out is kept busy until the test lets it go.
    a->setLatestFrame(pattern(40));
    // The feed keeps the luma measured from shift 40, so the checks pass, but this frame has no
    // format a picture could be made from.
    a->keepPicture(Frame::allocate(Frame::Format::Unknown, 240, 140), {}, nullptr);
    auto pool = std::make_unique<PoolHeld>();
    auto failing = manager->autoCapture(a, "X 2", false);
    // Proves that the held pool is really keeping the failure back.
    ASSERT_FALSE(failing.isReady());
    // Meanwhile a forced capture saves the very same scene.
    a->setLatestFrame(pattern(40));
    // Forced, so the same scene is no obstacle. It is saved and becomes the comparison picture
    // while the first one is still pending.
    EXPECT_TRUE(autoCap(a, "MISSION SAME", true));
    // Only now does the first capture learn that it has failed, after the other has been saved.
    pool.reset();
    EXPECT_FALSE(await(std::move(failing)));
    EXPECT_EQ(countLog("CAPTURE FAILED NET-01 — NO FRAME IN BUFFER"), 1);

    clock.advance(61);
    // Refused only if the late failure left the forced capture's picture in place. Clearing it,
    // even for being equal to its own, would let this one through.
    EXPECT_FALSE(autoCap(a, "X 3")) << "the forced capture saved this scene already";
    EXPECT_EQ(countLog("FRAME SKIPPED NET-01 — NOTHING CHANGED SINCE THE LAST ONE"), 1);
    EXPECT_EQ(evidenceFiles().size(), 2);
}

TEST_F(Capture, NoFrameInBufferIsAnAlert)
{
    CameraFeed *a = liveWall({"A"})[0];
    // capture() skips the quality check, so a missing picture is called missing here, while
    // autoCapture calls it too dark.
    EXPECT_FALSE(await(manager->capture(a, "MANUAL")));
    EXPECT_EQ(manager->log().first().text, "CAPTURE FAILED NET-01 — NO FRAME IN BUFFER");
    EXPECT_FALSE(manager->flash());
}

TEST_F(Capture, LongMissionSubjectMakesABoundedFileName)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    MissionSpec spec = MissionSpec::fallback();
    spec.captureOnMatch = true;
    useMission(spec);
    // 39 characters 20 times over make 780, more than a file name may hold on common file systems.
    const QString subject = QString("a delivery person in a very long story ").repeated(20);
    manager->onMissionResult(true, subject, 0, 3, "NET-01");
    ASSERT_TRUE(waitUntil([&] { return manager->snapshots().size() == 1; }));
    const QString name = QFileInfo(manager->snapshots().first().url).fileName();
    EXPECT_TRUE(name.startsWith("kestrel-net-01-20260314-120000-mission-a-delivery-person")) << name.toStdString();
    // The trigger's part of the name is cut to at most 48 characters, and 4 more are for the
    // ending. The snapshot keeps the trigger uncut.
    EXPECT_LE(name.size(), QString("kestrel-net-01-20260314-120000-").size() + 48 + 4);
    EXPECT_EQ(manager->snapshots().first().trigger, "MISSION " + subject.toUpper());
}

TEST_F(Capture, SealedEvidenceWhenSealingIsOn)
{
    Vault::configure(platform);
    Vault::setSealingEnabled(true);
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    const auto snap = await(manager->capture(a, "MANUAL"));
    ASSERT_TRUE(snap);
    // Taking the last three letters off the picture's path and adding json gives its sidecar,
    // which must be sealed as well.
    for (const QString &path : {snap->url, snap->url.chopped(3) + "json"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(4), Vault::magic()) << path.toStdString();
    }
    Vault::setSealingEnabled(false);
    manager.reset();
    Vault::configure(Platform{}); // the vault must not outlive this test's services
}

// Whatever stands where the evidence key should be, sealing on still saves
// sealed evidence from the first capture, or says once why it cannot.
TEST_F(Capture, EveryKeyShapeStillSealsTheFirstCapture)
{
    const QString key = places.configDir() + "/evidence.key";
    const QByteArray good(32, 'g');
    // The mode is set after writing, so the process's umask has no say in it.
    const auto writeKey = [](const QString &path, const QByteArray &bytes, int mode) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    };
    struct Row
    {
        const char *what;
        std::function<void()> make;
        // Only the beginning of the line, as the name of the file set aside follows it. Null means
        // the key work is silent.
        const char *line;      // the one line the key work leaves in the log
        LogEntry::Level level;
        bool oldKeyKept;       // the key file itself is used, not set aside
    };
    // Lengths 31 and 33 lie on both sides of the 32 a key must have. A link is refused even though
    // it leads to a good key, while a key that is merely too open is kept and closed.
    const Row rows[] = {
        {"good key", [&] { writeKey(key, good, 0600); }, nullptr, LogEntry::Level::info, true},
        {"readable by others", [&] { writeKey(key, good, 0644); },
         "EVIDENCE KEY WAS READABLE BY OTHERS — SET BACK TO OWNER ONLY", LogEntry::Level::warn, true},
        {"no key yet", [] {}, nullptr, LogEntry::Level::info, false},
        {"31 bytes", [&] { writeKey(key, QByteArray(31, 'k'), 0600); }, "EVIDENCE KEY UNREADABLE — MOVED TO evidence.key.rejected-",
         LogEntry::Level::alert, false},
        {"33 bytes", [&] { writeKey(key, QByteArray(33, 'k'), 0600); }, "EVIDENCE KEY UNREADABLE — MOVED TO evidence.key.rejected-",
         LogEntry::Level::alert, false},
        {"a folder", [&] { QDir().mkpath(key + "/inside"); }, "EVIDENCE KEY UNREADABLE — MOVED TO evidence.key.rejected-",
         LogEntry::Level::alert, false},
        {"a link to a key", [&] { writeKey(key + ".real", good, 0600); QFile::link(key + ".real", key); },
         "EVIDENCE KEY UNREADABLE — MOVED TO evidence.key.rejected-", LogEntry::Level::alert, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QDir(places.configDir()).removeRecursively();
        // Called for its effect: asking for the folder makes it again after it was removed.
        places.configDir();
        row.make();
        make(); // a fresh start: the vault loads the key anew
        Vault::setSealingEnabled(true);
        CameraFeed *a = liveWall({"A"})[0];
        a->setLatestFrame(pattern());

        const auto snap = await(manager->capture(a, "MANUAL"));
        ASSERT_TRUE(snap) << "the first capture is saved";
        QFile jpeg(snap->url);
        ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
        EXPECT_EQ(jpeg.read(4), Vault::magic());
        // Sealed bytes alone are not enough: they must open with the key now in place, or the
        // evidence could not be read again.
        const auto plain = Vault::decryptedData(snap->url);
        ASSERT_TRUE(plain) << "sealed under the key now in the key file";
        EXPECT_TRUE(plain->startsWith("\xff\xd8"));

        EXPECT_FALSE(QFileInfo(key).isSymLink());
        EXPECT_EQ(QFileInfo(key).size(), 32);
        struct stat st {};
        ::stat(QFile::encodeName(key).constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        QFile keyFile(key);
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        // For the link this shows that a new key was made, and that the linked one was not copied.
        EXPECT_EQ(keyFile.readAll() == good, row.oldKeyKept);

        // Hidden and system entries are asked for as well, so that whatever kind of thing was set
        // aside is listed.
        const QStringList aside =
            QDir(places.configDir()).entryList({"evidence.key.rejected-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
        // Only a rejected key is set aside: the one that was too open gets a warning but stays, so
        // it counts 0.
        EXPECT_EQ(aside.size(), row.line && row.level == LogEntry::Level::alert ? 1 : 0);
        if (row.line) {
            // Waited for, as the line may reach the log after the capture is done.
            ASSERT_TRUE(waitUntil([&] { return countLog(row.line) == 1; }));
            for (const LogEntry &e : manager->log())
                if (e.text.startsWith(row.line)) {
                    EXPECT_EQ(e.level, row.level);
                }
        }
        EXPECT_EQ(countLog("EVIDENCE KEY"), row.line ? 1 : 0);
        EXPECT_EQ(countLog("SEALING FAILED"), 0);
    }
    Vault::setSealingEnabled(false);
    manager.reset();
    Vault::configure(Platform{});
}

// A pipe, socket or device where the key should be is a bad key like any
// other: the capture does not wait on it, it is sealed under a fresh key,
// and what stood there is set aside owner-only.
TEST_F(Capture, AKeyThatIsNoFileNeverHoldsUpACapture)
{
    const QString key = places.configDir() + "/evidence.key";
    struct Row
    {
        const char *what;
        std::function<void()> make;
        mode_t type;
    };
    const QByteArray at = QFile::encodeName(key);
    const auto bindSocket = [&] {
        // Binding creates the socket's entry in the folder, and it stays after the descriptor is
        // closed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // Strictly less, so a zero byte is left at the end of the path.
        ASSERT_LT(size_t(at.size()), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, at.constData(), size_t(at.size()));
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::fchmod(fd, 0644);
        ::close(fd);
    };
    const Row rows[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(at.constData(), 0644), 0); }, S_IFIFO},
        {"a socket", bindSocket, S_IFSOCK},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QDir(places.configDir()).removeRecursively();
        places.configDir();
        row.make();
        make();
        Vault::setSealingEnabled(true);
        CameraFeed *a = liveWall({"A"})[0];
        a->setLatestFrame(pattern());

        auto capturing = manager->capture(a, "MANUAL");
        // Watched with a limit instead of awaited: opening a pipe for reading can block until
        // someone writes, and an await would then hang the test.
        const bool done = waitUntil([&] { return capturing.isReady(); }, 30000);
        // A stuck capture already counts as a failure. It is let go only so that the test can end
        // and report it.
        if (!done) {
            // Stuck opening the pipe: a writer that comes and goes lets it go.
            ::close(::open(at.constData(), O_WRONLY | O_NONBLOCK));
            ASSERT_TRUE(waitUntil([&] { return capturing.isReady(); }));
        }
        EXPECT_TRUE(done) << "the capture waited on what stands at the key's place";
        const auto snap = await(std::move(capturing));
        ASSERT_TRUE(snap);
        QFile jpeg(snap->url);
        ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
        EXPECT_EQ(jpeg.read(4), Vault::magic());
        const auto plain = Vault::decryptedData(snap->url);
        ASSERT_TRUE(plain);
        EXPECT_TRUE(plain->startsWith("\xff\xd8"));
        EXPECT_TRUE(QFileInfo(key).isFile());
        EXPECT_EQ(QFileInfo(key).size(), 32);

        const QStringList aside =
            QDir(places.configDir()).entryList({"evidence.key.rejected-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        struct stat st {};
        // lstat looks at the entry itself without opening it, which matters for a pipe.
        ASSERT_EQ(::lstat(QFile::encodeName(places.configDir() + "/" + aside.first()).constData(), &st), 0);
        // The same kind as was put there, so the thing itself was moved, and its mode went from
        // 0644 to 0600.
        EXPECT_EQ(st.st_mode & S_IFMT, row.type);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(waitUntil([&] { return countLog("EVIDENCE KEY") == 1; }));
        EXPECT_EQ(countLog("EVIDENCE KEY UNREADABLE — MOVED TO " + aside.first() + " — A NEW KEY SEALS FROM NOW ON"), 1);
    }
    Vault::setSealingEnabled(false);
    manager.reset();
    Vault::configure(Platform{});
}

TEST_F(Capture, NoKeyThatCanBeMadeIsOneAlertWithItsCause)
{
    // A file where the config folder should be: no key can be kept anywhere.
    const QString config = places.configDir(); // asking again would make it anew
    QDir(config).removeRecursively();
    QFile blocker(config);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    make();
    Vault::setSealingEnabled(true);
    CameraFeed *a = liveWall({"A"})[0];
    // Three tries must leave one alert between them, not one each.
    for (int i = 0; i < 3; ++i) {
        a->setLatestFrame(pattern(i * 40));
        EXPECT_FALSE(await(manager->capture(a, "MANUAL"))) << "no plain bytes while sealing is on";
    }
    ASSERT_TRUE(waitUntil([&] { return countLog("EVIDENCE KEY") > 0; }));
    // Lets lines still queued arrive, so that a second alert would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(countLog("EVIDENCE KEY"), 1);
    for (const LogEntry &e : manager->log()) {
        if (!e.text.startsWith("EVIDENCE KEY"))
            continue;
        EXPECT_EQ(e.level, LogEntry::Level::alert);
        EXPECT_TRUE(e.text.startsWith("EVIDENCE KEY COULD NOT BE MADE — ")) << e.text.toStdString();
        EXPECT_TRUE(e.text.contains("NOT A DIRECTORY")) << "names the cause: " << e.text.toStdString();
        EXPECT_TRUE(e.text.endsWith("NO FRAME IS SAVED AND CLIPS ARE KEPT UNSEALED WHILE SEALING IS ON"));
    }
    EXPECT_TRUE(evidenceFiles().isEmpty());
    Vault::setSealingEnabled(false);
    manager.reset();
    // The file in the folder's place is cleared away once the controller is gone, so the folder
    // can be made again.
    QFile::remove(config);
    Vault::configure(Platform{});
}

TEST_F(Capture, SnapshotsListKeepsTheNewest120)
{
    CameraFeed *a = liveWall({"A"})[0];
    // The clock does not move, so all 121 names share one second and must be told apart by their
    // numbers.
    a->setLatestFrame(pattern(0, 48, 28));
    std::optional<Snapshot> first;
    for (int i = 0; i < 121; ++i) {
        const auto s = await(manager->capture(a, "MANUAL"));
        ASSERT_TRUE(s);
        if (!first)
            first = s;
    }
    EXPECT_EQ(manager->snapshots().size(), 120);
    // Newest come first, so the last entry is the oldest, and the very first capture is the one
    // that dropped out.
    EXPECT_NE(manager->snapshots().last().id, first->id);
    EXPECT_EQ(evidenceFiles().size(), 121) << "files are pruned only beyond 400";
}

TEST_F(Capture, SirenSoundsAtMostOncePerEightSeconds)
{
    ASSERT_TRUE(SoundKit::shared);
    // Counts the sounds actually played, so a call that is refused leaves the number as it was.
    QSignalSpy played(SoundKit::shared.data(), &SoundKit::played);
    manager->fireSiren();
    EXPECT_EQ(played.size(), 0) << "off unless the siren is on";
    manager->setSirenOn(true);
    manager->fireSiren();
    // Exactly 8.0 s after the last sound is still too soon; 8.1 s is enough.
    clock.advance(8.0);
    manager->fireSiren();
    EXPECT_EQ(played.size(), 1);
    clock.advance(0.1);
    manager->fireSiren();
    EXPECT_EQ(played.size(), 2);
}

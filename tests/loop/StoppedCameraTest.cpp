#include "intel/ScriptedVision.h"
#include "loop/LoopEnv.h"
#include "feeds/NetworkStream.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include <algorithm>
#include <string>

// A camera that stops showing anything new: its stream ends, or it stalls
// with the connection open and its last picture kept. Either way the people
// that picture shows are not in view now; and back soon with the same
// people in view, they have not arrived again.
namespace {
class StoppedCamera : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        wire();
    }
    // A fresh controller's wall of two live cameras.
    void wire()
    {
        // Nothing answers here: a scene report on an arrival asks no one.
        defaults->set("localModelURL", "http://127.0.0.1:9/v1");
        platform.vision = &vision;
        feeds = liveWall({"A", "B"});
        for (CameraFeed *f : feeds)
            f->setLatestFrame(pattern(0, 640, 360));
        manager->intel()->host = manager.get();
        manager->ops()->manager = manager.get();
        manager->setArmed(false);
        ASSERT_TRUE(SoundKit::shared);
        manager->setSirenOn(true);
        stalled.clear();
        sirens = std::make_unique<QSignalSpy>(SoundKit::shared.data(), &SoundKit::played);
    }
    // Scans see `people` from the camera's second look on.
    void seePeople(int people) { vision.play({ScriptedVision::firstLook(), ScriptedVision::people(people)}); }
    int arrivals() const { return countActivity("A person entered the frame on the A."); }
    int lines(const QString &text) const
    {
        return int(std::count_if(manager->log().begin(), manager->log().end(),
                                 [&](const LogEntry &e) { return e.text == text; }));
    }

    // The camera closes its stream after its last picture and refuses
    // connections for `seconds`. The console notices the end `noticedAfter`
    // seconds after that picture (the camera fell silent first) and asks
    // again after the wait its stream takes (see CameraWatch::retryWaitMs);
    // the first attempt that finds the camera back brings a picture at once.
    void refuse(CameraFeed *f, int seconds, int noticedAfter = 0)
    {
        stalled.insert(f);
        CameraWatch &watch = f->watch();
        const qint64 from = watch.nowMs();
        std::optional<qint64> attemptAt;
        const auto waitFrom = [&](qint64 ms) {
            attemptAt = ms + watch.retryWaitMs(qint64(NetworkStream::reconnectDelay * 1000));
        };
        if (noticedAfter == 0) {
            f->setStatus(CameraFeed::Status::fault);
            waitFrom(from);
        }
        bool back = false;
        while (!back)
            step(1, [&] {
                const qint64 now = watch.nowMs();
                if (!attemptAt) {
                    if (now - from >= noticedAfter * 1000) {
                        f->setStatus(CameraFeed::Status::fault);
                        waitFrom(now);
                    }
                    return;
                }
                if (now < *attemptAt)
                    return;
                if (now - from < seconds * 1000) {
                    watch.attemptFailed(now);
                    waitFrom(now);
                    return;
                }
                stalled.remove(f);
                f->setStatus(CameraFeed::Status::live);
                back = true;
            });
    }
    // The camera keeps its connection open and sends nothing for `seconds`;
    // its pictures come again from then on, and the console's passes come
    // `passesLate` seconds late after that.
    void stall(CameraFeed *f, int seconds, int passesLate = 0)
    {
        stalled.insert(f);
        step(seconds - 1);
        stalled.remove(f);
        for (int s = 0; s < passesLate; ++s) {
            clock.advance(1);
            resend(f);
        }
    }

    ScriptedVision vision;
    QList<CameraFeed *> feeds;
    std::unique_ptr<QSignalSpy> sirens;
};
} // namespace

// A stream that stalls stays live for its own stall limit; its frozen
// picture is never scanned again, and after 3 s its people are held only
// through its grace: not back, they are said to be gone, before loitering
// could count on them.
TEST_F(StoppedCamera, AStalledStreamWithPeopleInViewRaisesNoLoitering)
{
    seePeople(3);
    step(6);
    ASSERT_EQ(countLog("PERSON SEEN x3 [NET-01]"), 1);
    ASSERT_TRUE(manager->intel()->humanPresent());

    const int scans = vision.analyses();
    stalled.insert(feeds[0]);
    step(2);
    EXPECT_TRUE(manager->intel()->humanPresent()) << "a picture 2 s old is still the view";
    EXPECT_FALSE(feeds[0]->pictureFrozen());
    step(52);
    EXPECT_EQ(feeds[0]->status(), CameraFeed::Status::live);
    EXPECT_TRUE(feeds[0]->pictureFrozen()) << "the views say it shows nothing now";
    EXPECT_EQ(vision.analyses(), scans) << "a frozen picture is no sighting";
    EXPECT_EQ(countLog("LOITERING"), 0);
    EXPECT_FALSE(manager->intel()->humanPresent());
    EXPECT_EQ(manager->ops()->currentPeople(), 0);
    EXPECT_EQ(countLog("NO ONE IN VIEW"), 1);
    EXPECT_EQ(lines("NO ONE IN VIEW [NET-01] — CAMERA NOT LIVE"), 1);
    EXPECT_EQ(countLog("ALL GOOD — 02 CAMERAS · PEOPLE CLEAR"), 1);

    // Pictures again: looked at afresh.
    stalled.clear();
    seePeople(3);
    step(4);
    EXPECT_EQ(vision.analyses(), scans + 2);
    EXPECT_TRUE(manager->intel()->humanPresent());
    EXPECT_FALSE(feeds[0]->pictureFrozen());
}

// A camera down for less than 20 s is the same people when it is back: no
// second arrival (no line, narration, capture, clip or alarm), nothing
// counted while it was down, and one stay for loitering; away 20 s or more,
// they are said to be gone when its time is up and whoever is there after is
// announced. The absence is the camera's: the console's own wait to ask
// again is not counted, and one outage gets one verdict whatever the phase
// of its retries.
TEST_F(StoppedCamera, ACameraAwayLessThanItsGraceKeepsTheSamePeople)
{
    struct Case
    {
        std::string name;
        bool refused; // else it stalls with its connection open
        int seconds;
        int noticedAfter = 0;
        int passesLate = 0;
        bool newArrival = false;
    };
    QList<Case> cases;
    for (const int seconds : {16, 17, 19, 21, 22, 23, 24})
        for (int noticed = 0; noticed < 5; ++noticed)
            cases.append({"refused for " + std::to_string(seconds) + " s, its end noticed after " +
                              std::to_string(noticed) + " s",
                          true, seconds, noticed, 0, seconds > 20});
    cases.append({"a 17 s stall", false, 17});
    cases.append({"a 17 s stall on a loaded machine whose passes come 6 s late", false, 17, 0, 6});
    cases.append({"a 24 s stall", false, 24, 0, 0, true});
    cases.append({"refused for 26 s", true, 26, 0, 0, true});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wire();
        seePeople(4);
        step(20);
        ASSERT_EQ(countLog("PERSON SEEN x4 [NET-01]"), 1);
        ASSERT_TRUE(waitUntil([&] { return arrivals() == 1 && sirens->size() == 1; }));

        // Back, its first scan cannot tell anyone yet.
        seePeople(4);
        if (c.refused)
            refuse(feeds[0], c.seconds, c.noticedAfter);
        else
            stall(feeds[0], c.seconds, c.passesLate);
        EXPECT_FALSE(manager->intel()->humanPresent());
        EXPECT_EQ(manager->intel()->presenceHeld(), !c.newArrival);
        EXPECT_EQ(manager->ops()->currentPeople(), 0) << "nothing is counted while it is down";
        step(40);
        ASSERT_TRUE(manager->intel()->humanPresent());
        EXPECT_EQ(manager->ops()->currentPeople(), 4);
        const int again = c.newArrival ? 1 : 0;
        EXPECT_EQ(countLog("PERSON SEEN x4 [NET-01]"), 1 + again);
        EXPECT_FALSE(waitUntil([&] { return arrivals() > 1 + again; }, 300));
        EXPECT_EQ(arrivals(), 1 + again);
        EXPECT_EQ(sirens->size(), 1 + again);
        // Kept, one stay and one warning at the first scan back; a new
        // arrival, the first stay's 30 s came while away and only the
        // new one is warned of.
        EXPECT_EQ(countLog("LOITERING"), 1);
        EXPECT_EQ(lines("NO ONE IN VIEW [NET-01] — CAMERA NOT LIVE"), again);
        EXPECT_EQ(countActivity("No one is visible anymore on the A — the camera is not live."), again);

        // They leave, and someone comes: as ever.
        vision.play({ScriptedVision::people(0)});
        step(14);
        EXPECT_EQ(lines("NO ONE IN VIEW [NET-01]"), 1);
        vision.play({ScriptedVision::people(1)});
        step(2);
        EXPECT_EQ(countLog("PERSON SEEN x1 [NET-01]"), 1);
        EXPECT_TRUE(waitUntil([&] { return arrivals() == 2 + again; }));
    }
}

// A camera back half a second inside its grace, first scanned a pass later:
// the pass between finds its people still held, so their stay and
// loitering's clock go on.
TEST_F(StoppedCamera, AReturnJustInsideTheGraceKeepsOneStay)
{
    seePeople(2);
    step(8);
    ASSERT_EQ(countLog("PERSON SEEN x2 [NET-01]"), 1);
    stalled.insert(feeds[0]);
    step(19);
    clock.advance(0.5);
    resend(feeds[0]);
    stalled.clear();
    seePeople(2);
    clock.advance(0.5);
    runTick();
    EXPECT_TRUE(manager->intel()->presenceHeld());
    step(30);
    EXPECT_EQ(countLog("PERSON SEEN x2 [NET-01]"), 1);
    EXPECT_EQ(countLog("LOITERING"), 1);
    step(40);
    EXPECT_EQ(countLog("LOITERING"), 1) << "the same stay";
}

// People held through their camera's short drop stay in view for
// loitering: the clock runs on, a warning already given is not given again
// for the same people, and people after a drop longer than the grace are
// timed afresh.
TEST_F(StoppedCamera, AShortDropKeepsLoiteringsClockRunning)
{
    seePeople(2);
    step(20);
    ASSERT_TRUE(manager->intel()->humanPresent());
    refuse(feeds[0], 5);
    EXPECT_EQ(countLog("LOITERING"), 0);
    seePeople(2);
    step(10);
    EXPECT_EQ(countLog("LOITERING"), 1) << "the time away counts as time in view";

    refuse(feeds[0], 3);
    seePeople(2);
    step(40);
    EXPECT_EQ(countLog("LOITERING"), 1) << "the same people, already warned of";

    // Away longer: whoever is there after is timed afresh.
    refuse(feeds[0], 30);
    seePeople(2);
    step(20);
    EXPECT_EQ(countLog("LOITERING"), 1);
    step(16);
    EXPECT_EQ(countLog("LOITERING"), 2);
}

// While their camera is away a moment, people held are still in view on the
// status line, as many as before it stopped.
TEST_F(StoppedCamera, HeldPeopleAreOnTheStatusLine)
{
    seePeople(2);
    step(50);
    refuse(feeds[0], 15);
    EXPECT_EQ(countLog("ALL GOOD — 02 CAMERAS · PEOPLE HUMAN x2"), 1) << "the status line of pass 60";
    EXPECT_EQ(countLog("PEOPLE CLEAR"), 0);
}

// People who leave while their camera is away are said to have left: once,
// when the first scan back that can tell finds no one, or, when the camera
// is not back within its grace, as the camera not being live.
TEST_F(StoppedCamera, PeopleGoneWhileTheirCameraWasAwayAreSaidToHaveLeftOnce)
{
    const struct
    {
        const char *name;
        int refusedFor;
        const char *line;
        const char *narration;
    } cases[] = {
        {"back after 12 s to an empty scene", 12, "NO ONE IN VIEW [NET-01]", "No one is visible anymore on the A."},
        {"not back within its grace", 40, "NO ONE IN VIEW [NET-01] — CAMERA NOT LIVE",
         "No one is visible anymore on the A — the camera is not live."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wire();
        seePeople(3);
        step(10);
        ASSERT_TRUE(manager->intel()->humanPresent());
        vision.play({ScriptedVision::firstLook(), ScriptedVision::people(0)});
        refuse(feeds[0], c.refusedFor);
        step(30);
        EXPECT_EQ(countLog("NO ONE IN VIEW"), 1);
        EXPECT_EQ(lines(c.line), 1);
        EXPECT_EQ(countActivity("No one is visible anymore"), 1);
        EXPECT_EQ(countActivity(c.narration), 1);
        EXPECT_FALSE(manager->intel()->presenceHeld());
    }
}

// Only the scanned camera has people in view. Camera A drops with people in
// view, the operator picks B meanwhile, A comes back: A holds no one, so a
// stranger on A when it is scanned again ten minutes later is announced.
TEST_F(StoppedCamera, ACameraLeftForAnotherDuringADropHoldsNoOneForLater)
{
    manager->setPrimaryID(feeds[0]->id());
    seePeople(2);
    step(8);
    ASSERT_EQ(countLog("PERSON SEEN x2 [NET-01]"), 1);
    stalled.insert(feeds[0]);
    feeds[0]->setStatus(CameraFeed::Status::fault);
    step(2);
    ASSERT_TRUE(manager->intel()->presenceHeld());
    manager->setPrimaryID(feeds[1]->id());
    vision.play({ScriptedVision::people(0)});
    step(6);
    ASSERT_EQ(manager->intel()->marksFeedID(), feeds[1]->id());
    stalled.clear();
    feeds[0]->setStatus(CameraFeed::Status::live);
    step(600);
    manager->setPrimaryID(feeds[0]->id());
    vision.play({ScriptedVision::firstLook(), ScriptedVision::people(1)});
    step(6);
    EXPECT_EQ(countLog("PERSON SEEN x1 [NET-01]"), 1) << "a stranger, not the people of ten minutes ago";
    EXPECT_TRUE(waitUntil([&] { return arrivals() == 2; }));
}

// The wall clock set forward or back a minute (a network time correction)
// is no time passing: the people in view stay in view, announced once, and
// their stay is as long as it really is.
TEST_F(StoppedCamera, AStepOfTheWallClockChangesNoOnesStay)
{
    for (const double jump : {60.0, -60.0}) {
        SCOPED_TRACE(jump);
        make();
        wire();
        seePeople(2);
        step(10);
        ASSERT_TRUE(manager->intel()->humanPresent());
        // Set between a picture and the next pass.
        clock.step(jump);
        runTick();
        EXPECT_FALSE(feeds[0]->pictureFrozen()) << "its picture is as new as it was";
        step(10);
        EXPECT_TRUE(manager->intel()->humanPresent());
        EXPECT_EQ(countLog("LOITERING"), 0) << "a stay of 16 s";
        step(20);
        EXPECT_EQ(countLog("PERSON SEEN"), 1);
        EXPECT_EQ(countLog("NO ONE IN VIEW"), 0);
        EXPECT_EQ(countLog("LOITERING"), 1);
    }
}

// A camera removed while its people are held leaves nothing behind: no hold
// on the status line, nothing said of it later, its memory forgotten.
TEST_F(StoppedCamera, ARemovedCameraLeavesNothingOfItself)
{
    manager->setPrimaryID(feeds[0]->id());
    seePeople(2);
    step(8);
    stalled.insert(feeds[0]);
    feeds[0]->setStatus(CameraFeed::Status::fault);
    step(3);
    ASSERT_TRUE(manager->intel()->presenceHeld());
    const QString id = feeds[0]->id();
    manager->removeFeed(feeds[0]);
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager->intel()->presenceHeld());
    EXPECT_TRUE(vision.forgotten().contains(id));
    vision.play({ScriptedVision::people(0)});
    step(60);
    EXPECT_EQ(countLog("NO ONE IN VIEW"), 0);
    EXPECT_EQ(countLog("ALL GOOD — 01 CAMERAS · PEOPLE CLEAR"), 1);
}

// Back at a scene a scan confirms empty, the people that come after are new:
// announced, and timed for loitering from their own arrival.
TEST_F(StoppedCamera, PeopleAfterAnEmptyScanBackAreANewArrival)
{
    seePeople(2);
    step(20);
    ASSERT_EQ(countLog("PERSON SEEN x2 [NET-01]"), 1);
    feeds[0]->setStatus(CameraFeed::Status::fault);
    step(5);
    feeds[0]->setStatus(CameraFeed::Status::live);
    vision.play({ScriptedVision::firstLook(), ScriptedVision::people(0), ScriptedVision::people(2)});
    step(6);
    EXPECT_EQ(lines("NO ONE IN VIEW [NET-01]"), 1) << "the scene back is empty";
    EXPECT_EQ(countLog("PERSON SEEN x2 [NET-01]"), 2);
    EXPECT_TRUE(waitUntil([&] { return arrivals() == 2 && sirens->size() == 2; }));
    step(20);
    EXPECT_EQ(countLog("LOITERING"), 0) << "their clock started when they came";
    step(16);
    EXPECT_EQ(countLog("LOITERING"), 1);
}

// A fast camera that freezes for 4 s every 20 s (Wi-Fi hiccups) keeps its
// animal's name: announced once.
TEST_F(StoppedCamera, AnAnimalNamedBeforeAShortFreezeIsNotAnnouncedAgain)
{
    vision.play({ScriptedVision::animals({"CAT"})});
    for (int round = 0; round < 4; ++round) {
        step(16);
        stalled.insert(feeds[0]);
        step(4);
        stalled.clear();
    }
    step(6);
    EXPECT_EQ(countLog("ANIMAL SEEN: CAT [NET-01]"), 1);
}

// LOITERING is said only of people a live picture shows. Their stay runs on
// while their camera is stalled, but the line waits for the first scan back
// that confirms them, and is never said when they are gone by then or the
// camera is not back within its grace.
TEST_F(StoppedCamera, LoiteringIsSaidOnlyOfPeopleALivePictureShows)
{
    const struct
    {
        const char *name;
        int stallFor;
        bool stillThere;
        int loiterings;
        int notLive;
    } cases[] = {
        {"a 40 s stall, back to an empty scene", 40, false, 0, 1},
        {"a 12 s stall, the people still there", 12, true, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wire();
        seePeople(2);
        while (countLog("PERSON SEEN x2 [NET-01]") == 0)
            step();
        step(25);
        ASSERT_EQ(countLog("LOITERING"), 0);

        stalled.insert(feeds[0]);
        for (int s = 0; s < c.stallFor; ++s) {
            step();
            ASSERT_EQ(countLog("LOITERING"), 0) << s + 1 << " s into the stall";
        }
        stalled.clear();
        vision.play({ScriptedVision::people(c.stillThere ? 2 : 0)});
        int scansBack = 0;
        for (int s = 0; s < 40; ++s) {
            const int scans = vision.analyses();
            step();
            scansBack += vision.analyses() - scans;
            if (scansBack == 1)
                EXPECT_EQ(countLog("LOITERING"), c.loiterings) << "at the first scan back";
        }
        EXPECT_EQ(countLog("LOITERING"), c.loiterings);
        EXPECT_EQ(lines("NO ONE IN VIEW [NET-01] — CAMERA NOT LIVE"), c.notLive);
        EXPECT_EQ(countLog("PERSON SEEN"), 1);
    }
}

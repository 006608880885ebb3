#include "intel/ScriptedVision.h"
#include "loop/LoopEnv.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"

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

    ScriptedVision vision;
    QList<CameraFeed *> feeds;
    std::unique_ptr<QSignalSpy> sirens;
};
} // namespace

// A stream that stalls stays live for its own stall limit; its frozen
// picture is never scanned again, and after 3 s its people are gone, so
// loitering never counts on them.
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
    EXPECT_EQ(countLog("NO ONE IN VIEW"), 0) << "a stall is not reported as people leaving";
    EXPECT_EQ(countLog("ALL GOOD — 02 CAMERAS · PEOPLE CLEAR"), 1);

    // Pictures again: looked at afresh.
    stalled.clear();
    seePeople(3);
    step(4);
    EXPECT_EQ(vision.analyses(), scans + 2);
    EXPECT_TRUE(manager->intel()->humanPresent());
    EXPECT_FALSE(feeds[0]->pictureFrozen());
}

// Its first picture back within 20 s of its last one, with the same people
// in view: no second arrival (no line, narration, capture, clip or alarm),
// nothing counted while it was down; afterwards people come and go as ever.
// Back later, they are announced again.
TEST_F(StoppedCamera, ACameraBackSoonWithTheSamePeopleAnnouncesNoSecondArrival)
{
    const struct
    {
        const char *name;
        bool stalls; // else the stream ends
        int seconds;
        bool announcedAgain;
        int passesLate = 0; // back, it sends for this long before the console's next pass
    } cases[] = {
        {"a 3 s drop", false, 3, false},
        {"a 6 s stall", true, 6, false},
        {"a 12 s drop", false, 12, false},
        {"a drop back 18 s after its last picture", false, 17, false},
        {"the same on a loaded machine whose passes come 6 s late", false, 17, false, 6},
        {"a 20 s drop", false, 20, true},
        {"a drop back 25 s after its last picture", false, 24, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wire();
        seePeople(4);
        step(6);
        ASSERT_EQ(countLog("PERSON SEEN x4 [NET-01]"), 1);
        ASSERT_TRUE(waitUntil([&] { return arrivals() == 1 && sirens->size() == 1; }));

        if (c.stalls)
            stalled.insert(feeds[0]);
        else
            feeds[0]->setStatus(CameraFeed::Status::fault);
        step(c.seconds);
        EXPECT_FALSE(manager->intel()->humanPresent());
        EXPECT_EQ(manager->ops()->currentPeople(), 0) << "nothing is counted while it is down";
        stalled.clear();
        feeds[0]->setStatus(CameraFeed::Status::live);
        seePeople(4);
        for (int s = 0; s < c.passesLate; ++s) {
            clock.advance(1);
            resend(feeds[0]);
        }
        step(10);
        ASSERT_TRUE(manager->intel()->humanPresent());
        EXPECT_EQ(manager->ops()->currentPeople(), 4);
        const int again = c.announcedAgain ? 1 : 0;
        EXPECT_EQ(countLog("PERSON SEEN x4 [NET-01]"), 1 + again);
        EXPECT_FALSE(waitUntil([&] { return arrivals() > 1 + again; }, 300));
        EXPECT_EQ(arrivals(), 1 + again);
        EXPECT_EQ(sirens->size(), 1 + again);

        // They leave, and someone comes: as ever.
        vision.play({ScriptedVision::people(0)});
        step(14);
        EXPECT_EQ(countLog("NO ONE IN VIEW [NET-01]"), 1);
        vision.play({ScriptedVision::people(1)});
        step(2);
        EXPECT_EQ(countLog("PERSON SEEN x1 [NET-01]"), 1);
        EXPECT_TRUE(waitUntil([&] { return arrivals() == 2 + again; }));
    }
}

// Loitering's clock stops while the camera with people in view is away a
// moment: the time before counts on, the time away does not, and a warning
// already given is not given again for the same people.
TEST_F(StoppedCamera, AShortDropStopsLoiteringsClockWithoutStartingItOver)
{
    seePeople(2);
    step(20);
    ASSERT_TRUE(manager->intel()->humanPresent());
    feeds[0]->setStatus(CameraFeed::Status::fault);
    step(5);
    EXPECT_EQ(countLog("LOITERING"), 0) << "the time away is not time in view";
    feeds[0]->setStatus(CameraFeed::Status::live);
    seePeople(2);
    step(16);
    EXPECT_EQ(countLog("LOITERING"), 1) << "20 s before the drop count on";

    feeds[0]->setStatus(CameraFeed::Status::fault);
    step(3);
    feeds[0]->setStatus(CameraFeed::Status::live);
    seePeople(2);
    step(40);
    EXPECT_EQ(countLog("LOITERING"), 1) << "the same people, already warned of";

    // Away longer: whoever is there after is timed afresh.
    feeds[0]->setStatus(CameraFeed::Status::fault);
    step(20);
    feeds[0]->setStatus(CameraFeed::Status::live);
    seePeople(2);
    step(20);
    EXPECT_EQ(countLog("LOITERING"), 1);
    step(16);
    EXPECT_EQ(countLog("LOITERING"), 2);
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

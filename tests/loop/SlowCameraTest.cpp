#include "intel/ScriptedVision.h"
#include "loop/LoopEnv.h"
#include "loop/ScriptedStream.h"
#include "ops/ClipRecorder.h"
#include "ops/OpsEngine.h"

// Cheap cameras, snapshot streams and phones saving power send a picture
// every few seconds: between two of them the camera is live, and its people
// count as a fast camera's do.
namespace {
class SlowCamera : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        wire();
    }
    void TearDown() override
    {
        stopClip();
        LoopEnv::TearDown();
    }
    // A fresh controller's wall of one live camera, the primary one.
    void wire()
    {
        // Nothing answers here: a scene report on an arrival asks no one.
        defaults->set("localModelURL", "http://127.0.0.1:9/v1");
        platform.vision = &vision;
        feed = liveWall({"A"}).first();
        manager->intel()->host = manager.get();
        manager->ops()->manager = manager.get();
        manager->setPrimaryID(feed->id());
        manager->ops()->setAutoClips(true);
        sinceLast = 1e9;
    }
    void stopClip()
    {
        if (!manager || !manager->recording())
            return;
        manager->recorder()->pumpNow(2);
        manager->toggleRecording();
        waitUntil([&] { return !manager->recording(); }, 20000);
    }
    // Passes a second apart, the camera sending a picture of its own every
    // `interval` seconds. Nothing measures its pictures: a stream that
    // measures one in five has measured none of its first few.
    void run(double seconds, double interval, const std::function<void()> &eachPass = {})
    {
        runSending(seconds, [&] {
            sinceLast += 0.1;
            if (sinceLast + 1e-6 < interval)
                return false;
            sinceLast = 0;
            return true;
        }, eachPass);
    }
    // The same, the camera sending in a tenth of a second when `sends` says so.
    void runSending(double seconds, const std::function<bool()> &sends, const std::function<void()> &eachPass = {})
    {
        for (int pass = 0; pass < int(seconds); ++pass) {
            for (int tenth = 0; tenth < 10; ++tenth) {
                clock.advance(0.1);
                if (sends())
                    feed->keepPicture(pattern(++pictures % 7, 640, 360), {}, nullptr);
            }
            runTick();
            if (eachPass)
                eachPass();
        }
    }
    int arrivals() const { return countActivity("A person entered the frame on the A."); }

    ScriptedVision vision;
    CameraFeed *feed = nullptr;
    double sinceLast = 1e9; // the first picture comes at once
    int pictures = 0;
};
} // namespace

// One arrival, with its capture and clip, loitering after 30 s, and no
// "people clear" while they stay.
TEST_F(SlowCamera, APictureEveryFewSecondsCountsItsPeopleAsAFastCameraDoes)
{
    for (const double interval : {4.0, 3.3}) {
        SCOPED_TRACE(interval);
        stopClip();
        make();
        wire();
        const qsizetype saved = evidenceFiles().size();
        vision.play({ScriptedVision::firstLook(), ScriptedVision::people(3)});
        std::optional<int> arrivedAt;
        int pass = 0, missing = 0;
        run(150, interval, [&] {
            ++pass;
            if (!arrivedAt && manager->intel()->humanPresent())
                arrivedAt = pass;
            if (arrivedAt && !manager->intel()->humanPresent())
                ++missing;
            if (arrivedAt && pass == *arrivedAt + 25) {
                EXPECT_EQ(countLog("LOITERING"), 0);
            }
        });
        ASSERT_TRUE(arrivedAt);
        EXPECT_LE(*arrivedAt, 12);
        EXPECT_EQ(missing, 0) << "they never left the view";
        EXPECT_EQ(countLog("PERSON SEEN x3 [NET-01]"), 1);
        // The arrival's narration, clip and capture follow the capture's
        // write, which reports back from another thread.
        EXPECT_TRUE(waitUntil([&] { return arrivals() == 1 && manager->recording(); }, 20000))
            << "the arrival's narration and clip";
        EXPECT_EQ(countLog("PEOPLE CLEAR"), 0);
        EXPECT_EQ(countLog("LOITERING"), 1);

        EXPECT_EQ(countLog("TOO DARK"), 0) << "a picture not measured yet is not a dark one";
        EXPECT_EQ(manager->snapshots().size(), 1);
        manager->waitForEvidence();
        EXPECT_EQ(evidenceFiles().size(), saved + 1);
    }
}

// A camera that sends in bursts (ten a second for 5 s, then 8 s of nothing on
// the same connection, as cameras sending on motion do) is live through its
// usual pauses: its people, always in view, are one stay, HUMAN on every
// status line and loitering 30 s after they came.
TEST_F(SlowCamera, ACameraSendingInBurstsKeepsItsPeopleThroughItsPauses)
{
    vision.play({ScriptedVision::firstLook(), ScriptedVision::people(2)});
    int tenths = 0;
    std::optional<int> arrivedAt, loiteredAt;
    int pass = 0;
    runSending(250, [&] { return tenths++ % 130 < 50; }, [&] {
        ++pass;
        if (!arrivedAt && countLog("PERSON SEEN x2 [NET-01]") == 1)
            arrivedAt = pass;
        if (!loiteredAt && countLog("LOITERING") == 1)
            loiteredAt = pass;
    });
    ASSERT_TRUE(arrivedAt);
    ASSERT_TRUE(loiteredAt);
    EXPECT_NEAR(*loiteredAt - *arrivedAt, 30, 1);
    EXPECT_EQ(countLog("PERSON SEEN"), 1);
    EXPECT_EQ(countLog("LOITERING"), 1);
    EXPECT_EQ(countLog("NO ONE IN VIEW"), 0);
    EXPECT_EQ(countLog("PEOPLE HUMAN x2"), 4) << "every status line";
    EXPECT_EQ(countLog("PEOPLE CLEAR"), 0);
}

// A ten-a-second camera that stops shows STANDBY within 4 s, and no rate.
TEST_F(SlowCamera, AFastCameraThatStopsIsStandbyWithinFourSeconds)
{
    bool sending = true;
    runSending(20, [&] { return sending; });
    ASSERT_EQ(feed->shownStatus(), CameraFeed::Status::live);
    sending = false;
    std::optional<int> standbyAfter;
    int pass = 0;
    runSending(6, [&] { return false; }, [&] {
        ++pass;
        if (!standbyAfter && feed->shownStatus() == CameraFeed::Status::standby)
            standbyAfter = pass;
    });
    ASSERT_TRUE(standbyAfter);
    EXPECT_LE(*standbyAfter, 4);
}

// A camera that sends on motion: 2 s bursts, then 12 s or 16 s of nothing on
// the same connection. The console cuts the first pauses at its 10 s stall
// limit and asks again at once, so the next burst ends each on the new
// connection: two such pauses learned, the limit covers them and the camera
// keeps one connection from then on. Its people, always in view, are one
// stay: one arrival, no "not live", and LOITERING once, 30 s after they came
// or, that moment falling in a pause, at the first scan of the next burst.
TEST_F(SlowCamera, ACameraPausingLongerThanTheStallLimitLearnsItsPausesAndKeepsItsPeople)
{
    vision.play({ScriptedVision::firstLook(), ScriptedVision::people(2)});
    ScriptedStream stream(clock, feed, [&] { return pattern(++pictures % 7, 640, 360); });
    const int cycle = 20 + 120 + 20 + 160; // tenths
    int tenths = 0, pass = 0, connectionsAtSecondPauseEnd = 0;
    std::optional<int> arrivedAt, loiteredAt;
    int scanAtLoitering = 0;
    for (; pass < 160; ++pass) {
        for (int t = 0; t < 10; ++t, ++tenths) {
            const int at = tenths % cycle;
            const bool sends = at < 20 || (at >= 140 && at < 160);
            stream.tenth(sends ? ScriptedStream::Camera::sends : ScriptedStream::Camera::silent);
            if (tenths == cycle)
                connectionsAtSecondPauseEnd = stream.connections;
        }
        const int scans = vision.analyses();
        runTick();
        if (!arrivedAt && countLog("PERSON SEEN x2 [NET-01]") == 1)
            arrivedAt = pass;
        if (!loiteredAt && countLog("LOITERING") == 1) {
            loiteredAt = pass;
            scanAtLoitering = vision.analyses() - scans;
        }
    }
    EXPECT_LE(stream.connections, 3);
    EXPECT_EQ(stream.connections, connectionsAtSecondPauseEnd) << "none after the second pause";
    ASSERT_TRUE(arrivedAt);
    ASSERT_TRUE(loiteredAt);
    const int after = *loiteredAt - *arrivedAt;
    EXPECT_TRUE(std::abs(after - 30) <= 2 || (after > 30 && scanAtLoitering == 1))
        << "LOITERING " << after << " s after the arrival";
    EXPECT_EQ(countLog("PERSON SEEN"), 1);
    EXPECT_EQ(countLog("LOITERING"), 1);
    EXPECT_EQ(countLog("NO ONE IN VIEW"), 0);
    EXPECT_EQ(countLog("PEOPLE CLEAR"), 0);
}

// A camera sending one picture every 25 s on its open connection: its pace
// not known yet, each gap is within its 30 s stall limit, so no absence. Its
// memory is kept and its people are confirmed at its second picture.
TEST_F(SlowCamera, ACameraSendingEveryTwentyFiveSecondsConfirmsItsPeopleAtItsSecondPicture)
{
    vision.playRemembering(2);
    std::optional<int> arrivedAt;
    int pass = 0;
    run(80, 25, [&] {
        ++pass;
        if (!arrivedAt && manager->intel()->humanPresent())
            arrivedAt = pass;
    });
    ASSERT_TRUE(arrivedAt);
    EXPECT_LE(*arrivedAt, 27) << "its second picture comes 25 s after its first";
    EXPECT_EQ(countLog("PERSON SEEN x2 [NET-01]"), 1);
    EXPECT_TRUE(vision.forgotten().isEmpty());
}

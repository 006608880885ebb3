#include "intel/ScriptedVision.h"
#include "loop/LoopEnv.h"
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
        for (int pass = 0; pass < int(seconds); ++pass) {
            for (int tenth = 0; tenth < 10; ++tenth) {
                clock.advance(0.1);
                sinceLast += 0.1;
                if (sinceLast + 1e-6 >= interval) {
                    sinceLast = 0;
                    feed->keepPicture(pattern(++pictures % 7, 640, 360), {}, nullptr);
                }
            }
            runTick();
            if (eachPass)
                eachPass();
        }
    }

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
        // The capture is written off the main thread; the narration, siren
        // and clip follow when it reports back, however late that is.
        waitUntil([&] { return manager->snapshots().size() == 1 && manager->recording(); }, 30000);
        EXPECT_EQ(missing, 0) << "they never left the view";
        EXPECT_EQ(countLog("PERSON SEEN x3 [NET-01]"), 1);
        EXPECT_EQ(countActivity("A person entered the frame on the A."), 1);
        EXPECT_EQ(countLog("PEOPLE CLEAR"), 0);
        EXPECT_EQ(countLog("LOITERING"), 1);
        EXPECT_TRUE(manager->recording()) << "the arrival's clip";

        EXPECT_EQ(countLog("TOO DARK"), 0) << "a picture not measured yet is not a dark one";
        EXPECT_EQ(manager->snapshots().size(), 1);
        EXPECT_EQ(evidenceFiles().size(), saved + 1);
    }
}

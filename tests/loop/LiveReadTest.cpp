#include "intel/ScriptedVision.h"
#include "loop/LoopEnv.h"

// A live read is made from the scans of the camera it reads: it waits until
// they could have confirmed anyone, so finding nobody never turns into a
// quiet read of a busy view.
namespace {
using Step = ScriptedVision::Step;

class LiveRead : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        // Nothing answers here: a scene report on an arrival asks no one.
        defaults->set("localModelURL", "http://127.0.0.1:9/v1");
        platform.vision = &vision;
        feeds = liveWall({"A", "B"});
        for (CameraFeed *f : feeds)
            f->setLatestFrame(pattern(0, 1280, 720));
        manager->intel()->host = manager.get();
        manager->analyst()->setStandIn(true, false);
        // No evidence captures: their own reads would mix with these.
        manager->setArmed(false);
    }
    void scan(const QString &code, const Step &sees)
    {
        vision.play({sees});
        QImage frame(256, 128, QImage::Format_RGB32);
        frame.fill(Qt::gray);
        QCoro::waitFor(manager->intel()->scan(frame, code));
    }
    // Whether an automatic read was handed to the analyst.
    bool liveWatch()
    {
        clock.advance(8);
        const QDateTime before = manager->lastAnalysis();
        manager->requestAnalysis("LIVE WATCH", nullptr, false, false);
        return manager->lastAnalysis() != before;
    }
    const QList<CloudAnalyst::Request> &handed() const { return manager->analyst()->handedRequests(); }

    ScriptedVision vision;
    QList<CameraFeed *> feeds;
};
} // namespace

TEST_F(LiveRead, WaitsUntilTheScansOfItsCameraCouldConfirmAnyone)
{
    const Step first = ScriptedVision::firstLook(), nobody = ScriptedVision::people(0),
               three = ScriptedVision::people(3);
    EXPECT_FALSE(liveWatch()) << "no scan yet";
    scan("NET-01", first);
    EXPECT_FALSE(liveWatch()) << "the camera's first scan";
    scan("NET-01", ScriptedVision::throws());
    EXPECT_FALSE(liveWatch()) << "a failed scan";
    scan("NET-01", three);
    ASSERT_TRUE(liveWatch()) << "a scan that could confirm";
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 1; }));
    EXPECT_TRUE(handed()[0].context.contains("Humans: 3."));
    scan("NET-01", nobody);
    EXPECT_FALSE(liveWatch()) << "missed people that presence still counts";

    // The scanned camera changes: the old camera's scans say nothing of it.
    manager->setPrimaryID(feeds[1]->id());
    EXPECT_FALSE(liveWatch()) << "right after B became the scanned camera";
    scan("NET-02", first);
    EXPECT_FALSE(liveWatch()) << "B's first scan";
    scan("NET-02", nobody);
    ASSERT_TRUE(liveWatch()) << "B's second scan could confirm: now nobody means nobody";
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_EQ(handed()[1].source, "NET-02");
    EXPECT_TRUE(handed()[1].context.contains("Humans: 0."));

    // A camera that is not the one scanned is read as before.
    clock.advance(8);
    manager->requestAnalysis("MANUAL NET-01", feeds[0], true, true);
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 3; }));
}

TEST_F(LiveRead, AnOperatorsReadIsMadeOnceTheScansCanSpeak)
{
    scan("NET-01", ScriptedVision::firstLook());
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    EXPECT_TRUE(handed().isEmpty());
    scan("NET-01", ScriptedVision::people(2));
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 1; }));
    EXPECT_EQ(handed()[0].trigger, "OPERATOR");
    EXPECT_TRUE(handed()[0].explicitRequest);
    EXPECT_TRUE(handed()[0].context.contains("Humans: 2."));

    // One the scans take too long to settle is dropped, not made much later.
    manager->setPrimaryID(feeds[1]->id());
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    scan("NET-02", ScriptedVision::firstLook());
    clock.advance(13);
    const QDateTime before = manager->lastAnalysis();
    scan("NET-02", ScriptedVision::people(0));
    EXPECT_FALSE(waitUntil([&] { return manager->lastAnalysis() != before; }, 300)) << "asked 13 s before";
    EXPECT_TRUE(liveWatch()) << "the scans speak now";
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_EQ(handed()[1].trigger, "LIVE WATCH");
}

#include "loop/LoopEnv.h"

namespace {
class Analysis : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        feed = liveWall({"A"})[0];
        feed->setLatestFrame(pattern(0, 1280, 720));
        // The first flag says whether there is an analyst at all, the second whether it is busy.
        manager->analyst()->setStandIn(true, false);
    }
    // Whether the request was handed over (its time recorded).
    bool ask(const QString &trigger = "LIVE WATCH", bool force = false)
    {
        // A request passed on at the very same clock reading as the last would look refused, so
        // tests move the clock in between.
        const qint64 before = manager->lastAnalysisMs();
        manager->requestAnalysis(trigger, nullptr, force, false);
        return manager->lastAnalysisMs() != before;
    }
    const QList<CloudAnalyst::Request> &handed() const { return manager->analyst()->handedRequests(); }
    CameraFeed *feed = nullptr;
};
} // namespace

TEST_F(Analysis, UnforcedRequestsAreSpacedMoreThanSevenSeconds)
{
    EXPECT_TRUE(ask());
    clock.advance(7.0);
    EXPECT_FALSE(ask()) << "7.0 s later";
    clock.advance(0.1);
    EXPECT_TRUE(ask()) << "7.1 s later";
    clock.advance(0.5);
    EXPECT_TRUE(ask("OPERATOR", true)) << "forced: any spacing";
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 3; }));
    QStringList triggers;
    for (const CloudAnalyst::Request &r : handed()) {
        triggers << r.trigger;
        EXPECT_EQ(r.frameSize, QSize(640, 360)) << "the analyst reads a 640-wide frame";
    }
    EXPECT_EQ(triggers.count("OPERATOR"), 1);

    manager->analyst()->setStandIn(true, true);
    clock.advance(60);
    EXPECT_FALSE(ask("OPERATOR", true)) << "force does not override busy";
}

TEST_F(Analysis, WithoutAFrameOrAnAnalystNothingMoves)
{
    feed->setLatestFrame(nullptr);
    EXPECT_FALSE(ask());
    feed->setLatestFrame(pattern());
    EXPECT_TRUE(ask()) << "the frameless request did not delay this one";

    manager->analyst()->setStandIn(false, false); // booting finds no backend
    clock.advance(60);
    EXPECT_FALSE(ask("OPERATOR", true));
}

TEST_F(Analysis, ContextTextDescribesVisionAndMeters)
{
    set(feed, 0.047, 0.009);
    // Values are cut, not rounded: 0.047 gives 4%, 0.009 gives 0% and -51.7 gives -51. Below,
    // 0.237 likewise gives 23%.
    loud(feed, -51.7);
    IntelEngine::Results seen;
    seen.humanCount = 1;
    manager->intel()->publish(seen);
    manager->setNarration(DeviceManager::Narration::hindi);
    feed->setNightMode(CameraFeed::NightMode::on);
    feed->setNightOn(true);
    ASSERT_TRUE(ask("MANUAL NET-01", true));
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 1; }));
    EXPECT_EQ(handed()[0].context, "Vision labels: . Humans: 1. Animals: . Luma 4%. Motion 0%. Audio -51dBFS. "
                                   "NightVision: ON (frame is brightness-boosted).");
    EXPECT_TRUE(handed()[0].hindi);
    EXPECT_EQ(handed()[0].source, "NET-01");

    SceneLabel sofa, lamp;
    sofa.name = "SOFA";
    lamp.name = "LAMP";
    seen.labels = {sofa, lamp};
    seen.humanCount = 0;
    seen.animals = {"Cat", "Dog"};
    manager->intel()->publish(seen);
    // The night mode stays on here; the text follows this switch alone and says OFF.
    feed->setNightOn(false);
    set(feed, 0.5, 0.237);
    loud(feed, -3);
    clock.advance(8);
    ASSERT_TRUE(ask());
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_EQ(handed()[1].context, "Vision labels: SOFA, LAMP. Humans: 0. Animals: Cat, Dog. Luma 50%. Motion 23%. "
                                   "Audio -3dBFS. NightVision: OFF.");
}

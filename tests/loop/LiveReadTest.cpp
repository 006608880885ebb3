#include "intel/ScriptedVision.h"
#include "loop/LoopEnv.h"
#include "missions/ChatEngine.h"
#include "ops/OpsEngine.h"
#include <algorithm>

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
        wire();
        manager->analyst()->setStandIn(true, false);
    }
    // Two live cameras, scripted vision, no stand-in analyst yet.
    void wire()
    {
        LoopEnv::SetUp();
        // Nothing answers here: a scene report on an arrival asks no one.
        defaults->set("localModelURL", "http://127.0.0.1:9/v1");
        platform.vision = &vision;
        feeds = liveWall({"A", "B"});
        for (CameraFeed *f : feeds)
            f->setLatestFrame(pattern(0, 1280, 720));
        manager->intel()->host = manager.get();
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
        const qint64 before = manager->lastAnalysisMs();
        manager->requestAnalysis("LIVE WATCH", nullptr, false, false);
        return manager->lastAnalysisMs() != before;
    }
    const QList<CloudAnalyst::Request> &handed() const { return manager->analyst()->handedRequests(); }

    ScriptedVision vision;
    QList<CameraFeed *> feeds;
};

// The same wall with the analyst on this computer and no model server.
class LocalRead : public LiveRead
{
protected:
    void SetUp() override
    {
        wire();
        manager->analyst()->host = manager.get();
        manager->analyst()->setUseLocal(true);
    }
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

    // The operator asked: slow scans make it late, not lost (it used to be
    // dropped without a word after 12 s).
    manager->setPrimaryID(feeds[1]->id());
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    scan("NET-02", ScriptedVision::firstLook());
    clock.advance(13);
    scan("NET-02", ScriptedVision::people(0));
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_EQ(handed()[1].trigger, "OPERATOR");
    EXPECT_EQ(handed()[1].source, "NET-02");

    // Scans that never settle: after a minute a line says why it was not made.
    manager->setPrimaryID(feeds[0]->id());
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    for (int i = 0; i < 31; ++i) {
        clock.advance(2);
        scan("NET-01", ScriptedVision::throws());
    }
    EXPECT_TRUE(waitUntil([&] { return countLog("AI READ [NET-01] NOT MADE — THE VISION SCANS WERE NOT READY AFTER 60 S") == 1; }));
    EXPECT_EQ(handed().size(), 2);
}

// A read of a camera the scans are not looking at (a motion event on it, or
// the operator's read from its tile) is made from its own picture: the
// scanned camera's people are never counted on it.
TEST_F(LiveRead, AnotherCamerasReadCarriesItsOwnFindings)
{
    scan("NET-01", ScriptedVision::firstLook());
    scan("NET-01", ScriptedVision::people(4));
    ASSERT_EQ(manager->intel()->humanCount(), 4);
    const struct
    {
        const char *name;
        Step still;
        QStringList has, hasNot;
    } cases[] = {
        {"a cat alone", ScriptedVision::animals({"cat"}), {"Humans: 0. Animals: CAT. "}, {"Humans: 4"}},
        {"one person", ScriptedVision::people(1), {"Humans: 1. Animals: . "}, {"Humans: 4"}},
        {"nothing can look at the picture", ScriptedVision::throws(), {"Vision labels: . Luma "}, {"Humans", "Animals"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vision.playStill(c.still);
        for (const auto &[trigger, forced] : {std::pair{"MOTION", false}, {"MANUAL NET-02", true}}) {
            const qsizetype before = handed().size();
            clock.advance(8);
            manager->requestAnalysis(trigger, feeds[1], forced, forced);
            ASSERT_TRUE(waitUntil([&] { return handed().size() == before + 1; })) << trigger;
            const CloudAnalyst::Request &r = handed().last();
            EXPECT_EQ(r.source, "NET-02");
            for (const QString &t : c.has)
                EXPECT_TRUE(r.context.contains(t)) << r.context.toStdString();
            for (const QString &t : c.hasNot)
                EXPECT_FALSE(r.context.contains(t)) << r.context.toStdString();
        }
    }
    // The scanned camera's own read still comes from its scans, with no extra look.
    const int looks = vision.stills();
    EXPECT_TRUE(liveWatch());
    ASSERT_TRUE(waitUntil([&] { return handed().last().source == "NET-01"; }));
    EXPECT_TRUE(handed().last().context.contains("Humans: 4."));
    EXPECT_EQ(vision.stills(), looks);
}

// While the analyst is busy the operator's reads wait, one per camera, and
// are made when it is free; an automatic read never takes their place.
TEST_F(LiveRead, AnOperatorsReadWhileTheAnalystIsBusyIsMadeAfterwards)
{
    scan("NET-01", ScriptedVision::firstLook());
    scan("NET-01", ScriptedVision::people(2));
    manager->analyst()->setStandIn(true, true);
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    manager->requestAnalysis("INTIMATE SCENE", nullptr, true, false);
    manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
    manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
    EXPECT_FALSE(waitUntil([&] { return !handed().isEmpty(); }, 200)) << "busy";

    manager->analyst()->setStandIn(true, false);
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_FALSE(waitUntil([&] { return handed().size() > 2; }, 200)) << "one per camera";
    EXPECT_EQ(handed()[0].trigger, "OPERATOR");
    EXPECT_EQ(handed()[0].source, "NET-01");
    EXPECT_TRUE(handed()[0].context.contains("Humans: 2."));
    EXPECT_EQ(handed()[1].trigger, "MANUAL NET-02");
    for (const CloudAnalyst::Request &r : handed())
        EXPECT_TRUE(r.explicitRequest);

    // An analyst that stays busy: the read is dropped with a line, not in silence.
    manager->analyst()->setStandIn(true, true);
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    clock.advance(30);
    runTick();
    EXPECT_EQ(countLog("NOT MADE"), 0) << "30 s is not too long to wait";
    clock.advance(31);
    runTick();
    EXPECT_EQ(countLog("AI READ [NET-01] NOT MADE — THE ANALYST WAS STILL BUSY AFTER 60 S"), 1);
    manager->analyst()->setStandIn(true, false);
    EXPECT_FALSE(waitUntil([&] { return handed().size() > 2; }, 200));
}

// The on-device analyst's read of another camera speaks of that camera
// alone, and says nothing of people it could not look for.
TEST_F(LocalRead, AnotherCamerasReadOnThisComputer)
{
    scan("NET-01", ScriptedVision::firstLook());
    scan("NET-01", ScriptedVision::people(4));
    vision.playStill(ScriptedVision::animals({"cat"}));
    manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
    ASSERT_TRUE(waitUntil([&] { return manager->analyst()->readOf("NET-02").has_value(); }));
    EXPECT_EQ(manager->analyst()->readOf("NET-02")->report, "an animal is present (cat).");

    vision.playStill(ScriptedVision::throws());
    clock.advance(8);
    manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
    ASSERT_TRUE(waitUntil([&] { return manager->analyst()->readOf("NET-02")->report != "an animal is present (cat)."; }));
    const QString said = manager->analyst()->readOf("NET-02")->report.value_or("");
    EXPECT_FALSE(said.contains("quiet")) << said.toStdString();
    EXPECT_FALSE(said.contains("people")) << said.toStdString();
}

// An animal the vision counts but cannot name yet is an animal for every
// read and for the chat: it is marked on the tile, so no read may call the
// view quiet.
TEST_F(LiveRead, AnAnimalNotYetNamedIsInEveryReadsFindings)
{
    VisionBackend::Findings unnamed;
    unnamed.animals.append({QRectF(0.2, 0.1, 0.6, 0.8), {}});
    scan("NET-01", ScriptedVision::firstLook());
    scan("NET-01", ScriptedVision::findings(unnamed));
    ASSERT_TRUE(liveWatch());
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 1; }));
    EXPECT_TRUE(handed()[0].context.contains("Humans: 0. Animals: ANIMAL. ")) << handed()[0].context.toStdString();
    manager->chat()->manager = manager.get();
    EXPECT_TRUE(manager->chat()->buildContext({}, {}).contains("Animals: ANIMAL. "));

    // Named beside it, each by the name its mark shows.
    VisionBackend::Findings both = unnamed;
    both.animals.append({QRectF(0.1, 0.1, 0.2, 0.2), {{"cat", 0.7}}});
    scan("NET-01", ScriptedVision::findings(both));
    EXPECT_EQ(manager->intel()->animalsInView(), QStringList({"ANIMAL", "CAT"}));

    // Another camera's read, from its own picture.
    vision.playStill(ScriptedVision::findings(unnamed));
    manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_TRUE(handed()[1].context.contains("Humans: 0. Animals: ANIMAL. ")) << handed()[1].context.toStdString();
}

TEST_F(LocalRead, AnOperatorsReadOfAnAnimalNotYetNamedSaysAnAnimalIsThere)
{
    VisionBackend::Findings unnamed;
    unnamed.animals.append({QRectF(0.2, 0.1, 0.6, 0.8), {}});
    scan("NET-01", ScriptedVision::firstLook());
    scan("NET-01", ScriptedVision::findings(unnamed));
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    ASSERT_TRUE(waitUntil([&] { return manager->analyst()->readOf("NET-01").has_value(); }));
    EXPECT_EQ(manager->analyst()->readOf("NET-01")->report, "an animal is present.");
}

// A camera that stops sending keeps its last picture; what that showed is
// no sighting: no read of it, no loitering, no people in the status line,
// and once it is live again it is looked at afresh.
TEST_F(LocalRead, ACameraThatStopsWithPeopleInViewCountsNoOneAfterwards)
{
    manager->ops()->manager = manager.get();
    vision.play({ScriptedVision::firstLook(), ScriptedVision::people(6)});
    step(10);
    ASSERT_EQ(countLog("PERSON SEEN x6 [NET-01]"), 1);
    ASSERT_TRUE(waitUntil([&] { return countActivity("6 people are in view") == 1; })) << "the read of pass 8";

    const int scans = vision.analyses();
    const qint64 lastRead = manager->lastAnalysisMs();
    feeds[0]->setStatus(CameraFeed::Status::fault);
    manager->requestAnalysis("OPERATOR", nullptr, true, true);
    // Its stream asks again every 5 s, in vain.
    int down = 0;
    step(50, [&] {
        if (++down % 5 == 0)
            feeds[0]->watch().attemptFailed(feeds[0]->watch().nowMs());
    });
    EXPECT_EQ(vision.analyses(), scans) << "its last picture is not scanned";
    EXPECT_EQ(manager->lastAnalysisMs(), lastRead) << "nor read";
    EXPECT_EQ(countActivity("6 people are in view"), 1);
    EXPECT_FALSE(manager->intel()->humanPresent());
    EXPECT_EQ(manager->ops()->currentPeople(), 0);
    EXPECT_EQ(countLog("LOITERING"), 0);
    EXPECT_EQ(countLog("ALL GOOD — 02 CAMERAS · PEOPLE CLEAR"), 1) << "the status line of pass 60";
    EXPECT_EQ(countLog("PEOPLE HUMAN"), 0);
    EXPECT_EQ(countLog("NO ONE IN VIEW"), 1) << "its people held 20 s, then said gone with it";
    EXPECT_EQ(countLog("NO ONE IN VIEW [NET-01] — CAMERA NOT LIVE"), 1);

    // Back live: a first look again, then the people and the operator's read.
    vision.play({ScriptedVision::firstLook(), ScriptedVision::people(6)});
    feeds[0]->setStatus(CameraFeed::Status::live);
    step(4);
    EXPECT_EQ(vision.analyses(), scans + 2);
    EXPECT_TRUE(vision.forgotten().contains(feeds[0]->id())) << "back after 50 s, nothing of before counts";
    EXPECT_EQ(countLog("PERSON SEEN x6 [NET-01]"), 2);
    ASSERT_TRUE(waitUntil([&] { return countActivity("6 people are in view") == 2; })) << "the operator's read";
}

// Another camera that is down: no automatic read of its last picture, and
// the operator's read says why it was not made once a minute has passed.
TEST_F(LiveRead, AReadOfACameraThatIsNotLiveIsNotMadeFromItsLastPicture)
{
    feeds[1]->setStatus(CameraFeed::Status::fault);
    clock.advance(8);
    manager->requestAnalysis("MOTION Δ30%", feeds[1], false, false);
    manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
    for (int i = 0; i < 61; ++i)
        step();
    const auto ofB = [&] {
        return std::count_if(handed().begin(), handed().end(), [](const auto &r) { return r.source == "NET-02"; });
    };
    EXPECT_FALSE(waitUntil([&] { return ofB() > 0; }, 200));
    EXPECT_EQ(countLog("AI READ [NET-02] NOT MADE — THE CAMERA WAS NOT LIVE AFTER 60 S"), 1);
}

// A stream stalled with its connection open stays live, but its frozen
// picture is not what is in front of it: no automatic read is made of it,
// and the operator's waits until a live picture comes.
TEST_F(LiveRead, AFrozenPictureIsNotRead)
{
    const auto readsOfB = [&] {
        return std::count_if(handed().begin(), handed().end(),
                             [](const CloudAnalyst::Request &r) { return r.source == "NET-02"; });
    };
    step(4);
    stalled.insert(feeds[1]);
    step(5);
    ASSERT_EQ(feeds[1]->status(), CameraFeed::Status::live);
    ASSERT_TRUE(feeds[1]->pictureFrozen());
    clock.advance(8);
    manager->requestAnalysis("LIVE WATCH", feeds[1], false, false);
    manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
    step(3);
    EXPECT_EQ(readsOfB(), 0);

    stalled.clear();
    step(2);
    ASSERT_TRUE(waitUntil([&] { return readsOfB() == 1; }));
    const auto read = std::find_if(handed().begin(), handed().end(),
                                   [](const CloudAnalyst::Request &r) { return r.source == "NET-02"; });
    EXPECT_EQ(read->trigger, "MANUAL NET-02") << "the operator's, once live";
}

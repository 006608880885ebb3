/*
 * Checks what the controller remembers about a camera: that it goes when the camera goes, and that
 * its waits are measured as durations. Both tests are tables of small functions. In the first, one
 * function leaves a trace on camera B, B is removed and added again under the same code and id,
 * and another shows that the trace is gone. In the second, one starts a wait and another asks
 * whether it is over, while a shared helper steps the wall clock. wire() builds a new controller
 * for each row, so no row inherits the state of another.
 */
#include "intel/ScriptedVision.h"
#include "fakes/WallSteps.h"
#include "loop/LoopEnv.h"
#include <functional>

// All the console keeps of a camera is in the camera's watch: a camera that
// leaves takes all of it along, and each wait in it is a duration, which a
// step of the wall clock neither cuts nor lengthens.
namespace {
using Step = ScriptedVision::Step;

class CameraLife : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        wire();
    }
    // A fresh controller's wall of two live cameras, scripted vision and a
    // stand-in analyst that keeps what it is handed.
    void wire()
    {
        make();
        // Nothing answers here: a scene report on an arrival asks no one.
        defaults->set("localModelURL", "http://127.0.0.1:9/v1");
        platform.vision = &vision;
        feeds = liveWall({"A", "B"});
        for (CameraFeed *f : feeds)
            f->setLatestFrame(pattern(0));
        manager->intel()->host = manager.get();
        manager->analyst()->host = manager.get();
        manager->analyst()->setStandIn(true, false);
        // Disarmed by default, so only rows that arm it themselves can save captures.
        manager->setArmed(false);
    }
    // Waits for the capture to end, and is true only if a picture was saved.
    bool captures(CameraFeed *f, const QString &trigger) { return await(manager->autoCapture(f, trigger, false)).has_value(); }
    void scan(const QString &code, const Step &sees)
    {
        // One step is queued for one scan, and the scan is waited for, so its effects are in place
        // on return.
        vision.play({sees});
        QImage frame(256, 128, QImage::Format_RGB32);
        frame.fill(Qt::gray);
        QCoro::waitFor(manager->intel()->scan(frame, code));
    }
    static Step intimate()
    {
        VisionBackend::Findings f;
        f.labels = {{"brassiere", 0.9}};
        return ScriptedVision::findings(f);
    }
    // The stream of B, removed and added again before the next pass, with
    // its short code again.
    CameraFeed *addedAgain()
    {
        // The address is copied before the feed is removed. With the same address and position the
        // new feed gets B's old id and code, which is what lets leftover state show. From then on
        // only the returned feed stands for B.
        const QUrl url = feeds[1]->networkURL();
        manager->removeFeed(feeds[1]);
        auto *again = new CameraFeed(url, "B", 1, &clock, manager.get());
        again->setStatus(CameraFeed::Status::live);
        set(again, 0.5, 0.0);
        manager->setFeeds(manager->feeds() + QList<CameraFeed *>{again});
        return again;
    }

    ScriptedVision vision;
    QList<CameraFeed *> feeds;
};

// Given straight to the analyst as a finished reply, so the row needs no request to be made first.
const QString readOfB = QStringLiteral(R"({"observation": "Two people stand at the gate.", "delta": "NONE",
    "match": false, "subject": "", "count_delta": 0, "priority": 1, "tags": []})");
} // namespace

TEST_F(CameraLife, ACameraThatLeavesTakesAllOfItselfAlongFromEveryPart)
{
    struct Row
    {
        const char *name;
        std::function<void(CameraFeed *)> leaveMark; // on B, before it leaves
        std::function<void(CameraFeed *)> startsAfresh; // on the same stream added again
    };
    // The scripted vision lives in the fixture and outlasts each row, so its list of forgotten
    // cameras keeps growing. Remembering the length just before B leaves lets the check look at
    // the new entries only.
    qsizetype forgottenBefore = 0;
    const Row rows[] = {
        {"a capture's cooldown",
         [&](CameraFeed *b) { ASSERT_TRUE(captures(b, "PERSON")); },
         [&](CameraFeed *again) {
             // Differs from the picture B saved, so the change check cannot be what refuses it.
             // The clock has not moved, so a cooldown carried over would.
             again->setLatestFrame(pattern(40));
             EXPECT_TRUE(captures(again, "PERSON"));
         }},
        {"a too-dark refusal's retry wait",
         [&](CameraFeed *b) {
             b->setLatestFrame(flatFrame(3));
             ASSERT_FALSE(captures(b, "MOTION Δ30%"));
         },
         [&](CameraFeed *again) {
             // Good light now, with no time gone by: only a retry wait carried over could hold it
             // back.
             again->setLatestFrame(pattern(0));
             EXPECT_TRUE(captures(again, "MOTION Δ30%"));
         }},
        {"a too-dark line's cooldown",
         [&](CameraFeed *b) {
             b->setLatestFrame(flatFrame(3));
             ASSERT_FALSE(captures(b, "MOTION Δ30%"));
             clock.advance(11); // past the retry wait
         },
         [&](CameraFeed *again) {
             // Only 11 s have passed, far less than the 300 s between two such lines. The second
             // line can therefore come only from a camera that starts afresh; the log itself keeps
             // the first.
             again->setLatestFrame(flatFrame(3));
             EXPECT_FALSE(captures(again, "MOTION Δ30%"));
             EXPECT_EQ(countLog("FRAME SKIPPED NET-02 — TOO DARK"), 2);
         }},
        {"the picture its last capture saved",
         [&](CameraFeed *b) { ASSERT_TRUE(captures(b, "PERSON")); },
         [&](CameraFeed *again) {
             // The very picture B saved, under another kind of trigger, so neither a cooldown nor
             // a real change can decide: only a kept comparison picture could refuse it.
             again->setLatestFrame(pattern(0));
             EXPECT_TRUE(captures(again, "MOTION Δ30%"));
             EXPECT_EQ(countLog("NOTHING CHANGED"), 0);
         }},
        {"the analyst's reads of it",
         [&](CameraFeed *) {
             manager->analyst()->apply(readOfB, "NET-02", false);
             ASSERT_TRUE(manager->analyst()->readOf("NET-02"));
             ASSERT_EQ(manager->analyst()->history("NET-02").size(), 1);
         },
         [&](CameraFeed *) {
             EXPECT_FALSE(manager->analyst()->readOf("NET-02"));
             EXPECT_TRUE(manager->analyst()->history("NET-02").isEmpty());
         }},
        {"the vision's memory of it",
         [&](CameraFeed *b) {
             manager->setPrimaryID(b->id());
             scan("NET-02", ScriptedVision::firstLook());
             ASSERT_TRUE(b->watch().vision.memory);
             forgottenBefore = vision.forgotten().size();
         },
         [&](CameraFeed *again) {
             EXPECT_EQ(vision.forgotten().mid(forgottenBefore), QStringList{again->id()}) << "dropped as it left";
             EXPECT_FALSE(again->watch().vision.memory);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        wire();
        manager->setArmed(true);
        r.leaveMark(feeds[1]);
        const QString id = feeds[1]->id();
        CameraFeed *again = addedAgain();
        // If code or id differed, the checks would pass without showing anything, so this stops
        // the test.
        ASSERT_EQ(again->shortCode(), "NET-02");
        ASSERT_EQ(again->id(), id);
        r.startsAfresh(again);
    }
}

TEST_F(CameraLife, AStepOfTheWallClockNeitherCutsNorLengthensAWait)
{
    struct Row
    {
        const char *name;
        double seconds; // the wait
        // start must leave the wait running and nothing else in the way; ended asks once more and
        // tells whether it got through.
        std::function<void(CameraFeed *)> start;
        std::function<bool(CameraFeed *)> ended; // asks again
    };
    // Optional, because each start makes a new spy and so counts from 0 again.
    std::optional<QSignalSpy> sounded;
    const Row rows[] = {
        {"the siren's spacing", 8,
         [&](CameraFeed *) {
             sounded.emplace(SoundKit::shared.data(), &SoundKit::played);
             manager->setSirenOn(true);
             manager->fireSiren();
             ASSERT_EQ(sounded->size(), 1);
         },
         [&](CameraFeed *) {
             manager->fireSiren();
             return sounded->size() == 2;
         }},
        {"the spacing of automatic reads", 7,
         [&](CameraFeed *) {
             manager->requestAnalysis("LIVE WATCH", feeds[1]);
             ASSERT_NE(manager->lastAnalysisMs(), 0);
         },
         [&](CameraFeed *) {
             // A read that gets through moves the recorded time; one held back leaves it alone.
             const qint64 before = manager->lastAnalysisMs();
             manager->requestAnalysis("LIVE WATCH", feeds[1]);
             return manager->lastAnalysisMs() != before;
         }},
        {"a capture's cooldown", 120,
         [&](CameraFeed *a) {
             manager->setArmed(true);
             ASSERT_TRUE(captures(a, "PERSON"));
         },
         [&](CameraFeed *a) {
             // The picture must have changed since the saved one, or the capture would be refused
             // even after its 120 s.
             a->setLatestFrame(pattern(40));
             return captures(a, "PERSON");
         }},
        {"a too-dark refusal's retry wait", 10,
         [&](CameraFeed *a) {
             manager->setArmed(true);
             a->setLatestFrame(flatFrame(3));
             ASSERT_FALSE(captures(a, "MOTION Δ30%"));
             // Light again at once, so that only the retry wait can refuse the next try.
             a->setLatestFrame(pattern(0));
         },
         [&](CameraFeed *a) { return captures(a, "MOTION Δ30%"); }},
        {"a too-dark line's cooldown", 300,
         [&](CameraFeed *a) {
             manager->setArmed(true);
             a->setLatestFrame(flatFrame(3));
             ASSERT_FALSE(captures(a, "MOTION Δ30%"));
         },
         [&](CameraFeed *a) {
             // The picture stays dark, so the capture fails both before and after the wait; the
             // second log line is what tells them apart.
             EXPECT_FALSE(captures(a, "MOTION Δ30%"));
             return countLog("FRAME SKIPPED NET-01 — TOO DARK") == 2;
         }},
        {"an operator's read waiting for a busy analyst", 60,
         [&](CameraFeed *a) {
             manager->analyst()->setStandIn(true, true);
             manager->requestAnalysis("OPERATOR", a, true, true);
         },
         [&](CameraFeed *) {
             runTick();
             return countLog("AI READ [NET-01] NOT MADE — THE ANALYST WAS STILL BUSY AFTER 60 S") == 1;
         }},
        {"the gap between sound alerts", 6,
         [&](CameraFeed *a) {
             loud(a, -6);
             runTick();
             ASSERT_EQ(countLog("AUDIO SPIKE NET-01"), 1);
         },
         [&](CameraFeed *) {
             runTick();
             return countLog("AUDIO SPIKE NET-01") == 2;
         }},
        {"the gap between reads of a sensitive scene", 180,
         [&](CameraFeed *) {
             // An ordinary look comes first, so the next scan is a change of scene that gets a
             // read.
             scan("NET-01", ScriptedVision::firstLook());
             scan("NET-01", intimate());
             ASSERT_TRUE(waitUntil([&] { return manager->analyst()->handedRequests().size() == 1; }));
         },
         [&](CameraFeed *) {
             const qint64 before = manager->lastAnalysisMs();
             scan("NET-01", intimate());
             if (manager->lastAnalysisMs() == before)
                 return false;
             // Its picture is made off this thread; the test ends with it handed.
             EXPECT_TRUE(waitUntil([&] { return manager->analyst()->handedRequests().size() == 2; }));
             return true;
         }},
    };
    std::vector<WallStepWait> waits;
    // feeds[0] is looked up when the function runs, not here: wire() puts new feeds in place
    // before a wait starts.
    for (const Row &r : rows)
        waits.push_back({r.name, r.seconds, [&, r] { r.start(feeds[0]); }, [&, r] { return r.ended(feeds[0]); }});
    expectWaitsKeepAcrossWallSteps(clock, waits, [&] {
        wire();
        manager->setPrimaryID(feeds[0]->id());
    });
}

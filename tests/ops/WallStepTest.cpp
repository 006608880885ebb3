/*
 * Describes five waits of the engine as data and hands them to `expectWaitsKeepAcrossWallSteps`.
 * Each entry has a label, a length in seconds, a step that begins the wait and a check that tells
 * whether it is over. Most checks find out by trying the action again, so they also change the
 * engine's state.
 */
#include "fakes/WallSteps.h"
#include "loop/LoopEnv.h"
#include "ops/OpsEngine.h"

// The rules' spacings are durations: setting the system's time neither
// silences a rule nor lets it repeat early.
class OpsSpacing : public LoopEnv
{
protected:
    OpsEngine *ops() { return manager->ops(); }
    int logged(const QString &prefix) const
    {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text.startsWith(prefix);
        return n;
    }
    bool readIdle() { return waitUntil([&] { return !ops()->textReadRunning(); }, 120000); }
};

TEST_F(OpsSpacing, AStepOfTheWallClockNeitherCutsNorLengthensASpacing)
{
    QImage wall(320, 200, QImage::Format_RGB32);
    wall.fill(QColor(235, 232, 225));
    // A spy is tied to one engine, and `make()` replaces the engine. The entry that needs it
    // therefore builds a new one each time, counting from zero.
    std::optional<QSignalSpy> spoken;
    const std::vector<WallStepWait> waits = {
        {"the noise alert's spacing", 6,
         [&] {
             ops()->tick(false, 0, -5);
             ASSERT_EQ(logged("LOUD NOISE"), 1);
         },
         [&] {
             ops()->tick(false, 0, -5);
             return logged("LOUD NOISE") == 2;
         }},
        {"the spacing of a repeated spoken line", 180,
         [&] {
             ops()->setVoiceAlerts(true);
             spoken.emplace(ops(), &OpsEngine::speechQueued);
             ops()->speak("Movement started on the Porch.", OpsEngine::VoiceCategory::motion);
             ASSERT_EQ(spoken->size(), 1);
         },
         [&] {
             // The text must match the first line exactly, as the spacing applies to a repeated
             // line.
             ops()->speak("Movement started on the Porch.", OpsEngine::VoiceCategory::motion);
             return spoken->size() == 2;
         }},
        {"a stay until loitering", 30,
         [&] {
             ops()->tick(true, 1, -60);
             ASSERT_EQ(logged("LOITERING"), 0);
         },
         [&] {
             ops()->tick(true, 1, -60);
             return logged("LOITERING") == 1;
         }},
        {"the console's own voice in the microphone after it speaks", 1.5,
         [&] {
             ops()->speakNow("Panic activated.");
             ASSERT_TRUE(waitUntil([&] { return ops()->speechTracker().playing; }, 60000));
             while (ops()->speechTracker().playing)
                 delay.advance(0.05);
             ASSERT_TRUE(ops()->audioTainted());
         },
         [&] { return !ops()->audioTainted(); }},
        {"the spacing of text reads", 3,
         [&] {
             ops()->setOcrEnabled(true);
             ops()->scanText(wall);
             ASSERT_TRUE(ops()->textReadRunning());
             // The first read has to finish here. Otherwise a later refusal could come from the
             // running read and not from the spacing.
             ASSERT_TRUE(readIdle());
         },
         [&] {
             ops()->scanText(wall);
             // Noted before waiting, because the flag is false again once the read is done.
             const bool read = ops()->textReadRunning();
             EXPECT_TRUE(readIdle());
             return read;
         }},
    };
    expectWaitsKeepAcrossWallSteps(
        clock, waits,
        [&] {
            // Gives a wait a new engine with no earlier alerts, and wires it again.
            make();
            ops()->manager = manager.get();
        },
        [&](double seconds) { delay.advance(seconds); });
}

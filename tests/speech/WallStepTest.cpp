/*
 * Runs three waits, a cue's gap, a notification's gap and a voice's length, through one shared
 * helper. Each wait pairs a step that starts it with a check that says whether it is over. The
 * helper also gets the wall clock, a rebuild callback and a way to advance the delay, so the two
 * times move separately.
 */
#include "fakes/FakeDesktop.h"
#include "fakes/WallSteps.h"
#include "ops/Notifier.h"
#include "ops/SoundKit.h"
#include "platform/AudioOutput.h"
#include "speech/SpeechEnv.h"
#include <QSignalSpy>

// What sounds and what pops up is spaced and timed in durations: setting the
// system's time neither silences a cue nor ends a voice early.
class SoundSpacing : public TestEnv
{
protected:
    void TearDown() override
    {
        notifier.reset();
        kit.reset();
        TestEnv::TearDown();
    }
    void fresh()
    {
        notifier.reset();
        kit.reset();
        kit = std::make_unique<SoundKit>(platform);
        // A new spy counts from zero on the new kit, which the size checks of 1 and then 2 rely
        // on.
        tones.emplace(kit.get(), &SoundKit::played);
        bus.shown.clear();
        platform.notifications = &bus;
        notifier = std::make_unique<Notifier>(platform);
        notifier->boot();
    }

    FakeNotificationBus bus;
    std::unique_ptr<SoundKit> kit;
    std::optional<QSignalSpy> tones;
    std::unique_ptr<Notifier> notifier;
};

TEST_F(SoundSpacing, AStepOfTheWallClockNeitherCutsNorLengthensASpacingOrAVoice)
{
    quint64 voice = 0;
    const std::vector<WallStepWait> waits = {
        {"a sound cue's gap", 4,
         [&] {
             kit->play(Tone::info, 4);
             ASSERT_EQ(tones->size(), 1);
         },
         [&] {
             // The check itself plays again: while the gap holds, the count stays at 1.
             kit->play(Tone::info, 4);
             return tones->size() == 2;
         }},
        {"a notification's gap", 60,
         [&] {
             notifier->push("Kestrel — CAM-01", "Movement started on the Porch.", "alert-CAM-01");
             ASSERT_EQ(bus.shown.size(), 1u);
         },
         [&] {
             notifier->push("Kestrel — CAM-01", "Again.", "alert-CAM-01");
             return bus.shown.size() == 2;
         }},
        {"a voice played without an output device", 3,
         [&] {
             // 3 * rate samples last the 3 seconds given as this wait's length.
             voice = audio->play(AudioClip::fromSamples(std::vector<float>(size_t(3 * AudioClip::rate), 0.5f)));
             ASSERT_TRUE(audio->isPlaying(voice));
         },
         [&] { return !audio->isPlaying(voice); }},
    };
    expectWaitsKeepAcrossWallSteps(clock, waits, [&] { fresh(); }, [&](double seconds) { delay.advance(seconds); });
}

/*
 * Pins down what OpsEngine says aloud: how text is cleaned, which lines are let through and which
 * switches survive a restart. The gate test needs no sound, since it reads queuedSpeech and takes
 * its growth as the sign that a line was accepted. Time moves only when a test advances the fake
 * clock.
 */
#include "fakes/Printers.h"
#include "fakes/TestEnv.h"
#include "ops/OpsEngine.h"

class OpsEngineSpeech : public TestEnv {};

TEST_F(OpsEngineSpeech, CleaningDropsAsidesPathsAndViewerRemarks)
{
    struct Row { const char *in; const char *out; };
    // Bracketed asides go with their contents, a path goes as one word, and the gap left before a
    // full stop is closed: "Saved (3 files) to ~/Pictures/Kestrel ." becomes "Saved to." Runs of
    // spaces shrink to one, while a tab or line break inside the text stays.
    const Row rows[] = {
        {"Movement started on the Porch. Snapshot saved — tap to view.", "Movement started on the Porch."},
        {"Recording saved to ~/Videos/Kestrel/kestrel-cam-01.mp4", "Recording saved to"},
        {"Always on (a powered-off computer can't watch).", "Always on."},
        {"  spaced   out\tline \t", "spaced out\tline"},
        {"(only an aside)", ""},
        {"Alert on the Gate — see the wall, tap to view. More.", "Alert on the Gate More."},
        {"Saved (3 files) to ~/Pictures/Kestrel .", "Saved to."},
        {"Line one\nline two .\n", "Line one\nline two.\n"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(OpsEngine::speechClean(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;
}

TEST_F(OpsEngineSpeech, GatesRepeatsAndMutes)
{
    // No output: every accepted line ends at once, so only the gates decide.
    platform.audio = nullptr;
    OpsEngine ops(platform);
    ops.speak("Movement started on the Porch.", OpsEngine::VoiceCategory::motion);
    EXPECT_TRUE(ops.queuedSpeech().isEmpty()) << "voice alerts are off by default";

    ops.setVoiceAlerts(true);
    ops.speak("Loud sound near the Porch.", OpsEngine::VoiceCategory::noise);
    ops.speak("loud SOUND near the porch.", OpsEngine::VoiceCategory::noise);
    EXPECT_EQ(ops.queuedSpeech().size(), 1) << "case differences are repeats";

    ops.speak("Movement on the Porch settled after 12s.", OpsEngine::VoiceCategory::motion);
    // Refused at 179 s, accepted at 181 s: the window runs from the last accepted line. If a
    // refused repeat restarted it, the third line would be refused too.
    clock.advance(179);
    ops.speak("Movement on the Porch settled after 40s.", OpsEngine::VoiceCategory::motion);
    EXPECT_EQ(ops.queuedSpeech().size(), 2) << "numbers do not make a new line";
    clock.advance(2);
    ops.speak("Movement on the Porch settled after 7s.", OpsEngine::VoiceCategory::motion);
    EXPECT_EQ(ops.queuedSpeech().size(), 3) << "after 180 s the line is spoken again";

    // Categories start switched on, so one toggle turns this one off.
    ops.toggleVoice(OpsEngine::VoiceCategory::ai);
    ops.speak("A new scene.", OpsEngine::VoiceCategory::ai);
    EXPECT_EQ(ops.queuedSpeech().size(), 3);
    ops.speakNow("A new scene.");
    EXPECT_EQ(ops.queuedSpeech().size(), 4) << "forced speech skips every gate";
}

TEST_F(OpsEngineSpeech, SwitchesPersist)
{
    {
        OpsEngine ops(platform);
        ops.setVoiceAlerts(true);
        ops.toggleVoice(OpsEngine::VoiceCategory::noise);
    }
    // The first engine is gone by now, so the second can only know the switches from what was
    // stored.
    reopenDefaults();
    OpsEngine again(platform);
    EXPECT_TRUE(again.voiceAlerts());
    EXPECT_FALSE(again.voiceOn(OpsEngine::VoiceCategory::noise));
    EXPECT_TRUE(again.voiceOn(OpsEngine::VoiceCategory::motion));
    EXPECT_EQ(OpsEngine::categoryFromText("AI SCENES"), OpsEngine::VoiceCategory::ai);
}

/*
 * Checks which sounds the kit lets through and how they run over time. Tones are counted by a spy
 * on the played signal, while the music bed and the blips are read from the fake audio device, as
 * a player's volume and as frames waiting in lanes. All timing is fake and moves with
 * delay.advance(), so sounds end and fades progress only when a test says so.
 */
#include "ops/SoundKit.h"
#include "speech/SpeechEnv.h"
#include <QSignalSpy>

class Sounds : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        kit = std::make_unique<SoundKit>(platform);
        played = std::make_unique<QSignalSpy>(kit.get(), &SoundKit::played);
    }
    void TearDown() override
    {
        played.reset();
        kit.reset();
        TestEnv::TearDown();
    }
    int count() const { return int(played->size()); }
    // Frames still waiting over all blip lanes; 0 means every blip has played out.
    qsizetype lanesTotal()
    {
        qsizetype total = 0;
        for (int lane = 0; lane < BlipEngine::voices; ++lane)
            total += audio->laneFrames(lane);
        return total;
    }

    std::unique_ptr<SoundKit> kit;
    std::unique_ptr<QSignalSpy> played;
};

TEST_F(Sounds, ToneSkipRules)
{
    kit->play(Tone::alert);
    ASSERT_EQ(count(), 1) << "the tone files are built in";
    EXPECT_TRUE(kit->busy());
    kit->play(Tone::info);
    EXPECT_EQ(count(), 1) << "tones never overlap, not even different ones";
    delay.advance(0.7);
    EXPECT_FALSE(kit->busy()) << "the alert tone lasts about 0.68 s";
    kit->play(Tone::alert);
    EXPECT_EQ(count(), 2) << "no gap asked: played again at once";

    // The alert tone has just started.
    delay.advance(3.0);
    kit->play(Tone::alert, 4);
    EXPECT_EQ(count(), 2) << "minGap 4, 3 s after: skipped";
    delay.advance(1.0);
    // The skipped call 1 s earlier did not restart the gap, which is measured from the last tone
    // played. Exactly 4 s is enough.
    kit->play(Tone::alert, 4);
    EXPECT_EQ(count(), 3) << "minGap 4, 4 s after: played";
}

TEST_F(Sounds, SwitchesSilenceTheirSounds)
{
    // sfx and boot are the switches set; the other four say what must then be heard. With sfx off
    // nothing sounds, whatever boot says; with boot off only the alert tone is left, so blips need
    // both switches.
    struct Row
    {
        bool sfx;
        bool boot;
        bool alert, bootTone, bed, blip;
    };
    const Row rows[] = {
        {true, true, true, true, true, true},
        {false, true, false, false, false, false},
        {true, false, true, false, false, false},
    };
    for (const Row &r : rows) {
        // Lets the previous row's sounds run out, so neither a busy tone nor leftover blip frames
        // affect this row.
        delay.advance(30);
        kit->setSfxEnabled(r.sfx);
        kit->setBootSoundEnabled(r.boot);
        const int before = count();
        kit->play(Tone::alert);
        // Longer than the 0.68 s alert tone, which would otherwise make the boot tone be skipped
        // as an overlap.
        delay.advance(1);
        kit->play(Tone::boot);
        delay.advance(1);
        EXPECT_EQ(count() - before, int(r.alert) + int(r.bootTone)) << r.sfx << r.boot;
        kit->startBootBed();
        EXPECT_EQ(kit->bedPlayer().has_value(), r.bed);
        kit->endBootBed(0);
        delay.advance(0.1);
        kit->blip(Blip::key);
        EXPECT_EQ(lanesTotal() > 0, r.blip);
    }
    reopenDefaults();
    // A second kit on reopened settings sees what the last row stored: sfx on, boot sound off.
    SoundKit again(platform);
    EXPECT_TRUE(again.sfxEnabled());
    EXPECT_FALSE(again.bootSoundEnabled()) << "the switches are kept";
}

TEST_F(Sounds, MusicBedFadesInAndOut)
{
    kit->endBootBed();
    EXPECT_FALSE(kit->bedPlayer()) << "nothing to end";

    kit->startBootBed();
    ASSERT_TRUE(kit->bedPlayer());
    const quint64 first = *kit->bedPlayer();
    EXPECT_FLOAT_EQ(audio->volume(first), 0.0f) << "starts silent";
    delay.advance(0.175);
    // Half way up at 0.175 s: 0.17 is half of the full 0.34.
    EXPECT_NEAR(audio->volume(first), 0.17f, 0.01f);
    delay.advance(0.2);
    EXPECT_FLOAT_EQ(audio->volume(first), 0.34f);
    EXPECT_FALSE(kit->busy()) << "the bed is not a tone";

    kit->endBootBed(0.25);
    delay.advance(0.125);
    EXPECT_NEAR(audio->volume(first), 0.17f, 0.01f);
    // 0.125 + 0.17 = 0.295 s after the call, just short of the stop at 0.3 s; the next step
    // reaches 0.305 s.
    delay.advance(0.17);
    EXPECT_TRUE(audio->isPlaying(first)) << "stopped 0.3 s after, not at the end of the fade";
    delay.advance(0.01);
    EXPECT_FALSE(audio->isPlaying(first));
    EXPECT_FALSE(kit->bedPlayer());

    // A bed started during the fade of another is spared by its stop.
    kit->startBootBed();
    const quint64 old = *kit->bedPlayer();
    kit->endBootBed(0.25);
    delay.advance(0.1);
    kit->startBootBed();
    const quint64 fresh = *kit->bedPlayer();
    ASSERT_NE(fresh, old);
    EXPECT_FALSE(audio->isPlaying(old)) << "replaced";
    // Now 0.4 s after endBootBed(), past the moment the old bed's stop was due. That stop may end
    // only the player it was meant for, not whichever bed is current.
    delay.advance(0.3);
    ASSERT_TRUE(kit->bedPlayer());
    EXPECT_EQ(*kit->bedPlayer(), fresh);
    EXPECT_TRUE(audio->isPlaying(fresh));
    delay.advance(10);
    EXPECT_FALSE(audio->isPlaying(fresh)) << "played once, no loop";
}

TEST_F(Sounds, BlipsAreRenderedOnceAndTakeTheLanesInTurn)
{
    struct Row
    {
        Blip blip;
        qsizetype frames;
    };
    BlipEngine &engine = kit->blipEngine();
    for (const Row r : {Row{Blip::key, 1234}, Row{Blip::confirm, 1984}, Row{Blip::resolve, 30869}}) {
        const std::optional<AudioClip> a = engine.buffer(r.blip);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->frames(), r.frames);
        // samples is a pointer, so equality means the very same buffer, not just equal contents.
        EXPECT_EQ(engine.buffer(r.blip)->samples, a->samples) << "served from the cache";
        const BlipSound s = blipSound(r.blip);
        EXPECT_LE(a->peak(), s.gain);
        EXPECT_GT(a->peak(), s.gain * 0.5f);
        EXPECT_FLOAT_EQ((*a->samples)[0], 0.0f) << "the 1 ms attack starts from silence";
    }

    for (int i = 0; i < 6; ++i)
        kit->blip(Blip::resolve);
    for (int lane = 0; lane < 6; ++lane)
        EXPECT_EQ(audio->laneFrames(lane), 30869) << "six at once, one a lane";
    kit->blip(Blip::key);
    EXPECT_EQ(audio->laneFrames(0), 30869 + 1234) << "the seventh waits behind the first lane's";
    EXPECT_EQ(audio->laneFrames(1), 30869);
    // Lanes go round: six blips used lanes 0 to 5, the seventh took lane 0 again, so lane 1 is
    // next.
    EXPECT_EQ(engine.nextLane(), 1);
    // Long enough for the fullest lane, the first, with its 32103 frames.
    delay.advance(0.73);
    EXPECT_EQ(lanesTotal(), 0);
}

/*
 * Checks playback timing, mixing, MP3 decoding and speech, all of which hand sound around as an
 * AudioClip. The playback test moves fake time by hand and the mixer test pulls frames itself, so
 * neither waits for real time to pass. MP3 and speech come from real encoders and voices, so their
 * lengths and levels are checked against loose bounds instead of exact samples.
 */
#include "platform/AudioDecode.h"
#include "platform/AudioOutput.h"
#include "platform/SpeechSynth.h"
#include "speech/SpeechEnv.h"
#include <QSignalSpy>
#include <cmath>

class Audio : public TestEnv {};

namespace {
// A clip of one repeated value, so a rendered sample shows the applied volume directly. The
// expectations below count 441 frames for 0.01 s.
AudioClip constant(double seconds, float value = 0.5f)
{
    return AudioClip::fromSamples(std::vector<float>(size_t(seconds * AudioClip::rate), value));
}
} // namespace

TEST_F(Audio, SilentOutputPlaysForTheClipsDuration)
{
    QSignalSpy finished(audio.get(), &AudioOutput::finished);
    const quint64 id = audio->play(constant(1.0));
    clock.advance(0.99);
    EXPECT_TRUE(audio->isPlaying(id));
    clock.advance(0.02);
    // Only the clock has moved, to 1.01 s; the question itself makes the output notice the end and
    // report it.
    EXPECT_FALSE(audio->isPlaying(id)) << "asking is enough: the output keeps time on the clock";
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toULongLong(), id);

    // Without anyone asking, the end arrives when the time comes.
    const quint64 second = audio->play(constant(0.5));
    // Nobody calls isPlaying() this time: 0.49 s falls short of the 0.5 s clip, and 0.02 s more
    // passes its end.
    delay.advance(0.49);
    EXPECT_EQ(finished.size(), 1);
    delay.advance(0.02);
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1][0].toULongLong(), second);
    delay.advance(5);
    EXPECT_EQ(finished.size(), 2) << "each voice ends once";
}

TEST_F(Audio, MixerRampsStopsAndKeepsLanesInTurn)
{
    AudioMixer mixer;
    // Full-scale samples starting at volume zero, so each output sample equals the volume at that
    // moment.
    const quint64 id = mixer.start(constant(1.0, 1.0f), 0.0f);
    mixer.ramp(id, 0.34f, 0.35);
    std::vector<float> out(AudioClip::rate);
    mixer.render(out.data(), qsizetype(0.175 * AudioClip::rate));
    EXPECT_NEAR(mixer.volume(id), 0.17f, 0.001f) << "half way up";
    EXPECT_NEAR(out[size_t(0.175 * AudioClip::rate) - 1], 0.17f, 0.001f) << "the samples follow the volume";
    // Passes the end of the ramp but not of the clip: 0.675 s of 1.0 s is used, so the voice still
    // exists and holds its target volume.
    mixer.render(out.data(), AudioClip::rate / 2);
    EXPECT_FLOAT_EQ(mixer.volume(id), 0.34f);
    mixer.stop(id);
    EXPECT_FALSE(mixer.contains(id));

    mixer.queueOnLane(0, constant(0.01, 0.25f));
    mixer.queueOnLane(0, constant(0.02, 0.25f));
    mixer.queueOnLane(1, constant(0.01, 0.25f));
    EXPECT_EQ(mixer.laneFrames(0), 441 + 882) << "the second clip waits behind the first";
    EXPECT_EQ(mixer.laneFrames(1), 441);
    // Uses up the first clip of lane 0 and all of lane 1, leaving the 882 frames that waited.
    const auto ended = mixer.render(out.data(), 441);
    EXPECT_TRUE(ended.empty()) << "lanes report no ends";
    // 0.25 from each lane; the waiting clip adds nothing yet.
    EXPECT_FLOAT_EQ(out[0], 0.5f) << "two lanes sound together";
    EXPECT_EQ(mixer.laneFrames(0), 882);
    EXPECT_EQ(mixer.laneFrames(1), 0);
    mixer.render(out.data(), 882);
    EXPECT_TRUE(mixer.idle());

    mixer.start(constant(0.01, 0.9f), 1.0f);
    mixer.start(constant(0.01, 0.9f), 1.0f);
    mixer.render(out.data(), 10);
    // 0.9 + 0.9 would be 1.8.
    EXPECT_FLOAT_EQ(out[0], 1.0f) << "the sum is clipped, never wrapped";
}

TEST_F(Audio, Mp3DecodesFromMemory)
{
    const QByteArray mp3 = makeMp3(home(), 1.0, 440);
    ASSERT_FALSE(mp3.isEmpty()) << "ffmpeg with libmp3lame is needed";
    const std::optional<AudioClip> clip = decodeMp3(mp3);
    ASSERT_TRUE(clip);
    // The encoder pads a little at both ends.
    EXPECT_NEAR(clip->seconds(), 1.0, 0.08);
    EXPECT_GT(clip->peak(), 0.05f);

    struct Row
    {
        const char *name;
        QByteArray bytes;
    };
    // The JPEG row gives its length of 11 because the literal contains zero bytes, where a plain C
    // string would end.
    const Row bad[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("<html><body>quota exceeded</body></html>")},
        {"noise", QByteArray(4096, '\x5a')},
        {"a JPEG", QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + QByteArray(2000, '\0')},
    };
    for (const Row &r : bad)
        EXPECT_FALSE(decodeMp3(r.bytes)) << r.name;
    // A clip over the limit is refused whole, not trimmed to fit.
    EXPECT_FALSE(decodeMp3(mp3, 0.5)) << "longer than allowed";
    const std::optional<AudioClip> half = decodeMp3(mp3.left(mp3.size() / 2));
    ASSERT_TRUE(half) << "a cut-off file still gives what it holds";
    EXPECT_LT(half->seconds(), 0.7);
}

TEST_F(Audio, EspeakRendersEnglishAndHindi)
{
    struct Row
    {
        const char *line;
        const char *language;
        double minSeconds;
        double maxSeconds;
    };
    const Row rows[] = {
        {"Movement started on the Porch.", "en", 1.0, 4.5},
        {"Loud noise detected.", "en", 0.6, 3.5},
        {"पोर्च पर हलचल शुरू हुई।", "hi", 0.8, 5.0},
        {"Camera 2 पर कोई है।", "hi", 0.8, 5.0},
    };
    for (const Row &r : rows) {
        const QString line = QString::fromUtf8(r.line);
        // The line that mixes Latin and Devanagari letters must still count as Hindi.
        EXPECT_EQ(EspeakSynth::languageFor(line), r.language) << r.line;
        const std::optional<AudioClip> clip = speech.render(line);
        ASSERT_TRUE(clip) << r.line;
        EXPECT_GT(clip->seconds(), r.minSeconds) << r.line;
        EXPECT_LT(clip->seconds(), r.maxSeconds) << r.line;
        EXPECT_GT(clip->peak(), 0.05f) << r.line << " is not silence";
        // Speech has pauses but is mostly sound: count the loud 10 ms stretches.
        const std::vector<float> &s = *clip->samples;
        int loud = 0, windows = 0;
        // Steps through whole windows of 441 samples; a shorter remainder at the end is left out
        // of both counts.
        for (size_t i = 0; i + 441 <= s.size(); i += 441, ++windows) {
            double energy = 0;
            for (size_t k = i; k < i + 441; ++k)
                energy += double(s[k]) * s[k];
            // A window is loud when its root mean square exceeds 0.01, and the comparison adds 0
            // or 1.
            loud += std::sqrt(energy / 441) > 0.01;
        }
        // Integer division: of 200 windows, at least 67 must be loud.
        EXPECT_GT(loud, windows / 3) << r.line;
    }
    EXPECT_FALSE(speech.render("   ")) << "nothing to say";
}

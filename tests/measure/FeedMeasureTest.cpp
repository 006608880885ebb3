/*
 * Pushes synthetic frames and audio buffers into a camera feed and checks what it derives from
 * them: motion, frame rate, brightness, night switching, sound level and still images. The test
 * clock decides when a measuring window closes, while motion and audio go by counts, every sixth
 * frame and every fourth buffer. Those results are posted to the event queue, so the tests call
 * flush() before reading them. The newest frame and its images can be read straight after
 * ingest().
 */
#include "FrameKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include <QAudioBuffer>
#include <QCoreApplication>
#include <QSignalSpy>

namespace {
// Delivers what is already queued and returns, without running an event loop.
void flush() { QCoreApplication::sendPostedEvents(); }

FramePtr grey(uint8_t level, int w = 64, int h = 36) { return kit::frame(Frame::Format::NV12, w, h, kit::flat(level)); }
} // namespace

class FeedMeasure : public TestEnv
{
protected:
    // Both feeds hold the address of the fixture's clock, so moving it moves time for both.
    CameraFeed local{CaptureDevice{"usb-1", "Porch cam", "/dev/video0"}, 0, &clock};
    CameraFeed network{QUrl("http://127.0.0.1:8081/video"), "Gate", 0, &clock};

    // Six frames of one level: exactly one motion sample.
    void sampleOf(CameraFeed &feed, uint8_t level, int w = 64, int h = 36)
    {
        auto f = grey(level, w, h);
        for (int i = 0; i < 6; ++i)
            feed.ingest(f);
        flush();
    }
};

TEST_F(FeedMeasure, KeepsNewestFrameByReferenceAndSamplesEverySixth)
{
    QSignalSpy motion(&local, &CameraFeed::motionChanged);
    auto frame = grey(50);
    for (int i = 0; i < 5; ++i)
        local.ingest(frame);
    EXPECT_EQ(local.latestFrame().get(), frame.get()) << "shared, never copied";
    // If the null counted, it would be the sixth frame and the flush below would publish a sample.
    local.ingest(nullptr);
    EXPECT_EQ(local.latestFrame().get(), frame.get()) << "a missing frame neither counts nor clears";
    flush();
    EXPECT_EQ(motion.count(), 0);

    local.ingest(frame);
    EXPECT_EQ(motion.count(), 0) << "published on the main thread's next turn, not inline";
    flush();
    ASSERT_EQ(motion.count(), 1);
    EXPECT_EQ(local.motion(), 0) << "first sample has nothing to compare";
    EXPECT_EQ(local.motionCells(), QVector<bool>(336, false));
    EXPECT_EQ(local.heatGrid(), QVector<float>(336, 0.f));

    // Going from 50 to 200 over the whole picture moves every cell, so motion is 1.0 and one
    // sample lifts the heat from 0 to 0.45.
    sampleOf(local, 200);
    EXPECT_EQ(motion.count(), 2);
    EXPECT_EQ(local.motion(), 1.0);
    EXPECT_EQ(local.motionCells().count(true), 336);
    EXPECT_FLOAT_EQ(local.heatGrid()[0], 0.45f);

    // Too small to measure: everything empties, and the next sample has no
    // grid to compare with.
    sampleOf(local, 10, 24, 14);
    EXPECT_EQ(local.motion(), 0);
    EXPECT_TRUE(local.motionCells().isEmpty());
    EXPECT_TRUE(local.heatGrid().isEmpty());
    // A jump from 10 to 250 would read as full motion if anything were compared; 0 shows that this
    // counts as a first sample again.
    sampleOf(local, 250);
    EXPECT_EQ(local.motion(), 0);
    EXPECT_EQ(local.heatGrid().size(), 336);
}

TEST_F(FeedMeasure, MotionHistoryKeepsTheLastSixty)
{
    // Levels alternate 0, 200, 0 and so on, so 61 samples give one 0 followed by sixty 1.0 values.
    for (int i = 0; i < 61; ++i)
        sampleOf(local, i % 2 ? 200 : 0);
    ASSERT_EQ(local.motionHistory().size(), 60);
    EXPECT_EQ(local.motionHistory().first(), 1.0) << "the first (zero) sample fell off";
    EXPECT_EQ(local.motionHistory().count(1.0), 60);
}

TEST_F(FeedMeasure, WindowReportsFpsLumaAndSize)
{
    QSignalSpy window(&local, &CameraFeed::windowChanged);
    auto frame = grey(51, 320, 180);
    // 29 steps of 0.03 s add up to 0.87 s.
    for (int i = 0; i < 29; ++i) {
        clock.advance(0.03);
        local.ingest(frame);
    }
    flush();
    EXPECT_EQ(window.count(), 0) << "under a second: no window yet";
    EXPECT_EQ(local.fps(), 0);
    EXPECT_EQ(local.resolution(), "----x----");

    // 870 ms have passed, so another 380 bring the window to 1250. This is the thirtieth frame: 30
    // / 1.25 s = 24 fps. The level gives the luma, 51 / 255 = 0.2.
    clock.set(clock.now().addMSecs(1250 - 29 * 30));
    local.ingest(frame);
    flush();
    ASSERT_EQ(window.count(), 1);
    EXPECT_DOUBLE_EQ(local.fps(), 24.0);
    EXPECT_DOUBLE_EQ(local.luma(), 0.2);
    EXPECT_EQ(local.resolution(), "320x180");
    EXPECT_EQ(local.frameSize(), QSizeF(320, 180));

    // A network feed's window counts the frames it showed, not those ingested
    // (its first window closed on the first ingest, 1.25 s after creation).
    for (int i = 0; i < 10; ++i)
        network.ingest(frame);
    // Four shown frames over 2 s make 2 fps; the ten frames ingested in that window would have
    // made 5.
    for (int i = 0; i < 4; ++i)
        network.countShownFrame();
    clock.advance(2.0);
    network.ingest(frame);
    flush();
    EXPECT_DOUBLE_EQ(network.fps(), 2.0);
}

TEST_F(FeedMeasure, NightRuleHasHysteresisAndNarratesEachSwitchOnce)
{
    QSignalSpy narration(&local, &CameraFeed::nightNarration);
    local.setNightMode(CameraFeed::NightMode::autoMode);
    struct Step
    {
        double luma;
        bool nightOn;
        const char *said;
    };
    // The steps run in order on one feed, each starting from the state the last one left. Night
    // goes on below 0.05 and off above 0.12; the limits themselves and everything between keep the
    // current state, so light hovering around one limit does not flip it back and forth.
    const Step steps[] = {
        {0.05, false, nullptr},
        {0.0499, true, "Night vision activated on the Porch cam."},
        {0.10, true, nullptr},
        {0.04, true, nullptr},
        {0.12, true, nullptr},
        {0.1201, false, "Night vision deactivated on the Porch cam."},
        {0.30, false, nullptr},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.luma);
        narration.clear();
        // Handing over a finished window allows values such as 0.0499, which a flat 8-bit frame
        // cannot produce: 12 / 255 is 0.047 and 13 / 255 is 0.051.
        local.publishWindow({25, s.luma, "64x36", QSizeF(64, 36)});
        EXPECT_EQ(local.nightOn(), s.nightOn);
        ASSERT_EQ(narration.count(), s.said ? 1 : 0);
        if (s.said) {
            EXPECT_EQ(narration.first().first().toString(), s.said);
        }
    }

    // Forced modes ignore the light entirely.
    for (auto mode : {CameraFeed::NightMode::on, CameraFeed::NightMode::off}) {
        local.setNightMode(mode);
        // The state is set before the spy is cleared, so only narration caused by the windows
        // below is counted.
        local.setNightOn(mode == CameraFeed::NightMode::on);
        narration.clear();
        // In automatic mode these values would cross both limits.
        for (double luma : {0.01, 0.5, 0.01})
            local.publishWindow({25, luma, "64x36", QSizeF(64, 36)});
        EXPECT_EQ(local.nightOn(), mode == CameraFeed::NightMode::on);
        EXPECT_EQ(narration.count(), 0);
    }
}

TEST_F(FeedMeasure, DarkFramesSwitchNightOnThroughTheWindow)
{
    QSignalSpy narration(&local, &CameraFeed::nightNarration);
    local.setNightMode(CameraFeed::NightMode::autoMode);
    // 8 / 255 is about 0.03, under the switch-on limit of 0.05.
    auto dark = grey(8);
    // Three seconds of dark frames close more than one window, yet only the one that changes the
    // state may narrate.
    for (int second = 0; second < 3; ++second) {
        for (int i = 0; i < 10; ++i) {
            clock.advance(0.1);
            local.ingest(dark);
        }
        flush();
    }
    EXPECT_TRUE(local.nightOn());
    EXPECT_EQ(narration.count(), 1);
}

TEST_F(FeedMeasure, AudioEveryFourthBufferWithinFloorAndCeiling)
{
    QSignalSpy audio(&local, &CameraFeed::audioChanged);
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    const std::vector<float> loud(480, 1.5f);
    // 480 mono floats of four bytes each. At 1.5 they lie above full scale, so the level is held
    // at 0 dB.
    const QAudioBuffer clipped(QByteArray(reinterpret_cast<const char *>(loud.data()), 480 * 4), format);
    for (int i = 0; i < 3; ++i)
        local.ingestAudio(clipped);
    flush();
    EXPECT_EQ(audio.count(), 0);
    EXPECT_EQ(local.audioDB(), -60);

    local.ingestAudio(clipped);
    flush();
    ASSERT_EQ(audio.count(), 1);
    EXPECT_EQ(local.audioDB(), 0);
    // History keeps the level on a scale from 0 to 1: 0 dB is stored as 1.0 and the -60 floor as
    // 0.0.
    EXPECT_EQ(local.audioHistory(), QVector<double>{1.0});

    // Empty buffers count towards the four as well and measure as the floor.
    for (int i = 0; i < 4; ++i)
        local.ingestAudio(QAudioBuffer());
    flush();
    EXPECT_EQ(local.audioDB(), -60);
    EXPECT_EQ(local.audioHistory().last(), 0.0);
}

TEST_F(FeedMeasure, ImagesOfTheNewestFrame)
{
    EXPECT_TRUE(local.snapshotImage().isNull());
    EXPECT_TRUE(local.analysisImage(1024).isNull());
    EXPECT_EQ(local.frameQuality().luma, 0);
    EXPECT_EQ(local.frameQuality().detail, 0);

    // The level changes from pixel to pixel, so a shifted or resampled still would fail the byte
    // comparison.
    auto hd = kit::frame(Frame::Format::BGRA, 1920, 1080, [](int x, int y) { return uint8_t((x + y) % 60); });
    local.ingest(hd);
    const QImage still = local.snapshotImage();
    ASSERT_EQ(still.size(), QSize(1920, 1080));
    // A single memcmp covers the picture because the frame has no slack and 32-bit rows need no
    // padding: each row is exactly 1920 * 4 bytes.
    EXPECT_EQ(std::memcmp(still.constBits(), hd->plane(0), size_t(1920) * 1080 * 4), 0) << "night off: as captured";
    EXPECT_EQ(local.analysisImage(1024).size(), QSize(1024, 576));
    // Without an argument the width limit is 800, and 1080 * 800 / 1920 = 450.
    EXPECT_EQ(local.analysisImage().size(), QSize(800, 450));
    EXPECT_TRUE(local.analysisImage(0.5).isNull());

    local.ingest(grey(90, 640, 480));
    EXPECT_EQ(local.analysisImage(1024).size(), QSize(640, 480));
    EXPECT_NEAR(local.frameQuality().luma, 90 / 255.0, 1e-6);
    EXPECT_EQ(local.frameQuality().detail, 0);
    // Too small to measure: both figures drop to 0 instead of keeping those of the previous frame.
    local.ingest(grey(90, 24, 14));
    EXPECT_EQ(local.frameQuality().luma, 0);
    EXPECT_EQ(local.frameQuality().detail, 0);
}

TEST_F(FeedMeasure, NightOnBrightensImagesAtOnce)
{
    local.ingest(kit::bgra(640, 360, 25, 30, 20));
    const QImage plainStill = local.snapshotImage();
    const QImage plainAnalysis = local.analysisImage(320);

    local.cycleNight(); // off -> auto
    local.cycleNight(); // auto -> on
    ASSERT_TRUE(local.nightOn());
    // No frame arrives after the switch, so the boost has to be applied to the stored frame when
    // an image is requested.
    const QImage nightStill = local.snapshotImage();
    const QImage nightAnalysis = local.analysisImage(320);
    EXPECT_EQ(nightStill.size(), plainStill.size());
    EXPECT_EQ(nightAnalysis.size(), QSize(320, 180));
    EXPECT_GT(qGray(nightStill.pixel(10, 10)), qGray(plainStill.pixel(10, 10)) + 20);
    EXPECT_GT(qGray(nightAnalysis.pixel(10, 10)), qGray(nightStill.pixel(10, 10))) << "the analysis boost is stronger";

    local.cycleNight(); // on -> off
    // Getting the first images back exactly shows that the boost never changed the stored frame.
    EXPECT_EQ(local.snapshotImage(), plainStill);
    EXPECT_EQ(local.analysisImage(320), plainAnalysis);
}

#include "feeds/LocalCapture.h"
#include "platform/FramePacer.h"
#include <gtest/gtest.h>

namespace {
CameraFormat fmt(int w, int h, std::initializer_list<std::pair<double, double>> ranges)
{
    CameraFormat f{QSize(w, h), {}};
    int i = 0;
    for (auto [lo, hi] : ranges)
        f.ranges.append(FrameRateRange{lo, hi, i++});
    return f;
}
} // namespace

TEST(CaptureChoice, BestFormatAndFrameRate)
{
    struct Row
    {
        const char *what;
        QList<CameraFormat> formats;
        QSize size;        // chosen size; empty: nothing chosen
        double frameRate;  // 30 held, or 0 for the format's own rate
        double rangeMin;   // the range the camera is run in
    };
    const Row rows[] = {
        {"4K, 1440p, 1080p at 1-60: the largest within the pixel limit",
         {fmt(3840, 2160, {{1, 60}}), fmt(2560, 1440, {{1, 60}}), fmt(1920, 1080, {{1, 60}})},
         QSize(1920, 1080), 30, 1},
        {"every format stops at 30: the pool falls back to all of them",
         {fmt(1280, 720, {{1, 30}}), fmt(3840, 2160, {{1, 30}}), fmt(1920, 1080, {{5, 30}})},
         QSize(1920, 1080), 30, 5},
        {"every format above the limit: the largest",
         {fmt(2592, 1944, {{1, 60}}), fmt(3840, 2160, {{1, 60}})}, QSize(3840, 2160), 30, 1},
        {"the limit itself is within it",
         {fmt(1920, 1080, {{1, 60}}), fmt(1920, 1440, {{1, 60}}), fmt(2560, 1088, {{1, 60}})},
         QSize(1920, 1440), 30, 1},
        {"equal pixel counts: the first listed wins",
         {fmt(1080, 1440, {{1, 60}}), fmt(1440, 1080, {{1, 60}})}, QSize(1080, 1440), 30, 1},
        {"a 60 fps format beats a larger 30 fps one",
         {fmt(1920, 1080, {{1, 30}}), fmt(1280, 720, {{1, 60}})}, QSize(1280, 720), 30, 1},
        {"a format without ranges is not in the 60 fps pool",
         {fmt(1920, 1080, {}), fmt(640, 480, {{1, 60}})}, QSize(640, 480), 30, 1},
        {"only 60-60: keeps its own rate",
         {fmt(1280, 720, {{60, 60}})}, QSize(1280, 720), 0, 60},
        {"the first range that holds 30 is used",
         {fmt(1280, 720, {{60, 60}, {5, 15}, {10, 30}, {1, 60}})}, QSize(1280, 720), 30, 10},
        {"no formats: nothing to choose", {}, QSize(), 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::optional<CameraFormat> best = LocalCapture::bestFormat(r.formats);
        ASSERT_EQ(best.has_value(), !r.size.isEmpty());
        if (!best)
            continue;
        const CaptureSettings s = LocalCapture::settingsFor(*best);
        EXPECT_EQ(s.size, r.size);
        EXPECT_EQ(s.frameRate, r.frameRate);
        ASSERT_TRUE(s.range.has_value());
        EXPECT_EQ(s.range->minFrameRate, r.rangeMin);
    }
}

TEST(CaptureChoice, NativeFormatsGroupBySizeAndKeepTheirIndex)
{
    // As a V4L2 camera lists them: one entry per pixel format and size.
    const QList<CameraFormat> grouped = CameraFormat::groupBySize({
        {QSize(1920, 1080), 5, 5},  // raw, slow
        {QSize(1280, 720), 5, 60},
        {QSize(1920, 1080), 5, 30}, // compressed
        {QSize(640, 480), 30, 30},
    });
    ASSERT_EQ(grouped.size(), 3);
    EXPECT_EQ(grouped[0].size, QSize(1920, 1080));
    EXPECT_EQ(grouped[0].ranges, (QList<FrameRateRange>{{5, 5, 0}, {5, 30, 2}}));
    EXPECT_EQ(grouped[1].size, QSize(1280, 720));
    EXPECT_EQ(grouped[2].maxFrameRate(), 30);

    // 720p is the only size reaching 60; at 1080p the second native entry holds 30.
    EXPECT_EQ(LocalCapture::bestFormat(grouped)->size, QSize(1280, 720));
    EXPECT_EQ(LocalCapture::settingsFor(grouped[0]).range->nativeIndex, 2);
}

TEST(CaptureChoice, MicrophonePairing)
{
    const AudioDevice phoneMic{"m1", "iPhone Microphone"};
    const AudioDevice usbMic{"m2", "USB Audio Device Analog Stereo"};
    const AudioDevice builtIn{"m3", "Built-in Audio Analog Stereo"};
    const AudioDevice fallback{"default", "Default Input"};
    struct Row
    {
        const char *camera;
        QList<AudioDevice> mics;
        std::optional<AudioDevice> systemDefault;
        std::optional<AudioDevice> expected;
    };
    const Row rows[] = {
        {"HD Pro Webcam C920", {phoneMic, usbMic, builtIn}, fallback, usbMic},
        {"HD Pro Webcam C920", {phoneMic}, fallback, fallback},
        {"HD Pro Webcam C920", {}, fallback, fallback},
        {"HD Pro Webcam C920", {}, std::nullopt, std::nullopt},
        {"Ravi's iPhone Camera", {usbMic, phoneMic}, fallback, phoneMic},
        {"Ravi's IPHONE Camera", {usbMic}, fallback, std::nullopt},
        {"Ravi's iPhone Desk View Camera", {phoneMic, usbMic}, fallback, std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.camera);
        EXPECT_EQ(LocalCapture::microphoneFor(r.camera, r.mics, r.systemDefault), r.expected);
    }
}

TEST(CaptureChoice, PacerHoldsTheTargetRate)
{
    struct Row
    {
        double cameraFps;
        double jitterMs; // alternating early/late
        double target;
        int expectedPerSecond;
    };
    const Row rows[] = {
        {60, 0, 30, 30}, {30, 3, 30, 30}, {25, 0, 30, 25}, {120, 0, 30, 30}, {59.94, 1, 30, 30}, {60, 0, 0, 60},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.cameraFps << " fps to " << r.target);
        FramePacer pacer(r.target);
        int accepted = 0;
        const int frames = int(r.cameraFps * 10);
        for (int i = 0; i < frames; ++i) {
            const double ms = i * 1000.0 / r.cameraFps + (i % 2 ? r.jitterMs : -r.jitterMs);
            accepted += pacer.accept(qint64(ms * 1000) + 1000000) ? 1 : 0;
        }
        EXPECT_NEAR(accepted / 10.0, r.expectedPerSecond, 0.5);
    }
}

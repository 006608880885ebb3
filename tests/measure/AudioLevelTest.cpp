/*
 * Checks how audio samples become one decibel level between -60 and 0, starting from channel
 * levels, raw sample pointers or Qt buffers. The helpers generate a sine, copy samples into bytes
 * and wrap them with a format, so one signal can be read through several layouts.
 */
#include "feeds/AudioLevel.h"
#include <QAudioBuffer>
#include <QAudioFormat>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {
// No frame count is passed: QAudioBuffer works it out from the byte count and the format.
QAudioBuffer bufferOf(QAudioFormat::SampleFormat format, int channels, const QByteArray &bytes)
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(channels);
    f.setSampleFormat(format);
    return QAudioBuffer(bytes, f);
}

template <typename T>
QByteArray bytesOf(const std::vector<T> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(T)));
}

std::vector<float> sine(double amplitude, int frames)
{
    std::vector<float> s(static_cast<size_t>(frames));
    // One period is 48 samples, so 960 or 4800 frames hold whole periods and the mean square is
    // amplitude squared over two.
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = float(amplitude * std::sin(2 * M_PI * i / 48.0));
    return s;
}
} // namespace

TEST(AudioLevel, MeanSquareInDecibelsWithinFloorAndCeiling)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(AudioLevel::fromChannels({}), -60) << "no channel";
    EXPECT_EQ(AudioLevel::fromChannels({1.5}), 0) << "positive is the ceiling";
    EXPECT_EQ(AudioLevel::fromChannels({-20, nan}), 0) << "unreadable is the ceiling";
    EXPECT_EQ(AudioLevel::fromChannels({-75, -61}), -60);
    EXPECT_EQ(AudioLevel::fromChannels({-42.5, -12.25}), -12.25) << "loudest channel";

    // The mean square is 0.5, and 10 * log10(0.5) = -3.01.
    const auto fullSine = sine(1.0, 4800);
    EXPECT_NEAR(AudioLevel::dBFS(fullSine.data(), 4800, 1), -3.0103, 1e-3);
    // 960 values in two channels are 480 frames; 16384 / 32768 = 0.5, squared 0.25, which is -6.02
    // dB.
    const std::vector<int16_t> halfSquare(960, 16384);
    EXPECT_NEAR(AudioLevel::dBFS(halfSquare.data(), 480, 2), -6.0206, 1e-3);
    const std::vector<int16_t> oneBit(480, 1); // about −90 dBFS
    EXPECT_EQ(AudioLevel::dBFS(oneBit.data(), 480, 1), -60);
    const std::vector<int16_t> silence(480, 0);
    EXPECT_EQ(AudioLevel::dBFS(silence.data(), 480, 1), -60);
    const std::vector<float> clipped(480, 1.5f);
    EXPECT_EQ(AudioLevel::dBFS(clipped.data(), 480, 1), 0);
    EXPECT_EQ(AudioLevel::dBFS(static_cast<const float *>(nullptr), 480, 1), -60);
    EXPECT_EQ(AudioLevel::dBFS(clipped.data(), 480, 0), -60);

    // Stereo: left silent, right at half scale; corrupt samples are skipped.
    std::vector<float> stereo;
    // Ten of the 100 right samples are NaN. Leaving them out of the count too keeps the mean
    // square at 0.25; counting them as zero would give 0.225, or -6.48 dB.
    for (int i = 0; i < 100; ++i) {
        stereo.push_back(0.f);
        stereo.push_back(i % 10 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 2 ? 0.5f : -0.5f));
    }
    EXPECT_NEAR(AudioLevel::dBFS(stereo.data(), 100, 2), -6.0206, 1e-3);
}

TEST(AudioLevel, ReadsEveryQtSampleFormat)
{
    const auto s = sine(0.5, 960);
    std::vector<int16_t> s16;
    std::vector<int32_t> s32;
    std::vector<uint8_t> u8;
    for (float v : s) {
        s16.push_back(int16_t(std::lround(v * 32767)));
        s32.push_back(int32_t(std::lround(double(v) * 2147483647.0)));
        u8.push_back(uint8_t(std::lround(128 + v * 127)));
    }
    // About -9.03 dB. The 8-bit case below gets a wider tolerance because its steps are much
    // coarser.
    const double expected = 20 * std::log10(0.5 / std::sqrt(2.0));
    EXPECT_NEAR(AudioLevel::dBFS(bufferOf(QAudioFormat::Float, 1, bytesOf(s))), expected, 0.01);
    EXPECT_NEAR(AudioLevel::dBFS(bufferOf(QAudioFormat::Int16, 1, bytesOf(s16))), expected, 0.01);
    EXPECT_NEAR(AudioLevel::dBFS(bufferOf(QAudioFormat::Int32, 1, bytesOf(s32))), expected, 0.01);
    EXPECT_NEAR(AudioLevel::dBFS(bufferOf(QAudioFormat::UInt8, 1, bytesOf(u8))), expected, 0.1);

    EXPECT_EQ(AudioLevel::dBFS(QAudioBuffer()), -60) << "no format, no channel";
    // A trailing half frame is not read.
    QByteArray odd = bytesOf(s16);
    odd.append('\x7f');
    EXPECT_NEAR(AudioLevel::dBFS(bufferOf(QAudioFormat::Int16, 1, odd)), expected, 0.01);
}

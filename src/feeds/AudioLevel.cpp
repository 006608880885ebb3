/*
 * Reduces a block of PCM to one decibel figure. The dBFS() overloads pick the sample type and hand
 * over to levelOf(), which scales samples to ±1 and takes a mean square per channel;
 * fromChannels() then keeps the loudest and limits it. Bad buffers and unsupported formats give
 * the floor.
 */
#include "feeds/AudioLevel.h"
#include <QAudioBuffer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Normalises one sample to full scale ±1.
double norm(uint8_t s) { return (int(s) - 128) / 128.0; }
double norm(int16_t s) { return s / 32768.0; }
double norm(int32_t s) { return s / 2147483648.0; }
double norm(float s) { return s; }

template <typename T>
double levelOf(const T *samples, qsizetype frames, int channels)
{
    if (channels <= 0)
        return AudioLevel::floorDB;
    // Minus infinity stands for silence, so a channel without one finite sample cannot win over a
    // channel with sound.
    std::vector<double> channelDB(size_t(channels), -std::numeric_limits<double>::infinity());
    if (!samples || frames <= 0)
        return AudioLevel::fromChannels(channelDB);
    for (int c = 0; c < channels; ++c) {
        double squares = 0;
        qsizetype counted = 0;
        for (qsizetype f = 0; f < frames; ++f) {
            const double v = norm(samples[f * channels + c]);
            // A corrupt float sample is not sound; leave it out of the mean.
            if (!std::isfinite(v))
                continue;
            squares += v * v;
            ++counted;
        }
        // A steady Int16 value of 16384 is 0.5, its mean square 0.25, its level about -6 dB. All
        // zeros give minus infinity, which fromChannels() lifts to the floor.
        if (counted > 0)
            channelDB[size_t(c)] = 10.0 * std::log10(squares / double(counted));
    }
    return AudioLevel::fromChannels(channelDB);
}
} // namespace

double AudioLevel::fromChannels(const std::vector<double> &channelDB)
{
    if (channelDB.empty())
        return floorDB;
    double m = -std::numeric_limits<double>::infinity();
    for (double v : channelDB) {
        // Checked by hand because std::max(m, v) would keep m and silently pass over a NaN.
        if (std::isnan(v))
            return ceilingDB;
        m = std::max(m, v);
    }
    // A loudest level of -72 becomes -60, -12 stays, and 0 or more becomes 0.
    return m < 0 ? std::max(m, floorDB) : ceilingDB;
}

double AudioLevel::dBFS(const int16_t *samples, qsizetype frames, int channels)
{
    return levelOf(samples, frames, channels);
}

double AudioLevel::dBFS(const float *samples, qsizetype frames, int channels)
{
    return levelOf(samples, frames, channels);
}

double AudioLevel::dBFS(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const int frameBytes = format.bytesPerFrame();
    if (!buffer.isValid() || channels <= 0 || frameBytes <= 0)
        return floorDB;
    // Whole frames only: a trailing partial frame is never read.
    const qsizetype frames = buffer.byteCount() / frameBytes;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: return levelOf(buffer.constData<uint8_t>(), frames, channels);
    case QAudioFormat::Int16: return levelOf(buffer.constData<int16_t>(), frames, channels);
    case QAudioFormat::Int32: return levelOf(buffer.constData<int32_t>(), frames, channels);
    case QAudioFormat::Float: return levelOf(buffer.constData<float>(), frames, channels);
    default: break;
    }
    return floorDB;
}

/*
 * Synthesises the cues as fading sine tones and queues them on the audio output. play() first
 * makes sure there is an output, then takes the clip from buffer(), which renders it on first use
 * and afterwards answers from its cache. The lane counter moves on only when a clip is really
 * queued.
 */
#include "ops/BlipEngine.h"
#include "platform/AudioOutput.h"
#include <cmath>
#include <numbers>
#include <vector>

void BlipEngine::start()
{
    if (started)
        return;
    // Without an output nothing can sound; the next blip asks again.
    started = output != nullptr;
}

std::optional<AudioClip> BlipEngine::buffer(Blip blip)
{
    const BlipSound s = blipSound(blip);
    const QString key = QString::number(s.freq) + "-" + QString::number(s.duration) + "-" + QString::number(s.gain);
    if (const auto cached = buffers.constFind(key); cached != buffers.constEnd())
        return *cached;
    // Truncated, not rounded: 0.7 s is 30869 frames, not 30870.
    const auto count = quint32(sampleRate * s.duration);
    if (count == 0)
        return std::nullopt;
    std::vector<float> samples(count);
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (quint32 i = 0; i < count; ++i) {
        const double t = i / sampleRate;
        // Falls from 1 to about 0.004 (e to the -5.5) at the clip's end, whatever its length, so
        // the tone is not cut off audibly.
        const double envelope = std::exp(-5.5 * t / s.duration);
        // Ramps up over the first millisecond to soften the onset.
        const double attack = std::min(t / 0.001, 1.0);
        const double wave = blip == Blip::resolve ? 0.7 * std::sin(twoPi * 528.0 * t) + 0.3 * std::sin(twoPi * 792.0 * t)
                                                  : std::sin(twoPi * s.freq * t);
        samples[i] = float(double(s.gain) * (envelope * wave * attack));
    }
    AudioClip clip = AudioClip::fromSamples(std::move(samples));
    buffers.insert(key, clip);
    return clip;
}

void BlipEngine::play(Blip blip)
{
    start();
    if (!started)
        return;
    const std::optional<AudioClip> clip = buffer(blip);
    if (!clip)
        return;
    const int lane = int(next % voices);
    ++next;
    output->queueOnLane(lane, *clip);
}

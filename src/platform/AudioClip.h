#pragma once
#include <QtGlobal>
#include <memory>
#include <vector>

// Decoded sound at the mixer's format: mono 32-bit float at 44,100 Hz. Copies
// share the samples.
struct AudioClip
{
    static constexpr int rate = 44100;

    std::shared_ptr<const std::vector<float>> samples;

    qsizetype frames() const { return samples ? qsizetype(samples->size()) : 0; }
    double seconds() const { return double(frames()) / rate; }
    bool isEmpty() const { return frames() == 0; }
    // Largest absolute sample; 0 for silence.
    float peak() const;

    static AudioClip fromSamples(std::vector<float> mono);
    // Linear interpolation from another rate; enough for voices and cues.
    static AudioClip resampled(const float *mono, qsizetype count, int fromRate);
};

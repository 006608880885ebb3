/*
 * Measures the peak of a clip and builds clips from mono samples, with resampled() passing its
 * output through fromSamples().
 */
#include "platform/AudioClip.h"
#include <cmath>

float AudioClip::peak() const
{
    float p = 0.0f;
    if (samples)
        for (float s : *samples)
            p = std::max(p, std::fabs(s));
    return p;
}

AudioClip AudioClip::fromSamples(std::vector<float> mono)
{
    AudioClip c;
    c.samples = std::make_shared<const std::vector<float>>(std::move(mono));
    return c;
}

AudioClip AudioClip::resampled(const float *mono, qsizetype count, int fromRate)
{
    if (count <= 0 || fromRate <= 0)
        return fromSamples({});
    if (fromRate == rate)
        return fromSamples(std::vector<float>(mono, mono + count));
    // At 22,050 Hz the step is 0.5, so 4 input samples give 8 outputs. The last reads position
    // 3.5, where no right neighbour exists, so sample 3 is repeated. Rounding the count down keeps
    // j inside the input.
    const double step = double(fromRate) / rate;
    const auto outCount = qsizetype(std::floor(double(count) * rate / fromRate));
    std::vector<float> out(size_t(std::max<qsizetype>(outCount, 0)));
    for (qsizetype i = 0; i < outCount; ++i) {
        const double at = i * step;
        const auto j = qsizetype(at);
        const double f = at - double(j);
        const float a = mono[j];
        const float b = j + 1 < count ? mono[j + 1] : a;
        out[size_t(i)] = float(a + (b - a) * f);
    }
    return fromSamples(std::move(out));
}

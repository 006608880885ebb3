#pragma once
#include <QtGlobal>
#include <cstdint>
#include <vector>

class QAudioBuffer;

// Microphone level in dBFS from raw PCM: 10·log10 of the mean square of each
// channel (full scale = 1), the loudest channel kept, held within −60...0.
namespace AudioLevel {
inline constexpr double floorDB = -60.0;
inline constexpr double ceilingDB = 0.0;

// The published level from per-channel levels: none → the floor; a positive
// or unreadable (NaN) loudest level → the ceiling.
double fromChannels(const std::vector<double> &channelDB);

// Interleaved samples, `frames` frames of `channels` channels each.
double dBFS(const int16_t *samples, qsizetype frames, int channels);
double dBFS(const float *samples, qsizetype frames, int channels);
// Any buffer Qt Multimedia delivers (UInt8, Int16, Int32, Float).
double dBFS(const QAudioBuffer &buffer);
} // namespace AudioLevel

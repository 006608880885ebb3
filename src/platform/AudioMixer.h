#pragma once
#include "platform/AudioClip.h"
#include <array>
#include <deque>
#include <map>
#include <vector>

// The one software mixer: free voices (tones, the music bed, speech) with
// volume ramps, and six blip lanes that each play their clips in turn.
// Not thread-safe; the output drives it from one thread.
class AudioMixer
{
public:
    static constexpr int laneCount = 6;

    quint64 start(const AudioClip &clip, float volume);
    void stop(quint64 id);
    // Moves the voice's volume linearly to target over the given seconds.
    void ramp(quint64 id, float target, double seconds);
    bool contains(quint64 id) const { return voices.count(id) != 0; }
    float volume(quint64 id) const;

    void queueOnLane(int lane, const AudioClip &clip);
    // Frames the lane still has to play, queued clips included.
    qsizetype laneFrames(int lane) const;

    // Adds the next frames into out (which it first clears); returns the
    // voices that reached their end within them, with the frame (counted from
    // the start of this call) just after their last sample.
    struct Ended
    {
        quint64 id;
        qsizetype atFrame;
    };
    std::vector<Ended> render(float *out, qsizetype frames);
    // Frames until the earliest free voice ends; -1 without voices.
    qsizetype framesToNextEnd() const;
    bool idle() const;

private:
    struct Voice
    {
        AudioClip clip;
        qsizetype pos = 0;
        float volume = 1.0f;
        float target = 1.0f;
        float step = 0.0f;
        qsizetype rampLeft = 0;
    };
    struct Lane
    {
        std::deque<AudioClip> clips;
        qsizetype pos = 0;
    };
    std::map<quint64, Voice> voices;
    std::array<Lane, laneCount> lanes;
    quint64 nextId = 1;
};

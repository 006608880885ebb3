#pragma once
#include "ops/Blip.h"
#include "platform/AudioClip.h"
#include <QHash>
#include <QString>
#include <optional>

class AudioOutput;

// Renders each blip once and plays it on the output's six lanes in turn, so
// up to six sound at once and a seventh waits behind the first lane's.
class BlipEngine final
{
public:
    explicit BlipEngine(AudioOutput *output) : output(output) {}

    static constexpr int voices = 6;
    static constexpr double sampleRate = AudioClip::rate;

    void start();
    std::optional<AudioClip> buffer(Blip blip);
    void play(Blip blip);

    bool isStarted() const { return started; }
    // The lane the next blip goes to.
    int nextLane() const { return int(next % voices); }

private:
    AudioOutput *output;
    QHash<QString, AudioClip> buffers;
    qint64 next = 0;
    bool started = false;
};

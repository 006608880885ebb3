#pragma once
#include "platform/AudioClip.h"
#include "platform/AudioMixer.h"
#include <QAudioDevice>
#include <QDateTime>
#include <QObject>
#include <memory>
#include <vector>

class Clock;
class Delay;
class QAudioSink;
class QTimer;
class MixerDevice;

// The console's one sound output: every cue and every spoken line goes
// through one mixer. With an output device the mixer feeds a QAudioSink and
// a voice counts as playing until the sink has drained its last sample.
// Without one the output stays silent but keeps time on the clock, so a voice
// "plays" exactly as long as its decoded audio lasts.
class AudioOutput final : public QObject
{
    Q_OBJECT
public:
    AudioOutput(Clock *clock, Delay *delay, const QAudioDevice &device = QAudioDevice(), QObject *parent = nullptr);
    ~AudioOutput() override;

    // The default output device of the session, or the silent output.
    static std::unique_ptr<AudioOutput> forDefaultDevice(Clock *clock, Delay *delay);

    bool hasDevice() const { return sink != nullptr; }

    quint64 play(const AudioClip &clip, float volume = 1.0f);
    void stop(quint64 id);
    void rampVolume(quint64 id, float target, double seconds);
    bool isPlaying(quint64 id);
    float volume(quint64 id);

    // Six lanes for short cues; a clip waits behind what its lane still plays.
    void queueOnLane(int lane, const AudioClip &clip);
    qsizetype laneFrames(int lane);

signals:
    // The voice's last sample has been heard (or timed out on the clock).
    void finished(quint64 id);

private:
    friend class MixerDevice;
    void advanceOnClock();
    void checkDrain();
    void dropDevice();
    qint64 readMixed(char *data, qint64 maxBytes);

    Clock *clock;
    Delay *delay;
    AudioMixer mixer;
    std::vector<float> scratch;

    // Silent output: frames rendered since origin, on the steady clock, so
    // setting the system's time neither stops nor skips what plays.
    qint64 origin = 0;
    qint64 clockFrames = 0;

    // Device output.
    QAudioSink *sink = nullptr;
    MixerDevice *source = nullptr;
    QTimer *drainTimer = nullptr;
    int bytesPerFrame = 0;
    int channels = 1;
    bool floatSamples = true;
    qint64 deviceFrames = 0;
    struct Draining
    {
        quint64 id;
        qint64 endFrame;
    };
    std::vector<Draining> draining;
};

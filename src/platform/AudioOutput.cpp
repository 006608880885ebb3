/*
 * Plays mixer voices either through a device or, without one, against the steady clock. With a
 * sink, Qt pulls audio through MixerDevice into readMixed, which renders blocks and notes in
 * draining where each ended voice stops in the stream; checkDrain emits finished once the sink has
 * played that far. Without a sink, advanceOnClock renders and discards the frames that real time
 * has used up, and the calls that use the mixer run it first so that they see the state as of now.
 * dropDevice switches from the first way to the second when the device fails.
 */
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
constexpr qsizetype chunkFrames = 4096;
// Small enough that the drain estimate stays close to what is heard.
constexpr double sinkBufferSeconds = 0.12;
} // namespace

// Hands the sink whatever the mixer makes; never runs dry, so the sink
// never goes idle while the console runs.
class MixerDevice final : public QIODevice
{
public:
    explicit MixerDevice(AudioOutput *out) : out(out) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 20; }

protected:
    qint64 readData(char *data, qint64 maxSize) override { return out->readMixed(data, maxSize); }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    AudioOutput *out;
};

AudioOutput::AudioOutput(Clock *clock, Delay *delay, const QAudioDevice &device, QObject *parent)
    : QObject(parent), clock(clock), delay(delay), scratch(size_t(chunkFrames))
{
    origin = clock->steadyMs();
    if (device.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(AudioClip::rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    // Tries mono float, then mono 16-bit, then stereo 16-bit; readMixed converts to whichever one
    // was taken.
    if (!device.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            format.setChannelCount(2);
            if (!device.isFormatSupported(format))
                return; // stays silent, timed on the clock
        }
    }
    channels = format.channelCount();
    floatSamples = format.sampleFormat() == QAudioFormat::Float;
    bytesPerFrame = format.bytesPerFrame();
    sink = new QAudioSink(device, format, this);
    sink->setBufferSize(int(AudioClip::rate * sinkBufferSeconds) * bytesPerFrame);
    source = new MixerDevice(this);
    source->open(QIODevice::ReadOnly);
    // The timer has to exist before the sink starts, since both readMixed and dropDevice use it.
    drainTimer = new QTimer(this);
    drainTimer->setInterval(20);
    connect(drainTimer, &QTimer::timeout, this, &AudioOutput::checkDrain);
    connect(sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (sink && state == QAudio::StoppedState && sink->error() != QAudio::NoError)
            dropDevice();
    });
    sink->start(source);
    // A sink that fails as it starts may have said so already, and been dropped.
    if (sink && sink->error() != QAudio::NoError)
        dropDevice();
}

AudioOutput::~AudioOutput()
{
    if (sink)
        sink->stop();
    // source has no QObject parent, so it is deleted here, after the sink has been stopped.
    delete source;
}

std::unique_ptr<AudioOutput> AudioOutput::forDefaultDevice(Clock *clock, Delay *delay)
{
    return std::make_unique<AudioOutput>(clock, delay, QMediaDevices::defaultAudioOutput());
}

qint64 AudioOutput::readMixed(char *data, qint64 maxBytes)
{
    qint64 frames = maxBytes / bytesPerFrame;
    qint64 done = 0;
    while (done < frames) {
        const qsizetype n = qsizetype(std::min<qint64>(frames - done, chunkFrames));
        // atFrame counts from the start of this block, so the frames before it are added: with
        // deviceFrames at 20000, a voice ending at frame 100 of the second block gets endFrame
        // 20000 + 4096 + 100 = 24196.
        for (const AudioMixer::Ended &e : mixer.render(scratch.data(), n))
            draining.push_back({e.id, deviceFrames + done + e.atFrame});
        char *at = data + done * bytesPerFrame;
        for (qsizetype i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) {
                if (floatSamples)
                    reinterpret_cast<float *>(at)[i * channels + c] = scratch[size_t(i)];
                else
                    reinterpret_cast<qint16 *>(at)[i * channels + c] = qint16(std::lround(scratch[size_t(i)] * 32767.0f));
            }
        done += n;
    }
    deviceFrames += frames;
    if (!draining.empty() && !drainTimer->isActive())
        drainTimer->start();
    return frames * bytesPerFrame;
}

void AudioOutput::checkDrain()
{
    if (!sink)
        return;
    // What the sink still holds has not been heard yet.
    const qint64 buffered = std::max<qint64>(0, qint64(sink->bufferSize()) - sink->bytesFree()) / bytesPerFrame;
    const qint64 heard = deviceFrames - buffered;
    std::vector<quint64> done;
    std::erase_if(draining, [&](const Draining &d) {
        if (d.endFrame > heard)
            return false;
        done.push_back(d.id);
        return true;
    });
    if (draining.empty())
        drainTimer->stop();
    // Signals go out after the list and the timer are up to date, because a slot may call back
    // into play, stop or isPlaying.
    for (quint64 id : done)
        emit finished(id);
}

void AudioOutput::dropDevice()
{
    // The device went away: what it held is lost; the rest keeps time on the clock.
    QAudioSink *gone = sink;
    // With sink null, advanceOnClock does its work from here on, also for calls made by slots of
    // the finished signals below.
    sink = nullptr;
    if (gone) {
        gone->disconnect(this);
        gone->deleteLater();
    }
    drainTimer->stop();
    origin = clock->steadyMs();
    clockFrames = 0;
    std::vector<Draining> lost;
    lost.swap(draining);
    for (const Draining &d : lost)
        emit finished(d.id);
    if (const qsizetype left = mixer.framesToNextEnd(); left >= 0)
        delay->after(double(left) / AudioClip::rate + 0.002, this, [this] { advanceOnClock(); });
}

void AudioOutput::advanceOnClock()
{
    if (sink)
        return;
    const qint64 now = clock->steadyMs();
    // While nothing plays, origin follows the clock, so a later play does not count the silence
    // before it as played time.
    if (mixer.idle()) {
        origin = now;
        clockFrames = 0;
        return;
    }
    // The total is worked out from origin each time instead of adding up short intervals, so
    // rounding does not build up. Half a second after origin, due is rate / 2.
    const qint64 due = (now - origin) * AudioClip::rate / 1000;
    std::vector<quint64> ended;
    while (clockFrames < due && !mixer.idle()) {
        const qsizetype n = qsizetype(std::min<qint64>(due - clockFrames, chunkFrames));
        for (const AudioMixer::Ended &e : mixer.render(scratch.data(), n))
            ended.push_back(e.id);
        clockFrames += n;
    }
    if (mixer.idle()) {
        origin = now;
        clockFrames = 0;
    }
    for (quint64 id : ended)
        emit finished(id);
}

quint64 AudioOutput::play(const AudioClip &clip, float volume)
{
    // Brings the mixer up to now before the voice is added; otherwise the time since the last
    // advance would be taken off the new clip.
    advanceOnClock();
    const quint64 id = mixer.start(clip, volume);
    if (!sink)
        delay->after(clip.seconds() + 0.002, this, [this] { advanceOnClock(); });
    return id;
}

void AudioOutput::stop(quint64 id)
{
    advanceOnClock();
    mixer.stop(id);
    // The voice may have left the mixer already; without this, checkDrain would still report it as
    // finished later.
    std::erase_if(draining, [id](const Draining &d) { return d.id == id; });
}

void AudioOutput::rampVolume(quint64 id, float target, double seconds)
{
    advanceOnClock();
    mixer.ramp(id, target, seconds);
}

bool AudioOutput::isPlaying(quint64 id)
{
    advanceOnClock();
    return mixer.contains(id)
        || std::any_of(draining.begin(), draining.end(), [id](const Draining &d) { return d.id == id; });
}

float AudioOutput::volume(quint64 id)
{
    // The result is 0 once the voice has left the mixer, even while isPlaying still returns true
    // for its buffered tail.
    advanceOnClock();
    return mixer.volume(id);
}

void AudioOutput::queueOnLane(int lane, const AudioClip &clip)
{
    advanceOnClock();
    mixer.queueOnLane(lane, clip);
}

qsizetype AudioOutput::laneFrames(int lane)
{
    advanceOnClock();
    return mixer.laneFrames(lane);
}

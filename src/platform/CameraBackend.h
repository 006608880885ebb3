#pragma once
#include <QAudioBuffer>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVideoFrame>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One frame-rate range a camera offers at one size. nativeIndex tells the
// backend which of its own formats gives the range.
struct FrameRateRange
{
    double minFrameRate = 0;
    double maxFrameRate = 0;
    int nativeIndex = -1;
    bool contains(double fps) const { return minFrameRate <= fps && maxFrameRate >= fps; }
    bool operator==(const FrameRateRange &) const = default;
};

// One capture size with every frame-rate range the camera offers at it.
struct CameraFormat
{
    QSize size;
    QList<FrameRateRange> ranges;

    qint64 pixelCount() const { return qint64(size.width()) * size.height(); }
    // The largest maximum frame rate of the ranges; 0 without ranges.
    double maxFrameRate() const;
    bool operator==(const CameraFormat &) const = default;

    // Folds a backend's per-pixel-format list into one record per size, in
    // the order each size first appears.
    struct Native
    {
        QSize size;
        double minFrameRate = 0;
        double maxFrameRate = 0;
    };
    static QList<CameraFormat> groupBySize(const QList<Native> &natives);
};

struct CameraDevice
{
    QString id;   // stable across replugging where the system allows it
    QString name; // what the device calls itself
    QString node; // what the backend opens, e.g. /dev/video0
    QList<CameraFormat> formats;
};

struct AudioDevice
{
    QString id;
    QString name;
    bool operator==(const AudioDevice &) const = default;
};

// What a feed asks of its session: one size, the range to run it in, and a
// frame rate to hold (0 keeps the range's own).
struct CaptureSettings
{
    QSize size;
    std::optional<FrameRateRange> range;
    double frameRate = 0;
};

// One camera (and optionally one microphone) being captured. Configured and
// started on the main thread; frames and audio buffers arrive on the
// backend's own threads through the handlers, which must not block.
class CameraSession : public QObject
{
    Q_OBJECT
public:
    using FrameHandler = std::function<void(const QVideoFrame &)>;
    using AudioHandler = std::function<void(const QAudioBuffer &)>;

    ~CameraSession() override = default;

    // Configuration steps; false means the session refused that step.
    virtual bool addVideoInput() = 0;
    virtual bool addVideoOutput() = 0;
    // True when the microphone is attached and its buffers will flow.
    virtual bool addAudio(const AudioDevice &microphone) = 0;
    virtual void applySettings(const CaptureSettings &settings) = 0;
    // Continuous focus and exposure where the device has them.
    virtual void useContinuousAutoControls() = 0;
    // The size the camera will deliver; empty when the backend cannot say.
    virtual QSize activeSize() const = 0;

    // Start reports through activeChanged(true) or errorOccurred.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setHandlers(FrameHandler onFrame, AudioHandler onAudio);
    // After this returns no handler is running or will run again.
    void clearHandlers();

signals:
    void activeChanged(bool active);
    void errorOccurred(const QString &text);

protected:
    // Called by backends on their capture threads.
    void deliverFrame(const QVideoFrame &frame);
    void deliverAudio(const QAudioBuffer &buffer);

private:
    std::mutex handlerLock;
    FrameHandler frameHandler;
    AudioHandler audioHandler;
};

// Local cameras and microphones of this machine.
class CameraBackend : public QObject
{
    Q_OBJECT
public:
    explicit CameraBackend(QObject *parent = nullptr) : QObject(parent) {}
    ~CameraBackend() override = default;

    virtual QList<CameraDevice> cameras() const = 0;
    virtual QList<AudioDevice> microphones() const = 0;
    virtual std::optional<AudioDevice> defaultMicrophone() const = 0;

    // A session for the camera with this id; null with *error set when the
    // camera cannot be opened.
    virtual std::unique_ptr<CameraSession> openSession(const QString &cameraId, QString *error) = 0;

signals:
    // Hot-plug, on the main thread, one signal per device.
    void cameraConnected(const CameraDevice &device);
    void cameraDisconnected(const CameraDevice &device);
    void microphonesChanged();
};

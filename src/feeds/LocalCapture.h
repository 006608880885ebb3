#pragma once
#include "feeds/Frame.h"
#include "feeds/LatestSlot.h"
#include "platform/CameraBackend.h"
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

class Delay;

// Capture of one local camera for its feed: configures the backend session,
// starts and stops it, and hands frames and microphone buffers to the feed's
// own thread "kestrel.feed.N", newest first, without ever blocking the
// capture thread. Lives on the main thread.
class LocalCapture final : public QObject
{
    Q_OBJECT
public:
    static constexpr double frameRate = 30.0;
    // A camera that neither runs nor fails within this many seconds is a fault.
    static constexpr double startTimeout = 10.0;

    LocalCapture(CameraBackend *backend, Delay *delay, QString cameraId, int index,
                 QObject *parent = nullptr);
    ~LocalCapture() override;

    // Run on the feed thread; set before configure().
    void setFrameConsumer(std::function<void(const FramePtr &)> consumer);
    void setAudioConsumer(std::function<void(const QAudioBuffer &)> consumer);

    // Opens and configures the session, once. On failure emits
    // configureFailed with the description and returns false.
    bool configure(const std::optional<AudioDevice> &audioDevice);
    bool isConfigured() const { return session != nullptr; }
    QString errorText() const { return lastError; }
    bool hasAudio() const { return audio; }
    // "WxH" of the size the camera was set to; empty when unknown.
    QString resolution() const;

    void start();
    void stop();
    bool isStopped() const { return stopped; }

    QThread *feedThread() const { return thread; }
    uint64_t droppedFrames() const { return frames.dropped(); }

    // Largest format up to 2,764,800 pixels, preferring formats that reach 60 fps.
    static std::optional<CameraFormat> bestFormat(const QList<CameraFormat> &formats);
    // The size of the format held at 30 fps when one of its ranges allows it.
    static CaptureSettings settingsFor(const CameraFormat &format);
    // The microphone a camera of this name pairs with, by the platform's English names.
    static std::optional<AudioDevice> microphoneFor(const QString &cameraName,
                                                    const QList<AudioDevice> &microphones,
                                                    const std::optional<AudioDevice> &systemDefault);
    // Our frame over the mapped video frame (kept mapped while the frame
    // lives), or a BGRA copy for layouts we do not read; null when unreadable.
    static FramePtr toFrame(const QVideoFrame &frame);

signals:
    void live();
    void faulted(const QString &reason);
    void configureFailed(const QString &description);

private:
    void fail(const QString &description);
    void onActiveChanged(bool active);
    void onError(const QString &text);
    void offerFrame(const QVideoFrame &frame);
    void offerAudio(const QAudioBuffer &buffer);
    void drainFrames();
    void drainAudio();

    CameraBackend *backend;
    Delay *delay;
    QString cameraId;
    std::unique_ptr<CameraSession> session;
    QString lastError;
    QSize size;
    bool audio = false;
    bool stopped = false;
    bool startPending = false;
    quint64 attempt = 0;

    QThread *thread = nullptr;
    QObject *receiver = nullptr; // lives on thread
    std::function<void(const FramePtr &)> frameConsumer;
    std::function<void(const QAudioBuffer &)> audioConsumer;
    LatestSlot<QVideoFrame> frames;
    LatestSlot<QAudioBuffer> audioBuffers;
};

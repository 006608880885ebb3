#pragma once
#include "platform/CameraBackend.h"
#include <QHash>
#include <QPointer>

// A session that does what its script says and records what it was asked.
class FakeCameraSession final : public CameraSession
{
    Q_OBJECT
public:
    enum class Start { runs, fails, hangs };
    struct Script
    {
        bool refuseVideoInput = false;
        bool refuseVideoOutput = false;
        bool refuseAudio = false;
        Start start = Start::runs;
        QString startError = QStringLiteral("device busy");
    };

    explicit FakeCameraSession(Script script) : script(std::move(script)) {}

    bool addVideoInput() override { return !script.refuseVideoInput; }
    bool addVideoOutput() override { return !script.refuseVideoOutput; }
    bool addAudio(const AudioDevice &microphone) override;
    void applySettings(const CaptureSettings &settings) override { applied = settings; }
    void useContinuousAutoControls() override { autoControls = true; }
    QSize activeSize() const override { return applied ? applied->size : QSize(); }
    void start() override;
    void stop() override;
    bool isActive() const override { return active; }

    // Stand-ins for the capture threads; callable from any thread.
    void pushFrame(const QVideoFrame &frame) { deliverFrame(frame); }
    void pushAudio(const QAudioBuffer &buffer) { deliverAudio(buffer); }

    Script script;
    std::optional<CaptureSettings> applied;
    std::optional<AudioDevice> audioDevice;
    bool autoControls = false;
    int starts = 0;
    int stops = 0;

private:
    bool active = false;
};

// Cameras and microphones a test lays out, with hot-plug on demand.
class FakeCameraBackend final : public CameraBackend
{
    Q_OBJECT
public:
    QList<CameraDevice> cameras() const override { return cameraList; }
    QList<AudioDevice> microphones() const override { return microphoneList; }
    std::optional<AudioDevice> defaultMicrophone() const override { return systemDefault; }
    std::unique_ptr<CameraSession> openSession(const QString &cameraId, QString *error) override;

    void plug(const CameraDevice &device);
    void unplug(const QString &id);

    QList<CameraDevice> cameraList;
    QList<AudioDevice> microphoneList;
    std::optional<AudioDevice> systemDefault;
    QHash<QString, QString> openErrors;               // camera id -> the platform's text
    QHash<QString, FakeCameraSession::Script> scripts; // camera id -> how its session behaves
    QHash<QString, QPointer<FakeCameraSession>> sessions;
};

// A frame of one grey level (luma) in the given layout, filled through the
// Qt frame's own mapping.
QVideoFrame makeVideoFrame(QVideoFrameFormat::PixelFormat format, QSize size, uint8_t level);

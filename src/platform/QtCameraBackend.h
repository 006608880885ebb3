#pragma once
#include "platform/CameraBackend.h"

class QMediaDevices;

// Cameras and microphones through Qt Multimedia (GStreamer, V4L2 and
// PulseAudio underneath). Lives on the main thread.
class QtCameraBackend final : public CameraBackend
{
    Q_OBJECT
public:
    explicit QtCameraBackend(QObject *parent = nullptr);
    ~QtCameraBackend() override;

    QList<CameraDevice> cameras() const override;
    QList<AudioDevice> microphones() const override;
    std::optional<AudioDevice> defaultMicrophone() const override;
    std::unique_ptr<CameraSession> openSession(const QString &cameraId, QString *error) override;

    // A camera's node (/dev/videoN) changes when it is plugged again; the
    // by-id link that resolves to it does not. Falls back to the node.
    static QString stableCameraId(const QString &node,
                                  const QString &byIdDir = QStringLiteral("/dev/v4l/by-id"));

private:
    void camerasMayHaveChanged();

    QMediaDevices *devices;
    QList<CameraDevice> known;
};

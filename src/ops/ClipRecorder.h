#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class CameraFeed;
struct Platform;

// Records one feed into an H.264 MP4 clip on its own serial thread.
class ClipRecorder final : public QObject
{
    Q_OBJECT
public:
    explicit ClipRecorder(const Platform &platform, QObject *parent = nullptr);
    ~ClipRecorder() override;

    // Starts recording; the new file's path, or nothing when it cannot start.
    std::optional<QString> start(CameraFeed *feed);
    // Finishes the clip; completion runs on the main thread with the finished
    // file, or nothing when no file was finished.
    void stop(std::function<void(std::optional<QString>)> completion);

    bool isRecording() const { return recording; }
    CameraFeed *feed() const { return recordedFeed.data(); }

private:
    const Platform &platform;
    bool recording = false;
    QPointer<CameraFeed> recordedFeed;
};

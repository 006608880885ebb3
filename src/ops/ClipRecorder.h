#pragma once
#include "platform/H264Writer.h"
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>

class CameraFeed;
struct Platform;

// Records one feed into an H.264 MP4 clip on its own serial thread.
class ClipRecorder final : public QObject
{
    Q_OBJECT
public:
    static constexpr int fps = 30;

    explicit ClipRecorder(const Platform &platform, QObject *parent = nullptr);
    ~ClipRecorder() override;

    // Starts recording; the new file's path, or nothing when it cannot start.
    std::optional<QString> start(CameraFeed *feed);
    // Finishes the clip; completion runs on the main thread with the finished
    // file, or nothing when no file was finished. A clip whose writing failed
    // is first told by cutShort().
    void stop(std::function<void(std::optional<QString>)> completion);

    // The calls that reach the clip's file, from the next clip on: for tests
    // of a disk that refuses, fails or stalls.
    void setDisk(H264Writer::Disk calls) { disk = std::move(calls); }

    bool isRecording() const { return recording; }
    // True once every clip stopped so far is finished and its ending is on
    // its way to the main thread, waiting at most ms (for ever when < 0).
    bool finishedWithin(int ms);
    // Clips stopped whose completion has not run yet.
    int endingsDue() const { return dueEndings; }
    CameraFeed *feed() const { return recordedFeed.data(); }
    // The clip under way, or the last one once stopped.
    std::optional<QString> url() const { return clipPath; }
    // The frame size of the clip under way, kept for the next one.
    QSize size() const { return clipSize; }

    // Takes over from the 30 Hz timer for the clip under way: runs `frames`
    // ticks on the recorder thread now and returns the clip's frame count so
    // far. For tests and benchmarks that need exact frame counts.
    int pumpNow(int frames);

    // The tick to run after tick `last`, `elapsedMs` into the clip (tick n is
    // due at n / fps s): the next one, or the newest one due when that is
    // already past, so missed ticks merge into one frame instead of being
    // replayed as a burst of duplicates.
    static qint64 nextTick(qint64 last, qint64 elapsedMs);

signals:
    // The writing of `path` failed: what was written whole before the failure
    // is kept as the clip when `kept`, else the file is gone. On the main
    // thread, also when the recorder is destroyed mid-clip.
    void cutShort(const QString &path, bool kept, H264Writer::Failure why);
    // The clip `path` could not be started: no file was made.
    void notRecorded(const QString &path, H264Writer::Failure why);
    // A write of the clip under way failed: the clip ends now. Whoever
    // started it may stop it from here, to list what was kept; otherwise the
    // recorder stops it itself. Either way cutShort() follows.
    void writingFailed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Source;
    class Pump;
    struct Ending
    {
        std::optional<QString> file; // the finished clip
        QString path;
        H264Writer::Failure failure = H264Writer::Failure::none;
    };
    void tell(const Ending &ending);
    void detachFeed();
    // On the main thread, once the pump has met the failure of clip `clip`.
    void writingFailedIn(quint64 clip);

    const Platform &platform;
    bool recording = false;
    QPointer<CameraFeed> recordedFeed;
    std::optional<QString> clipPath;
    quint64 clipSerial = 0; // counts starts, so a late failure report knows its own clip
    QSize clipSize{1280, 720};
    H264Writer::Disk disk;
    std::shared_ptr<Source> source;
    QList<QMetaObject::Connection> feedLinks;
    QThread thread;
    Pump *pump = nullptr;
    std::mutex finishLock;
    std::condition_variable finished;
    int finishing = 0; // stopped clips the thread has not finished yet
    int dueEndings = 0; // main thread only
};

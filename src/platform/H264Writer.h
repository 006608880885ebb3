#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <sys/types.h>

// Writes pictures into a new H.264 (yuv420p) MP4 file in fragments of at
// most two seconds of its own time, each from a key frame on with its own
// index, so the file plays while it is still being fetched and a file cut
// short still plays up to its last whole fragment, however many pictures
// were dropped. Not thread-safe: one thread at a time drives one writer.
class H264Writer final
{
public:
    // The calls that reach the file, each as the system's (-1 and errno on
    // failure); unset, the system's own. For tests of a disk that refuses,
    // fails or stalls.
    struct Disk
    {
        std::function<int(const char *path, int flags, mode_t mode)> open;
        std::function<ssize_t(int fd, const void *bytes, size_t size)> write;
        std::function<int(int fd, off_t length)> truncate = {};
        std::function<int(int fd)> close = {};
    };

    struct Settings
    {
        QSize size{1280, 720}; // rounded down to even sides
        int fps = 30;
        qint64 bitRate = 10'000'000;
        const char *preset = "ultrafast";
        const char *tune = "zerolatency";
        // Options on top of the preset, "key=value:key=value".
        const char *x264Params = nullptr;
        int threads = 1; // 0: the encoder's choice
        // Ticks per second of the times given to append(); 0: fps, so the
        // time is the frame's index.
        int timescale = 0;
        Disk disk;
    };

    // What failed first: the disk was full, it failed a write, the folder
    // refused a new file, or the encoder or muxer failed.
    enum class Failure { none, space, disk, denied, encoder };

    // A writer on a file it creates; nothing, with the cause in `why`, when
    // the file already exists (never overwritten), cannot be made or the
    // encoder cannot start.
    static std::unique_ptr<H264Writer> create(const QString &path, const Settings &settings,
                                              Failure *why = nullptr);
    // An unfinished file is removed.
    ~H264Writer();

    // Scales the picture to the clip size (aspect not kept) and encodes it
    // with presentation time `time` / timescale (frame index / fps by
    // default). False once anything failed.
    bool append(const QImage &image, qint64 time);
    // Completes the file; true when a file is left. On any failure the file
    // is removed, or with `keepCutShort` cut back to the fragments written
    // whole before it and kept when there is one (cutShort()); a cut or a
    // close that fails then costs none of them.
    bool finish(bool keepCutShort = false);
    // Closes and removes the file.
    void abort();

    QString path() const;
    QSize size() const;
    bool failed() const;
    // What failed first.
    Failure failure() const;
    // Finished short of its last pictures, and kept.
    bool cutShort() const;

private:
    struct Impl;
    explicit H264Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

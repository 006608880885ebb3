#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

// Writes pictures into a new H.264 (yuv420p) MP4 file with its index at the
// front, so the file plays while it is still being fetched. Not thread-safe:
// one thread at a time drives one writer.
class H264Writer final
{
public:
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
    };

    // A writer on a file it creates; nothing when the file already exists
    // (never overwritten) or the encoder cannot start.
    static std::unique_ptr<H264Writer> create(const QString &path, const Settings &settings);
    // An unfinished file is removed.
    ~H264Writer();

    // Scales the picture to the clip size (aspect not kept) and encodes it
    // with presentation time frameIndex / fps. False once anything failed.
    bool append(const QImage &image, qint64 frameIndex);
    // Completes the file; on any failure the file is removed and false returned.
    bool finish();
    // Closes and removes the file.
    void abort();

    QString path() const;
    QSize size() const;
    bool failed() const;

private:
    struct Impl;
    explicit H264Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

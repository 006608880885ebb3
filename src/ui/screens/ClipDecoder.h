#pragma once
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

// Reads the pictures of an MP4 in order, as RGB images with their times.
// Blocking; used by one thread at a time.
class ClipDecoder final
{
public:
    struct Picture
    {
        QImage image;
        double seconds = 0;
    };

    ClipDecoder();
    ~ClipDecoder();
    ClipDecoder(const ClipDecoder &) = delete;
    ClipDecoder &operator=(const ClipDecoder &) = delete;

    bool open(const QString &path);
    bool isOpen() const;
    // Length in seconds, 0 when unknown.
    double duration() const;
    QSize size() const;
    // The next picture, or none at the end or on a damaged stream.
    std::optional<Picture> next();
    // The first picture at or after `seconds` (clamped into the clip).
    std::optional<Picture> seek(double seconds);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

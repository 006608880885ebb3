#pragma once
#include "feeds/Frame.h"
#include <QByteArrayView>

// Decodes one JPEG of a network stream to a BGRA frame, scaled down by the
// decoder itself so the longest side stays within maxSide. One per stream
// thread; not thread-safe.
class StreamJpegDecoder
{
public:
    static constexpr int maxSide = 2560;

    StreamJpegDecoder();
    ~StreamJpegDecoder();
    StreamJpegDecoder(const StreamJpegDecoder &) = delete;
    StreamJpegDecoder &operator=(const StreamJpegDecoder &) = delete;

    // Null for bytes that do not decode.
    FramePtr decode(QByteArrayView jpeg);

private:
    void *handle = nullptr;
};

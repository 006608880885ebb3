#pragma once
// A fixed good picture for the JPEG targets: after every input it must still
// decode exactly as a fresh codec does (and turn upright), so an input that leaves a
// kept codec handle broken or stale for later pictures is a finding, not just
// a rejected input.
#include "Check.h"
#include "feeds/ExifOrientation.h"
#include "feeds/Frame.h"
#include "feeds/FramePool.h"
#include "feeds/Jpeg.h"
#include <QByteArray>
#include <QImage>
#include <cstdlib>
#include <cstring>
#include <turbojpeg.h>

namespace GoodPicture {
inline constexpr int width = 48;
inline constexpr int height = 32;

inline const QByteArray &plain()
{
    static const QByteArray bytes = [] {
        QImage image(width, height, QImage::Format_RGB32); // whole blocks: a turn trims nothing
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 6, y * 10, (x / 8 + y / 8) % 2 ? 200 : 40));
        return Jpeg::encode(image, 85);
    }();
    return bytes;
}

// The same picture stored sideways: its EXIF block asks for a quarter turn.
inline const QByteArray &sideways()
{
    static const QByteArray bytes = [] {
        static const char app1[] = "\xFF\xE1\x00\x22"
                                   "Exif\0\0"
                                   "MM\x00\x2A\x00\x00\x00\x08"
                                   "\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                                   "\x00\x00\x00\x00";
        return plain().left(2) + QByteArray(app1, sizeof app1 - 1) + plain().mid(2);
    }();
    return bytes;
}

// BGRA rows of `jpeg` from a decoder made for this call alone, at its full size.
inline QByteArray freshPixels(const QByteArray &jpeg, int w, int h)
{
    QByteArray out(qsizetype(w) * h * 4, 0);
    tjhandle tj = tjInitDecompress();
    const int rc = tjDecompress2(tj, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                 static_cast<unsigned long>(jpeg.size()), reinterpret_cast<unsigned char *>(out.data()),
                                 w, w * 4, h, TJPF_BGRA, 0);
    tjDestroy(tj);
    check(rc == 0);
    return out;
}

// The good picture's pixels as a fresh decoder makes them.
inline const QByteArray &plainPixels()
{
    static const QByteArray pixels = freshPixels(plain(), width, height);
    return pixels;
}

// The frame holds exactly the good picture's pixels.
inline void requirePlainPixels(const FramePtr &frame)
{
    check(frame && frame->width() == width && frame->height() == height);
    for (int y = 0; y < height; ++y)
        check(std::memcmp(frame->plane(0) + qsizetype(y) * frame->stride(0),
                            plainPixels().constData() + qsizetype(y) * width * 4, size_t(width) * 4)
                == 0);
}

// This thread's evidence codec still decodes, and the sideways picture
// still stands upright once decoded and turned.
inline void checkThreadCodecs()
{
    requirePlainPixels(Jpeg::decode(plain()));
    const FramePtr turned =
        ExifOrientation::upright(Jpeg::decode(sideways()), ExifOrientation::read(sideways()), *FramePool::create(1));
    check(turned && turned->width() == height && turned->height() == width);
}
} // namespace GoodPicture

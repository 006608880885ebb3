#pragma once
// A fixed good picture for the JPEG targets: after every input it must still
// decode (and turn), so an input that leaves a kept codec handle broken for
// later pictures is a finding, not just a rejected input.
#include "feeds/ExifOrientation.h"
#include "feeds/Jpeg.h"
#include <QByteArray>
#include <QImage>
#include <cstdlib>

namespace GoodPicture {
inline const QByteArray &plain()
{
    static const QByteArray bytes = [] {
        QImage image(48, 32, QImage::Format_RGB32); // whole blocks: a turn trims nothing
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

inline void require(bool ok)
{
    if (!ok)
        abort();
}

// This thread's evidence codec still decodes and its EXIF turn still turns.
inline void checkThreadCodecs()
{
    const FramePtr frame = Jpeg::decode(plain());
    require(frame && frame->width() == 48 && frame->height() == 32);
    const QByteArray turned = ExifOrientation::upright(sideways());
    require(turned != sideways() && Jpeg::size(turned) == QSize(32, 48));
}
} // namespace GoodPicture

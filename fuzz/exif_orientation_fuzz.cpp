// JPEG bytes from phones: the EXIF orientation is read from their header
// segments, then the picture is decoded as evidence decodes it and turned
// upright. Afterwards the thread's codecs must still read and turn a good
// picture.
#include "GoodPicture.h"
#include "feeds/ExifOrientation.h"
#include "feeds/FramePool.h"
#include "feeds/Jpeg.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const int orientation = ExifOrientation::read(bytes);
    check(orientation >= 1 && orientation <= 8);
    const FramePtr decoded = Jpeg::decode(bytes);
    const FramePtr turned = ExifOrientation::upright(decoded, orientation, *FramePool::create(1));
    if (decoded) {
        const QSize upright = ExifOrientation::turned(QSize(decoded->width(), decoded->height()), orientation);
        check(turned && QSize(turned->width(), turned->height()) == upright);
    }
    GoodPicture::checkThreadCodecs();
    return 0;
}

// JPEG bytes from phones: the EXIF orientation is read from their header
// segments, then the picture is decoded as a kept picture's reader decodes
// it and turned upright. Afterwards the thread's codecs must still read and
// turn a good picture.
#include "GoodPicture.h"
#include "feeds/ExifOrientation.h"
#include "feeds/FramePool.h"
#include "feeds/Jpeg.h"
#include <cstddef>
#include <cstdint>

namespace {
// As in jpeg_decode_fuzz: a picture of many megapixels turns no differently
// from a small one, only slower under the sanitizers; it is turned at an
// eighth.
constexpr int64_t fullDecodeLimit = 1 << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const int orientation = ExifOrientation::read(bytes);
    check(orientation >= 1 && orientation <= 8);
    const QSize header = Jpeg::size(bytes);
    const bool small = int64_t(header.width()) * header.height() <= fullDecodeLimit;
    const FramePtr decoded = small ? Jpeg::decode(bytes) : Jpeg::decodeScaled(bytes, header / 8);
    const FramePtr turned = ExifOrientation::upright(decoded, orientation, *FramePool::create(1));
    if (decoded) {
        const QSize upright = ExifOrientation::turned(QSize(decoded->width(), decoded->height()), orientation);
        check(turned && QSize(turned->width(), turned->height()) == upright);
    }
    GoodPicture::checkThreadCodecs();
    return 0;
}

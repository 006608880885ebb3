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
#include <cstring>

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
        // The same pixels in a frame nothing else holds turn in their own
        // memory, to the same picture.
        std::shared_ptr<Frame> alone = FramePool::create(1)->take(decoded->width(), decoded->height());
        if (alone) {
            for (int y = 0; y < decoded->height(); ++y)
                std::memcpy(alone->mutablePlane(0) + ptrdiff_t(y) * alone->stride(0),
                            decoded->plane(0) + ptrdiff_t(y) * decoded->stride(0), size_t(decoded->width()) * 4);
            const uint8_t *memory = alone->plane(0);
            const FramePtr inPlace = ExifOrientation::upright(std::move(alone), orientation, *FramePool::create(1));
            check(inPlace && QSize(inPlace->width(), inPlace->height()) == upright);
            for (int y = 0; y < upright.height(); ++y)
                check(std::memcmp(inPlace->plane(0) + ptrdiff_t(y) * inPlace->stride(0),
                                  turned->plane(0) + ptrdiff_t(y) * turned->stride(0), size_t(upright.width()) * 4)
                      == 0);
            check(inPlace->plane(0) == memory);
        }
    }
    GoodPicture::checkThreadCodecs();
    return 0;
}

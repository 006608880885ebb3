// JPEG bytes from phones: the EXIF orientation is read from their header
// segments, then the picture is turned upright and decoded as a feed would.
// Afterwards the thread's codecs must still turn and read a good picture.
#include "GoodPicture.h"
#include "feeds/ExifOrientation.h"
#include "feeds/Jpeg.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const int orientation = ExifOrientation::read(bytes);
    const QByteArray turned = ExifOrientation::upright(bytes);
    if (orientation != 1 && turned != bytes && ExifOrientation::read(turned) != 1)
        __builtin_trap(); // turned twice
    Jpeg::decode(turned);
    GoodPicture::checkThreadCodecs();
    return 0;
}

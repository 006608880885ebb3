// JPEG bytes from network cameras: decode (full size and at a scale step, as
// evidence and analysis do), then measure and convert the picture the way a
// feed would. Afterwards the thread's codecs must still read a good picture.
#include "GoodPicture.h"
#include "feeds/FrameImage.h"
#include "feeds/FrameMeasure.h"
#include "feeds/Jpeg.h"
#include "feeds/NightVision.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QSize header = Jpeg::size(bytes);
    if (const FramePtr frame = Jpeg::decode(data, size)) {
        GoodPicture::require(header == QSize(frame->width(), frame->height()));
        FrameMeasure::quality(FrameMeasure::lumaGrid(*frame));
        FrameMeasure::meanLuma(*frame);
        QImage image = FrameImage::toImage(frame, 320);
        NightVision::apply(image, NightVision::display);
        Jpeg::encode(image, 50);
    }
    if (const QSize within = header / 3; !within.isEmpty()) {
        if (const FramePtr scaled = Jpeg::decodeScaled(bytes, within))
            GoodPicture::require(scaled->width() <= within.width() && scaled->height() <= within.height());
    }
    GoodPicture::checkThreadCodecs();
    return 0;
}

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

namespace {
constexpr int64_t fullDecodeLimit = 1 << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QSize header = Jpeg::size(bytes);
    // A few mutated header bytes claim pictures of many megapixels; decoding
    // those in full takes tens of milliseconds and reaches nothing a small
    // one does not, so they only go through the smallest scaled decode.
    const bool small = int64_t(header.width()) * header.height() <= fullDecodeLimit;
    if (const FramePtr frame = small ? Jpeg::decode(data, size) : nullptr) {
        check(header == QSize(frame->width(), frame->height()));
        FrameMeasure::quality(FrameMeasure::lumaGrid(*frame));
        FrameMeasure::meanLuma(*frame);
        QImage image = FrameImage::toImage(frame, 320);
        NightVision::apply(image, NightVision::display);
        Jpeg::encode(image, 50);
    }
    // A progressive picture costs about as much at a scale step as in full:
    // a large one read in full is not read again, so the pictures the budget
    // passes stay well inside the run's time for one input.
    const bool readAgain = !small || size <= (256u << 10);
    if (const QSize within = header / (small ? 3 : 8); readAgain && !within.isEmpty()) {
        if (const FramePtr scaled = Jpeg::decodeScaled(bytes, within))
            check(scaled->width() <= within.width() && scaled->height() <= within.height());
    }
    GoodPicture::checkThreadCodecs();
    return 0;
}

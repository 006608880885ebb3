// JPEG bytes from network cameras: decode, then measure and convert the
// picture the way a feed would.
#include "feeds/FrameImage.h"
#include "feeds/FrameMeasure.h"
#include "feeds/Jpeg.h"
#include "feeds/NightVision.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FramePtr frame = Jpeg::decode(data, size);
    if (!frame)
        return 0;
    FrameMeasure::quality(FrameMeasure::lumaGrid(*frame));
    FrameMeasure::meanLuma(*frame);
    QImage image = FrameImage::toImage(frame, 320);
    NightVision::apply(image, NightVision::display);
    Jpeg::encode(image, 50);
    return 0;
}

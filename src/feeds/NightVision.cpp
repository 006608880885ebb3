#include "feeds/NightVision.h"

void NightVision::apply(QImage &image, const NightParams &params)
{
    // Filled in by the frame-image work.
    Q_UNUSED(image);
    Q_UNUSED(params);
}

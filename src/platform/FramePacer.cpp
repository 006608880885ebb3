#include "platform/FramePacer.h"

bool FramePacer::accept(qint64 t)
{
    if (period <= 0)
        return true;
    // A quarter period of slack absorbs the jitter of a camera already at the rate.
    if (next >= 0 && t < next - period / 4)
        return false;
    next = next < 0 || t - next > period ? t + period : next + period;
    return true;
}

#include "feeds/StreamAttempts.h"
#include "feeds/CameraWatch.h"
#include <algorithm>
#include <utility>

void StreamAttempts::opened(qint64 nowMs)
{
    watch.connectionOpened(std::exchange(retryAfterCut, false));
    open = true;
    shown = false;
    silentSinceMs = nowMs;
}

void StreamAttempts::picture(qint64 nowMs)
{
    shown = true;
    silentSinceMs = nowMs;
}

qint64 StreamAttempts::limitMs() const { return watch.stallLimitMs(shown); }

bool StreamAttempts::stalled(qint64 nowMs) const { return nowMs - silentSinceMs > limitMs(); }

qint64 StreamAttempts::silenceLeftMs(qint64 nowMs) const
{
    return std::max<qint64>(0, silentSinceMs + limitMs() - nowMs);
}

// A request that never showed a picture is a failed attempt: the camera
// was not there for as long as the console asked, which for a connection
// held open in silence runs to its cut.
bool StreamAttempts::ended(bool cutForSilence)
{
    if (!std::exchange(open, false))
        return false;
    if (!shown) {
        watch.attemptFailed(watch.nowMs());
        return false;
    }
    if (!cutForSilence)
        return false;
    watch.silenceCut();
    retryAfterCut = true;
    return true;
}

#pragma once
#include <QtGlobal>

class CameraWatch;

// One network stream's connections as its camera's watch hears of them:
// how long the open one may stay silent, and what its end means. A silence
// the console cuts on a connection that showed pictures may be a pause of
// the camera's own: it is asked again at once, without the retry wait, so
// the pause can end on the new connection and be learned. Times are the
// caller's own monotonic milliseconds; the watch keeps its own clock.
class StreamAttempts
{
public:
    explicit StreamAttempts(CameraWatch &watch) : watch(watch) {}

    // A request goes out.
    void opened(qint64 nowMs);
    // It showed a picture.
    void picture(qint64 nowMs);
    bool pictureYet() const { return shown; }
    // Whether it has been silent longer than the camera's pace allows.
    bool stalled(qint64 nowMs) const;
    qint64 silentForMs(qint64 nowMs) const { return nowMs - silentSinceMs; }
    // How long it may still stay silent.
    qint64 silenceLeftMs(qint64 nowMs) const;
    // It ends; `cutForSilence`: the console ends it because it stalled.
    // Whether to ask again at once rather than after the retry wait.
    bool ended(bool cutForSilence);

private:
    qint64 limitMs() const;

    CameraWatch &watch;
    bool open = false;
    bool shown = false;
    bool retryAfterCut = false;
    qint64 silentSinceMs = 0; // its last picture, or the request
};

/*
 * Groups a camera's formats by size and passes captured frames and audio to the handlers under one
 * lock.
 */
#include "platform/CameraBackend.h"
#include <algorithm>

double CameraFormat::maxFrameRate() const
{
    double best = 0;
    for (const FrameRateRange &r : ranges)
        best = std::max(best, r.maxFrameRate);
    return best;
}

QList<CameraFormat> CameraFormat::groupBySize(const QList<Native> &natives)
{
    QList<CameraFormat> out;
    for (int i = 0; i < natives.size(); ++i) {
        const Native &n = natives[i];
        auto it = std::find_if(out.begin(), out.end(), [&](const CameraFormat &f) { return f.size == n.size; });
        if (it == out.end()) {
            out.append(CameraFormat{n.size, {}});
            // append may move the list's storage, so the iterator is taken again.
            it = out.end() - 1;
        }
        // For sizes A, B, A the record for A gets ranges with nativeIndex 0 and 2.
        it->ranges.append(FrameRateRange{n.minFrameRate, n.maxFrameRate, i});
    }
    return out;
}

void CameraSession::setHandlers(FrameHandler onFrame, AudioHandler onAudio)
{
    std::lock_guard guard(handlerLock);
    frameHandler = std::move(onFrame);
    audioHandler = std::move(onAudio);
}

void CameraSession::clearHandlers()
{
    setHandlers({}, {});
}

// The lock is held while the handler runs, which makes clearHandlers wait for it; a handler that
// itself calls setHandlers or clearHandlers would deadlock.
void CameraSession::deliverFrame(const QVideoFrame &frame)
{
    std::lock_guard guard(handlerLock);
    if (frameHandler)
        frameHandler(frame);
}

void CameraSession::deliverAudio(const QAudioBuffer &buffer)
{
    std::lock_guard guard(handlerLock);
    if (audioHandler)
        audioHandler(buffer);
}

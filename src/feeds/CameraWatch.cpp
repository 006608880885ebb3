/*
 * Turns the arrival times of a camera's pictures into its usual pause, and from that the limits
 * for a frozen picture, a silent connection and an absence. Connection events decide whether the
 * next picture ends a gap of the camera's own, and such gaps enter a two-minute window that the
 * limits are computed from. A stop then measures absence from the last picture, using the same
 * pause rule. One non-recursive mutex guards this state, so methods ending in Locked expect it
 * held and the public ones must be called without it.
 */
#include "feeds/CameraWatch.h"
#include "platform/Clock.h"
#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 paceWindowMs = 120000;
// A ten-a-second camera ends 1200 gaps in the window; far more is no camera.
constexpr size_t gapsKept = 4096;
constexpr qint64 reconnectMs = 5000;
constexpr int graceGaps = 2;
} // namespace

qint64 CameraWatch::nowMs() const { return clock ? clock->steadyMs() : 0; }

void CameraWatch::pictureKept(qint64 atMs)
{
    std::lock_guard guard(lock);
    const bool ownGap = (paceOpen || acrossCut) && lastMs > 0 && atMs >= lastMs;
    // Judged before the gap is pushed and the flags are reset below: otherwise the gap would count
    // towards the pace it is measured against, and acrossCut would be lost.
    if (stopFromMs > 0 && firstBackMs == 0 && atMs > stopFromMs) {
        firstBackMs = atMs;
        backInPause = ownGap && inPauseLocked(atMs - lastMs, atMs);
    }
    if (ownGap) {
        const qint64 length = atMs - lastMs;
        gaps.push_back({atMs, length});
        countLongestLocked(length);
        while (!gaps.empty() && (gaps.front().endMs < atMs - paceWindowMs || gaps.size() > gapsKept))
            dropOldestGapLocked();
    }
    lastMs = atMs;
    paceOpen = true;
    acrossCut = false;
}

void CameraWatch::paceBroken()
{
    std::lock_guard guard(lock);
    paceOpen = false;
    acrossCut = false;
}

void CameraWatch::connectionOpened(bool afterOwnCut)
{
    std::lock_guard guard(lock);
    paceOpen = false;
    acrossCut = acrossCut && afterOwnCut;
}

void CameraWatch::silenceCut()
{
    std::lock_guard guard(lock);
    // Copied before paceOpen is cleared, so a cut on a connection that showed no picture leaves
    // nothing to carry across.
    acrossCut = paceOpen;
    paceOpen = false;
}

void CameraWatch::attemptFailed(qint64 endedMs)
{
    std::lock_guard guard(lock);
    failedMs = std::max(failedMs, endedMs);
    // The gap now spans a retry that failed: an outage, not a pause.
    acrossCut = false;
}

qint64 CameraWatch::retryWaitMs(qint64 usualMs) const
{
    const qint64 now = nowMs();
    const qint64 grace = graceMs();
    std::lock_guard guard(lock);
    if (lastMs <= 0)
        return usualMs;
    // With the last picture at 100000, a grace of 20000 and now at 117000, a usual wait of 5000
    // shrinks to 3000. Once the grace is over the usual wait applies.
    const qint64 toGraceEnd = lastMs + grace - now;
    return toGraceEnd > 0 && toGraceEnd < usualMs ? toGraceEnd : usualMs;
}

bool CameraWatch::inPauseLocked(qint64 silentMs, qint64 now) const
{
    return acrossCut || (paceOpen && silentMs <= stallLimitFor(usualGapLocked(now), floorMs, true));
}

qint64 CameraWatch::lastPictureMs() const
{
    std::lock_guard guard(lock);
    return lastMs;
}

void CameraWatch::countLongestLocked(qint64 length) const
{
    Longest &first = longest[0], &second = longest[1];
    if (length > first.lengthMs) {
        // The old longest moves down with its count before it is overwritten.
        second = first;
        first = {length, 1};
    } else if (length == first.lengthMs) {
        ++first.count;
    } else if (length > second.lengthMs) {
        second = {length, 1};
    } else if (length == second.lengthMs) {
        ++second.count;
    }
}

void CameraWatch::dropOldestGapLocked() const
{
    const qint64 length = gaps.front().lengthMs;
    gaps.pop_front();
    // A length that is no longer there leaves the third longest unknown.
    for (Longest &l : longest)
        if (length == l.lengthMs && --l.count == 0)
            longestKnown = false;
}

// Gaps of 9000, 400 and 400 give 400; a second gap of 9000 makes it 9000. A single gap gives 0,
// since the second entry still holds -1.
qint64 CameraWatch::usualGapLocked(qint64 now) const
{
    while (!gaps.empty() && gaps.front().endMs < now - paceWindowMs)
        dropOldestGapLocked();
    if (!longestKnown) {
        longest[0] = longest[1] = {};
        for (const Gap &g : gaps)
            countLongestLocked(g.lengthMs);
        longestKnown = true;
    }
    // The second longest: a pause made once is no habit.
    return longest[0].count >= 2 ? longest[0].lengthMs : std::max<qint64>(longest[1].lengthMs, 0);
}

qint64 CameraWatch::usualLongestGapMs() const
{
    const qint64 now = nowMs();
    std::lock_guard guard(lock);
    return usualGapLocked(now);
}

qint64 CameraWatch::frozenAfterMs() const
{
    const qint64 gap = usualLongestGapMs();
    if (gap <= 0)
        return slowestFrozenMs;
    return std::clamp(3 * gap, fastestFrozenMs, slowestFrozenMs);
}

qint64 CameraWatch::stallLimitFor(qint64 usualGapMs, qint64 floorMs, bool pictureYet)
{
    const qint64 ceiling = 3 * floorMs;
    if (usualGapMs <= 0)
        return pictureYet ? ceiling : floorMs;
    // With a floor of 10000, a gap of 2000 gives 10000, 6000 gives 15000 and 20000 gives 30000.
    return std::clamp(qint64(std::llround(2.5 * double(usualGapMs))), floorMs, ceiling);
}

qint64 CameraWatch::stallLimitMs(bool pictureYet) const
{
    const qint64 gap = usualLongestGapMs();
    std::lock_guard guard(lock);
    return stallLimitFor(gap, floorMs, pictureYet);
}

void CameraWatch::setStallFloorMs(qint64 ms)
{
    std::lock_guard guard(lock);
    // A floor of at least 1 keeps the clamp's lower bound below its upper one.
    floorMs = std::max<qint64>(1, ms);
}

qint64 CameraWatch::graceMs() const
{
    const qint64 gap = usualLongestGapMs();
    // With the default floor, an unknown pace sums to 15000 and yields 20000; a usual gap of 6000
    // yields 15000 + 5000 + 12000 = 32000.
    return std::max(shortestGraceMs, stallLimitMs(false) + reconnectMs + graceGaps * gap);
}

void CameraWatch::stopped(qint64 lastPicture)
{
    std::lock_guard guard(lock);
    shows = false;
    ++stopCount;
    backInPause = false;
    // Zero means no stop is open, so the fallback without a clock is 1.
    stopFromMs = lastPicture > 0 ? lastPicture : (clock ? clock->steadyMs() : 1);
    // A picture that came between the judgement and now is already the first back.
    firstBackMs = lastMs > stopFromMs ? lastMs : 0;
}

void CameraWatch::resumed()
{
    std::lock_guard guard(lock);
    shows = true;
    stopFromMs = 0;
    firstBackMs = 0;
    backInPause = false;
}

qint64 CameraWatch::absenceMs() const
{
    const qint64 now = nowMs();
    std::lock_guard guard(lock);
    if (stopFromMs == 0 || (firstBackMs > 0 && backInPause))
        return 0;
    const qint64 back = firstBackMs > 0 ? firstBackMs : now;
    // Stopped from 10000, last failure at 30000, back at 33000: the absence is 20000.
    const qint64 to = failedMs > stopFromMs && failedMs < back ? failedMs : back;
    return std::max<qint64>(0, to - stopFromMs);
}

qint64 CameraWatch::absenceSoFarMs(bool waiting) const
{
    const qint64 now = nowMs();
    std::lock_guard guard(lock);
    if (stopFromMs == 0)
        return 0;
    if (!waiting && failedMs <= stopFromMs && inPauseLocked(now - stopFromMs, now))
        return 0;
    const qint64 failed = failedMs > stopFromMs ? failedMs - stopFromMs : 0;
    // Between attempts, the console asks again at least this often: a camera
    // gone that much longer than its last failed attempt tells is away still.
    const qint64 longestWait = reconnectMs + floorMs;
    // Stopped from 1000 with a failure at 21000, waiting at 24000 gives 20000; at 40000 the second
    // term wins with 24000.
    return std::max(failed, waiting ? now - stopFromMs - longestWait : now - stopFromMs);
}

#pragma once
#include <QDateTime>
#include <atomic>
#include <functional>

class Clock;

// The waits of a quit. A launch behind the quitting console waits while the
// console's mark is renewed, so the mark is renewed by the work itself: as
// each wait begins and as the work writes (report() from any thread). Each
// wait lasts while its work moves on and ends once it has been silent for
// silenceMs; no wait runs past the whole quit's limit.
class QuitWaits final
{
public:
    static constexpr int silenceMs = 25000;
    static constexpr int wholeQuitMs = 10 * 60 * 1000;

    // `renew` renews the quitting mark; the clock is read for every deadline.
    QuitWaits(const Clock *clock, std::function<void()> renew);
    ~QuitWaits();
    QuitWaits(const QuitWaits &) = delete;
    QuitWaits &operator=(const QuitWaits &) = delete;

    // Asks `doneWithin(ms)` (true once the work is done, after waiting at
    // most ms) until the work is done; false when it went silent for too
    // long or the quit's time is up, and the quit goes on without it.
    bool wait(const std::function<bool(int ms)> &doneWithin);
    // A sign that the quit's work moves on: renews the mark.
    void progress();

    // Reported by the work (a file being written or sealed, a clip being
    // closed) to the quit under way; nothing while no quit is.
    static void report();

private:
    qint64 nowMs() const;

    const Clock *m_clock;
    std::function<void()> m_renew;
    const qint64 m_began;
    std::atomic<qint64> m_lastProgress;
};

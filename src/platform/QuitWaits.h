#pragma once
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>

// The time a quit's waits are measured in: a steady clock, so a step of the
// wall clock (a network time step on a box without a real-time clock) never
// cuts a wait short or stretches it. Tests pass their own.
class QuitTime
{
public:
    virtual ~QuitTime() = default;
    virtual qint64 nowMs() const
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    // Looking at the work for `ms` of this time: how long that is in real
    // milliseconds. The same unless time is a test's.
    virtual int look(int ms) { return ms; }
};

// The waits of a quit. A launch behind the quitting console waits while the
// console's mark is renewed, so the mark is renewed by the work alone: as it
// writes (report() from any thread) and as a job waited for ends, never by a
// wait beginning. The whole quit ends once no work has moved on for
// silenceMs: a kind of work given up on once is not waited for again, and
// where nothing can go on without it the process ends.
class QuitWaits final
{
public:
    static constexpr int silenceMs = 25000;
    static constexpr int wholeQuitMs = 10 * 60 * 1000;

    // `renew` renews the quitting mark; `end` ends the process, settings
    // saved, when work nothing can go on without is given up on; `time` is
    // the steady clock's unless given.
    QuitWaits(std::function<void()> renew, std::function<void()> end = {}, QuitTime *time = nullptr);
    ~QuitWaits();
    QuitWaits(const QuitWaits &) = delete;
    QuitWaits &operator=(const QuitWaits &) = delete;

    // Asks `doneWithin(ms)` (true once the work is done, after waiting at
    // most ms) until the work of this kind is done; false when the quit has
    // been silent too long or its time is up, and from then on at once for
    // this kind of work unless it is done by then.
    bool wait(const char *work, const std::function<bool(int ms)> &doneWithin);
    // As wait(), but the process ends when the work is given up on.
    void waitOrEnd(const char *work, const std::function<bool(int ms)> &doneWithin);
    // A destructor's wait: under the rules of the quit under way, ending the
    // process when its work is given up on; until done when no quit is.
    static void waitAtQuit(const char *work, const std::function<bool(int ms)> &doneWithin);
    // A sign that the quit's work moves on: renews the mark.
    void progress();

    // Reported by the work (a file being written or sealed, a clip being
    // closed) to the quit under way; nothing while no quit is.
    static void report();

private:
    qint64 nowMs() const;

    QuitTime m_steady;
    QuitTime *m_time;
    std::function<void()> m_renew;
    std::function<void()> m_end;
    const qint64 m_began;
    std::atomic<qint64> m_lastProgress;
    std::set<std::string> m_givenUp; // the waits run on the quitting thread alone
};

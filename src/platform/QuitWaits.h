#pragma once
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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
    // Looking at the kind of work `work` for `ms` of this time: how long
    // that is in real milliseconds. The same unless time is a test's.
    virtual int look(const char *work, int ms)
    {
        (void)work;
        return ms;
    }
};

// The waits of a quit. A launch behind the quitting console waits while the
// console's mark is renewed, so the mark is renewed by the work alone: as it
// writes (report() from any thread) and as a job waited for ends, never by a
// wait beginning. The whole quit ends once no work has moved on for
// silenceMs: a kind of work given up on once is not waited for again, and
// where nothing can go on without it the process ends. The mark is renewed
// on a thread of its own: its disk may stop answering too, and neither the
// work nor the waits may stop with it.
class QuitWaits final
{
public:
    static constexpr int silenceMs = 25000;
    static constexpr int wholeQuitMs = 10 * 60 * 1000;

    // `renew` renews the quitting mark, told the time of the newest sign of
    // progress it answers; `end` ends the process when work nothing can go
    // on without is given up on; `time` is the steady clock's unless given.
    QuitWaits(std::function<void(qint64 progressMs)> renew, std::function<void()> end = {},
              QuitTime *time = nullptr);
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
    // Runs `job` on a thread of its own and waits for it as waitOrEnd()
    // does: a job that may block on a disk (a seal, a save) is then given
    // up on instead of holding the quit.
    void runOrEnd(const char *work, std::function<void()> job);
    // As runOrEnd() under the quit under way; right here when no quit is.
    static void runAtQuit(const char *work, std::function<void()> job);
    // A sign that the quit's work moves on: the mark is renewed soon after.
    void progress();
    // True once the mark has been renewed for every sign so far, waiting at
    // most ms for it. For tests.
    bool renewedWithin(int ms);

    // Reported by the work (a file being written or sealed, a clip being
    // closed) to the quit under way; nothing while no quit is.
    static void report();

private:
    struct Renewal;
    qint64 nowMs() const;

    QuitTime m_steady;
    QuitTime *m_time;
    std::shared_ptr<Renewal> m_renewal;
    std::function<void()> m_end;
    const qint64 m_began;
    std::atomic<qint64> m_lastProgress;
    std::set<std::string> m_givenUp; // the waits run on the quitting thread alone
};

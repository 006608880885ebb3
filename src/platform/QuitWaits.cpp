#include "platform/QuitWaits.h"
#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
std::mutex &activeLock()
{
    static std::mutex lock;
    return lock;
}

QuitWaits *&active()
{
    static QuitWaits *waits = nullptr;
    return waits;
}
} // namespace

// Shared with the renewing thread, which may outlive the quit's waits while
// a renewal hangs.
struct QuitWaits::Renewal
{
    std::mutex lock;
    std::condition_variable moved;
    std::function<void(qint64)> renew;
    qint64 latest = 0; // the time of the newest sign
    quint64 asked = 0;
    quint64 done = 0;
    bool renewing = false;
    bool over = false;

    void run()
    {
        std::unique_lock guard(lock);
        for (;;) {
            moved.wait(guard, [this] { return over || asked != done; });
            if (over)
                return;
            // Signs that came meanwhile are all answered by one renewal.
            const quint64 upTo = asked;
            const qint64 at = latest;
            renewing = true;
            guard.unlock();
            renew(at);
            guard.lock();
            renewing = false;
            done = upTo;
            moved.notify_all();
        }
    }
};

QuitWaits::QuitWaits(std::function<void(qint64 progressMs)> renew, std::function<void()> end, QuitTime *time)
    : m_time(time ? time : &m_steady), m_end(std::move(end)), m_began(nowMs()), m_lastProgress(m_began)
{
    if (renew) {
        auto renewal = std::make_shared<Renewal>();
        renewal->renew = std::move(renew);
        try {
            std::thread([renewal] { renewal->run(); }).detach();
            m_renewal = std::move(renewal);
        } catch (const std::system_error &) {
            // No thread to spare: the quit goes on without renewing its mark.
        }
    }
    std::lock_guard guard(activeLock());
    active() = this;
}

QuitWaits::~QuitWaits()
{
    {
        std::lock_guard guard(activeLock());
        if (active() == this)
            active() = nullptr;
    }
    if (!m_renewal)
        return;
    std::unique_lock guard(m_renewal->lock);
    m_renewal->over = true;
    m_renewal->moved.notify_all();
    // A renewal under way normally ends at once and is let finish, as it may
    // use what the quit's owner is about to destroy; one that hangs on its
    // disk is left behind with the process's end.
    m_renewal->moved.wait_for(guard, std::chrono::seconds(1), [this] { return !m_renewal->renewing; });
}

qint64 QuitWaits::nowMs() const { return m_time->nowMs(); }

void QuitWaits::progress()
{
    const qint64 now = nowMs();
    m_lastProgress = now;
    if (!m_renewal)
        return;
    std::lock_guard guard(m_renewal->lock);
    m_renewal->latest = std::max(m_renewal->latest, now);
    ++m_renewal->asked;
    m_renewal->moved.notify_all();
}

bool QuitWaits::renewedWithin(int ms)
{
    if (!m_renewal)
        return true;
    std::unique_lock guard(m_renewal->lock);
    return m_renewal->moved.wait_for(guard, std::chrono::milliseconds(ms),
                                     [this] { return m_renewal->done == m_renewal->asked; });
}

void QuitWaits::report()
{
    // Held while reporting, so the quit's waits are not destroyed under it;
    // the renewal itself happens elsewhere, so this never blocks.
    std::lock_guard guard(activeLock());
    if (QuitWaits *waits = active())
        waits->progress();
}

bool QuitWaits::wait(const char *work, const std::function<bool(int ms)> &doneWithin)
{
    // Nothing to wait for is no sign of progress.
    if (doneWithin(0))
        return true;
    if (m_givenUp.count(work))
        return false;
    for (;;) {
        const qint64 now = nowMs();
        const qint64 silentLeft = m_lastProgress + silenceMs - now;
        const qint64 quitLeft = m_began + wholeQuitMs - now;
        if (silentLeft <= 0 || quitLeft <= 0) {
            m_givenUp.insert(work);
            return false;
        }
        // Short slices, so progress made meanwhile is seen.
        const int slice = int(std::min<qint64>({silentLeft, quitLeft, 1000}));
        if (doneWithin(m_time->look(work, slice))) {
            // A job waited for has ended: the work moved on.
            progress();
            return true;
        }
    }
}

void QuitWaits::waitOrEnd(const char *work, const std::function<bool(int ms)> &doneWithin)
{
    if (wait(work, doneWithin))
        return;
    if (m_end)
        m_end();
    // Only a test's end comes back: what it let go ends now.
    doneWithin(-1);
}

void QuitWaits::waitAtQuit(const char *work, const std::function<bool(int ms)> &doneWithin)
{
    QuitWaits *waits = nullptr;
    {
        std::lock_guard guard(activeLock());
        waits = active();
    }
    // The quit's waits outlive every destructor that runs on the quitting
    // thread, so they are used without the lock, which reports need.
    if (waits)
        waits->waitOrEnd(work, doneWithin);
    else
        doneWithin(-1);
}

void QuitWaits::runOrEnd(const char *work, std::function<void()> job)
{
    auto done = std::make_shared<std::promise<void>>();
    auto task = std::make_shared<std::function<void()>>(std::move(job));
    std::future<void> ended = done->get_future();
    try {
        std::thread([task, done] {
            (*task)();
            done->set_value();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the job runs here, outside the rule.
        (*task)();
        return;
    }
    waitOrEnd(work, [&ended](int ms) {
        if (ms < 0) {
            ended.wait();
            return true;
        }
        return ended.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    });
}

void QuitWaits::runAtQuit(const char *work, std::function<void()> job)
{
    QuitWaits *waits = nullptr;
    {
        std::lock_guard guard(activeLock());
        waits = active();
    }
    if (waits)
        waits->runOrEnd(work, std::move(job));
    else
        job();
}

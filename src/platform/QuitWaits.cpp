#include "platform/QuitWaits.h"
#include <algorithm>
#include <mutex>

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

QuitWaits::QuitWaits(std::function<void()> renew, std::function<void()> end, QuitTime *time)
    : m_time(time ? time : &m_steady), m_renew(std::move(renew)), m_end(std::move(end)), m_began(nowMs()),
      m_lastProgress(m_began)
{
    std::lock_guard guard(activeLock());
    active() = this;
}

QuitWaits::~QuitWaits()
{
    std::lock_guard guard(activeLock());
    if (active() == this)
        active() = nullptr;
}

qint64 QuitWaits::nowMs() const { return m_time->nowMs(); }

void QuitWaits::progress()
{
    m_lastProgress = nowMs();
    if (m_renew)
        m_renew();
}

void QuitWaits::report()
{
    // Held while reporting, so the quit's waits are not destroyed under it.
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
        if (doneWithin(m_time->look(slice))) {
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

#include "platform/QuitWaits.h"
#include "platform/Clock.h"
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

QuitWaits::QuitWaits(const Clock *clock, std::function<void()> renew)
    : m_clock(clock), m_renew(std::move(renew)), m_began(nowMs()), m_lastProgress(m_began)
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

qint64 QuitWaits::nowMs() const
{
    return m_clock ? m_clock->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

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

bool QuitWaits::wait(const std::function<bool(int ms)> &doneWithin)
{
    progress();
    for (;;) {
        const qint64 now = nowMs();
        const qint64 silentLeft = m_lastProgress + silenceMs - now;
        const qint64 quitLeft = m_began + wholeQuitMs - now;
        if (silentLeft <= 0 || quitLeft <= 0)
            return false;
        // Short slices, so progress made meanwhile is seen.
        if (doneWithin(int(std::min<qint64>({silentLeft, quitLeft, 1000}))))
            return true;
    }
}

/*
 * Runs a frame timer for as long as a live holder remains, and sends each tick's time to the
 * views. A tick first settles whether decorative motion repaints, then emits, so receivers of
 * ticked() read an answer made for that frame. Manual mode replaces the timer with advance(),
 * which takes the same two steps.
 */
#include "ui/kit/AnimationClock.h"
#include <utility>

AnimationClock &AnimationClock::shared()
{
    // Never deleted, so objects destroyed late in the process's exit can still call release().
    static AnimationClock *clock = new AnimationClock;
    return *clock;
}

AnimationClock::AnimationClock()
{
    m_elapsed.start();
    m_timer.setInterval(frameMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AnimationClock::tick);
}

double AnimationClock::now() const
{
    return m_manual ? m_manualNow : m_offset + m_elapsed.nsecsElapsed() / 1e9;
}

void AnimationClock::hold(QObject *holder)
{
    prune();
    if (!holder || isHeld(holder))
        return;
    m_holders.append(holder);
    if (!m_manual && !m_timer.isActive())
        m_timer.start();
}

void AnimationClock::release(QObject *holder)
{
    m_holders.removeIf([holder](const QPointer<QObject> &h) { return !h || h == holder; });
    if (m_holders.isEmpty())
        m_timer.stop();
}

bool AnimationClock::isHeld(const QObject *holder) const
{
    for (const QPointer<QObject> &h : m_holders)
        if (h == holder)
            return true;
    return false;
}

void AnimationClock::prune()
{
    m_holders.removeIf([](const QPointer<QObject> &h) { return !h; });
}

void AnimationClock::tick()
{
    prune();
    if (m_holders.isEmpty()) {
        m_timer.stop();
        return;
    }
    const double t = now();
    decide(t);
    emit ticked(t);
}

void AnimationClock::decide(double now)
{
    const bool picture = std::exchange(m_pictureDue, false);
    if (picture)
        m_lastPicture = now;
    // Pictures repaint their tiles anyway: decorative motion rides on the
    // frames that show them, and waits a little longer for one while they come.
    const bool live = m_lastPicture >= 0 && now >= m_lastPicture && now - m_lastPicture < 0.1;
    const double gap = now - m_lastDecorative;
    // With the last decorative frame at 1.000, a tick at 1.032 qualifies when no pictures come
    // (0.03), and also when it shows one (0.02), but between recent pictures it waits for 0.05. A
    // negative gap means time went back, and qualifies.
    m_decorative = m_lastDecorative < 0 || gap < 0 || gap >= (picture ? 0.02 : live ? 0.05 : 0.03);
    if (m_decorative)
        m_lastDecorative = now;
}

void AnimationClock::setManual(bool manual)
{
    if (manual == m_manual)
        return;
    if (manual) {
        // now() must be read before m_manual changes, since it picks its source by that flag.
        m_manualNow = now();
        m_timer.stop();
    } else {
        // Time goes on from where it was stopped, never backwards.
        m_offset = m_manualNow - m_elapsed.nsecsElapsed() / 1e9;
    }
    m_manual = manual;
    if (!m_manual && !m_holders.isEmpty())
        m_timer.start();
}

void AnimationClock::advance(double seconds)
{
    if (!m_manual)
        return;
    m_manualNow += seconds;
    decide(m_manualNow);
    emit ticked(m_manualNow);
}

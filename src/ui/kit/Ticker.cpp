/*
 * Ties a widget's repaints to the shared clock: start takes a hold on it, and the hold ends when
 * the motion callback says no, on stop or on destruction.
 */
#include "ui/kit/Ticker.h"
#include "ui/kit/AnimationClock.h"
#include <QWidget>

Ticker::Ticker(QWidget *target, std::function<bool(double)> moving, std::function<QRect()> dirty)
    : QObject(target), m_target(target), m_moving(std::move(moving)), m_dirty(std::move(dirty))
{
    connect(&AnimationClock::shared(), &AnimationClock::ticked, this, &Ticker::frame);
}

Ticker::~Ticker()
{
    AnimationClock::shared().release(this);
}

void Ticker::start()
{
    AnimationClock::shared().hold(this);
    if (m_target)
        m_target->update(m_dirty ? m_dirty() : m_target->rect());
}

void Ticker::stop()
{
    AnimationClock::shared().release(this);
}

bool Ticker::active() const
{
    return AnimationClock::shared().isHeld(this);
}

void Ticker::frame(double now)
{
    if (!active() || !m_target)
        return;
    // Queued even on the frame that ends the motion, so the settled state gets painted.
    m_target->update(m_dirty ? m_dirty() : m_target->rect());
    if (!m_moving || !m_moving(now))
        stop();
}

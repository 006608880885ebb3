#pragma once
#include "platform/Clock.h"
#include "platform/Delay.h"
#include <QPointer>
#include <algorithm>
#include <mutex>
#include <vector>

// A clock that only moves when a test moves it.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)))
        : current(std::move(start)) {}
    QDateTime now() const override
    {
        std::lock_guard guard(lock);
        return current;
    }
    qint64 steadyMs() const override
    {
        std::lock_guard guard(lock);
        return steady;
    }
    // Sets the wall clock alone, as the system's time being set does; time
    // itself goes on at its pace (forward by as much, never back).
    void set(const QDateTime &t)
    {
        std::lock_guard guard(lock);
        steady += std::max<qint64>(0, current.msecsTo(t));
        current = t;
    }
    // Time passes: both clocks move forward.
    void advance(double seconds)
    {
        std::lock_guard guard(lock);
        const qint64 ms = qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5));
        current = current.addMSecs(ms);
        steady += std::max<qint64>(0, ms);
    }
    // The wall clock is stepped (a network time correction): no time passes.
    void step(double seconds)
    {
        std::lock_guard guard(lock);
        current = current.addMSecs(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
    }

private:
    // Worker threads (disk log, evidence writer) read the clock too.
    mutable std::mutex lock;
    QDateTime current;
    qint64 steady = 1000000;
};

// Waits that complete when the test advances time past them; like a timer,
// they run on the steady clock, whatever is done to the wall clock.
class FakeDelay final : public Delay
{
public:
    explicit FakeDelay(FakeClock &clock) : clock(clock) {}
    void after(double seconds, QObject *context, std::function<void()> fn) override;
    // Moves the clock forward, running every wait that falls due, in order.
    void advance(double seconds);
    int pending() const { return int(waits.size()); }

private:
    struct Wait
    {
        qint64 dueMs;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> fn;
        quint64 order;
    };
    FakeClock &clock;
    std::vector<Wait> waits;
    quint64 counter = 0;
};

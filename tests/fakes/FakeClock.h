#pragma once
#include "platform/Clock.h"
#include "platform/Delay.h"
#include <QPointer>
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
    void set(const QDateTime &t)
    {
        std::lock_guard guard(lock);
        current = t;
    }
    void advance(double seconds)
    {
        std::lock_guard guard(lock);
        current = current.addMSecs(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
    }

private:
    // Worker threads (disk log, evidence writer) read the clock too.
    mutable std::mutex lock;
    QDateTime current;
};

// Waits that complete when the test advances time past them.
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
        QDateTime due;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> fn;
        quint64 order;
    };
    FakeClock &clock;
    std::vector<Wait> waits;
    quint64 counter = 0;
};

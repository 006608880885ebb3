#pragma once
#include <QDateTime>
#include <chrono>
#include <limits>

// Every rule that reads the time goes through one clock so tests can move it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Seconds since the epoch with millisecond precision.
    virtual double nowSeconds() const { return now().toMSecsSinceEpoch() / 1000.0; }
    // Milliseconds on a clock that only moves forward, at the pace of real
    // time, whatever is done to the wall clock: every duration and spacing is
    // measured on it, the wall clock only stamps and shows. Never 0, so 0 can
    // stand for "never". Each clock says its own, so none measures the wall
    // by accident.
    virtual qint64 steadyMs() const = 0;
    // Milliseconds since a steady reading; "never" (0) is longer ago than any gap.
    qint64 msSince(qint64 steadyThen) const
    {
        return steadyThen == 0 ? std::numeric_limits<qint64>::max() : steadyMs() - steadyThen;
    }
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Without the local time, whose every reading asks the system for its zone.
    double nowSeconds() const override { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
    qint64 steadyMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
    }
};

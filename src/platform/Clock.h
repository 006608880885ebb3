#pragma once
#include <QDateTime>

// Every rule that reads the time goes through one clock so tests can move it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Seconds since the epoch with millisecond precision.
    virtual double nowSeconds() const { return now().toMSecsSinceEpoch() / 1000.0; }
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Without the local time, whose every reading asks the system for its zone.
    double nowSeconds() const override { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
};

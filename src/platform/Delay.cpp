#include "platform/Delay.h"
#include <QTimer>
#include <cmath>

QCoro::Task<> Delay::sleep(double seconds, QObject *context)
{
    Awaiter waiter{this, seconds, context};
    co_await waiter;
}

void TimerDelay::after(double seconds, QObject *context, std::function<void()> fn)
{
    const int ms = std::max(0, int(std::lround(seconds * 1000.0)));
    QTimer::singleShot(ms, context, std::move(fn));
}

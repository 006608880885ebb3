#include "platform/Delay.h"
#include <QThread>
#include <QTimer>
#include <cmath>

QCoro::Task<> Delay::sleep(double seconds, QObject *context)
{
    Awaiter waiter{this, seconds, context};
    co_await waiter;
}

void Delay::Awaiter::await_suspend(std::coroutine_handle<> h)
{
    // Whichever comes first, the time or the owner's end, wakes the waiter once.
    struct Wake
    {
        std::coroutine_handle<> h;
        QMetaObject::Connection ownerGone;
        bool done = false;
        void operator()()
        {
            if (done)
                return;
            done = true;
            QObject::disconnect(ownerGone);
            h.resume();
        }
    };
    auto wake = std::make_shared<Wake>(Wake{h, {}, false});
    if (context)
        wake->ownerGone = QObject::connect(context, &QObject::destroyed, [wake] { (*wake)(); });
    delay->after(seconds, context, [wake] { (*wake)(); });
}

void TimerDelay::after(double seconds, QObject *context, std::function<void()> fn)
{
    const int ms = std::max(0, int(std::lround(seconds * 1000.0)));
    // A timer armed from another thread is handed to the context's thread
    // with no owner, and is never freed when that thread ends first. Armed
    // there, it belongs to that thread's dispatcher and ends with it.
    if (context && context->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(
            context, [ms, context, fn = std::move(fn)]() mutable { QTimer::singleShot(ms, context, std::move(fn)); },
            Qt::QueuedConnection);
        return;
    }
    QTimer::singleShot(ms, context, std::move(fn));
}

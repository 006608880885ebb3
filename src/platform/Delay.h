#pragma once
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <coroutine>
#include <functional>

// Every wait goes through one delay so tests never sleep for real.
class Delay
{
public:
    virtual ~Delay() = default;

    // Runs fn on the thread of context after the given seconds; dropped when
    // context is gone by then.
    virtual void after(double seconds, QObject *context, std::function<void()> fn) = 0;

    // Awaitable pause; resumes on the thread that awaited. It also ends, at
    // once, when context is destroyed: the waiter runs on while the owner is
    // going, so the next thing it does is see that its owner is gone.
    QCoro::Task<> sleep(double seconds, QObject *context);

private:
    struct Awaiter
    {
        Delay *delay;
        double seconds;
        QObject *context;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
};

class TimerDelay final : public Delay
{
public:
    void after(double seconds, QObject *context, std::function<void()> fn) override;
};

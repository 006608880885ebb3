#include "fakes/FakeClock.h"
#include <algorithm>

void FakeDelay::after(double seconds, QObject *context, std::function<void()> fn)
{
    waits.push_back({clock.steadyMs() + qint64(seconds * 1000.0), context, context != nullptr, std::move(fn), counter++});
}

void FakeDelay::advance(double seconds)
{
    const auto moveTo = [this](qint64 ms) {
        if (const qint64 left = ms - clock.steadyMs(); left > 0)
            clock.advance(double(left) / 1000.0);
    };
    const qint64 end = clock.steadyMs() + qint64(seconds * 1000.0);
    for (;;) {
        auto next = std::min_element(waits.begin(), waits.end(), [](const Wait &a, const Wait &b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
        });
        if (next == waits.end() || next->dueMs > end)
            break;
        Wait w = std::move(*next);
        waits.erase(next);
        moveTo(w.dueMs);
        if (!w.hadContext || w.context)
            w.fn();
    }
    moveTo(end);
}

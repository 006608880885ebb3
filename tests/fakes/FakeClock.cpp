#include "fakes/FakeClock.h"
#include <algorithm>

void FakeDelay::after(double seconds, QObject *context, std::function<void()> fn)
{
    waits.push_back({clock.now().addMSecs(qint64(seconds * 1000.0)), context, context != nullptr,
                     std::move(fn), counter++});
}

void FakeDelay::advance(double seconds)
{
    const QDateTime end = clock.now().addMSecs(qint64(seconds * 1000.0));
    for (;;) {
        auto next = std::min_element(waits.begin(), waits.end(), [](const Wait &a, const Wait &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == waits.end() || next->due > end)
            break;
        Wait w = std::move(*next);
        waits.erase(next);
        if (w.due > clock.now())
            clock.set(w.due);
        if (!w.hadContext || w.context)
            w.fn();
    }
    clock.set(end);
}

#pragma once
#include "platform/QuitWaits.h"
#include <atomic>
#include <functional>
#include <set>
#include <string>

// A quit's steady time that passes only when a test or a look moves it: a
// look at the work passes its whole slice at once, after `beforeLook` (a
// test waiting for the quit's renewals to catch up, say). A look at work
// named in `realFor` (a settings save that really runs) waits in real time
// while this time stands still.
class FakeQuitTime final : public QuitTime
{
public:
    qint64 nowMs() const override { return ms; }
    int look(const char *work, int slice) override
    {
        if (realFor.count(work))
            return slice;
        if (beforeLook)
            beforeLook();
        ms += slice;
        return 0;
    }
    double seconds() const { return ms / 1000.0; }

    std::atomic<qint64> ms = 0;
    std::function<void()> beforeLook;
    std::set<std::string> realFor;
};

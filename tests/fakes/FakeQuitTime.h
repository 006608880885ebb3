#pragma once
#include "platform/QuitWaits.h"
#include <atomic>

// A quit's steady time that passes only when a test or a look moves it: a
// look at the work passes its whole slice at once.
class FakeQuitTime final : public QuitTime
{
public:
    qint64 nowMs() const override { return ms; }
    int look(int slice) override
    {
        ms += slice;
        return 0;
    }
    double seconds() const { return ms / 1000.0; }

    std::atomic<qint64> ms = 0;
};

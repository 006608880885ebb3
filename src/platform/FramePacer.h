#pragma once
#include <QtGlobal>

// Holds a stream of frame times to a target rate by letting frames through
// on a schedule and dropping those that come early. Slower streams pass
// untouched; a target of 0 lets everything through.
class FramePacer
{
public:
    explicit FramePacer(double fps = 0) : period(fps > 0 ? 1e6 / fps : 0) {}
    // t in microseconds of any steady clock.
    bool accept(qint64 t);
    void reset() { next = -1; }

private:
    double period;
    double next = -1;
};

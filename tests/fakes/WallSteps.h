#pragma once
#include "fakes/FakeClock.h"
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A wait that is a duration: setting the system's time neither cuts nor
// lengthens it. Each wait is asked about a second before it ends when the
// wall clock was set on while it ran, and a second after it ends when it was
// set back; it ends as it would have without the step.
struct WallStepWait
{
    const char *name;
    double seconds; // the wait
    std::function<void()> start;
    std::function<bool()> ended; // asks again
};

// Steps of the wall clock: a minute, ten minutes and an hour on, a minute and ten minutes back.
inline const std::vector<double> wallSteps = {60, 600, 3600, -60, -600};

// `fresh` sets up a new subject before each case; `pass` lets time go by
// (the clock alone unless waits must run).
inline void expectWaitsKeepAcrossWallSteps(FakeClock &clock, const std::vector<WallStepWait> &waits,
                                           const std::function<void()> &fresh,
                                           const std::function<void(double)> &pass = {})
{
    for (const WallStepWait &w : waits)
        for (const double jump : wallSteps) {
            SCOPED_TRACE(std::string(w.name) + ", the wall clock set " + std::to_string(int(jump)) + " s");
            fresh();
            w.start();
            const auto wait = [&](double seconds) {
                if (pass)
                    pass(seconds);
                else
                    clock.advance(seconds);
            };
            // The step comes halfway, while the wait runs.
            wait(w.seconds / 2);
            clock.step(jump);
            wait(w.seconds / 2 + (jump > 0 ? -1 : 1));
            EXPECT_EQ(w.ended(), jump < 0);
            clock.step(-jump); // the next case starts at the same hour
        }
}

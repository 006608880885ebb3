// The quit's waits, on a fake clock moved by the waits themselves.
#include "fakes/FakeClock.h"
#include "platform/QuitWaits.h"
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {
constexpr double never = std::numeric_limits<double>::infinity();

struct Step
{
    double doneAfterS;
    double writesEveryS; // 0: silent until done
};
} // namespace

// Each wait of a quit lasts while its work moves on, so a slow but healthy
// step is never cut short, whatever came before it; a step silent for 25 s
// is stuck and the quit goes on without it; the whole quit ends at ten
// minutes. The mark a launch watches is renewed at each wait's start and at
// each write, never going 25 s unrenewed while the quit is healthy.
TEST(QuitWaits, EachWaitLastsWhileItsWorkMovesOn)
{
    struct Row
    {
        const char *what;
        std::vector<Step> steps;
        std::vector<bool> done;
        double endsAtS;
    };
    const Row rows[] = {
        {"one step silent for 20 s", {{20, 0}}, {true}, 20},
        {"two silent 10 s steps in a row", {{10, 0}, {10, 0}}, {true, true}, 20},
        {"three silent 10 s steps in a row", {{10, 0}, {10, 0}, {10, 0}}, {true, true, true}, 30},
        {"a clip closed over 30 s, writing as it goes", {{30, 1}}, {true}, 30},
        {"a step that never answers, then a quick one", {{never, 0}, {1, 0}}, {false, true}, 26},
        {"work that moves on for ever", {{never, 1}}, {false}, 600},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FakeClock clock;
        const QDateTime start = clock.now();
        const auto at = [&] { return start.msecsTo(clock.now()) / 1000.0; };
        std::vector<double> renewed;
        QuitWaits waits(&clock, [&] { renewed.push_back(at()); });
        std::vector<bool> done;
        for (const Step &step : row.steps) {
            double ran = 0, wrote = 0;
            done.push_back(waits.wait([&](int ms) {
                for (int left = ms; left > 0 && ran < step.doneAfterS; left -= 100) {
                    clock.advance(0.1);
                    ran += 0.1;
                    if (step.writesEveryS > 0 && ran - wrote >= step.writesEveryS - 1e-9) {
                        wrote = ran;
                        QuitWaits::report();
                    }
                }
                return ran >= step.doneAfterS - 1e-9;
            }));
        }
        EXPECT_EQ(done, row.done);
        EXPECT_NEAR(at(), row.endsAtS, 0.15);
        if (std::find(row.done.begin(), row.done.end(), false) == row.done.end()) {
            renewed.push_back(at());
            double longest = 0;
            for (size_t i = 1; i < renewed.size(); ++i)
                longest = std::max(longest, renewed[i] - renewed[i - 1]);
            EXPECT_LT(longest, QuitWaits::silenceMs / 1000.0) << "a launch would give up on a healthy quit";
        }
    }
    QuitWaits::report(); // no quit under way: nothing to renew
}

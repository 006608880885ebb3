// The quit's waits, on a steady time moved by the waits themselves.
#include "fakes/FakeQuitTime.h"
#include "platform/QuitWaits.h"
#include <QDateTime>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr double never = std::numeric_limits<double>::infinity();

// How far this process's wall clock is stepped, as a time step of the system
// would move it.
std::atomic<qint64> wallStepMs = 0;

void stepped(struct timespec *t)
{
    const qint64 ns = qint64(t->tv_nsec) + (wallStepMs % 1000) * 1000000;
    t->tv_sec += time_t(wallStepMs / 1000 + ns / 1000000000 - (ns < 0 ? 1 : 0));
    t->tv_nsec = long((ns % 1000000000 + 1000000000) % 1000000000);
}
} // namespace

// Every reading of the wall clock in this process, Qt's and the C++
// library's included (the executable exports these).
extern "C" int clock_gettime(clockid_t id, struct timespec *t) noexcept
{
    const long r = ::syscall(SYS_clock_gettime, id, t);
    if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
        stepped(t);
    return int(r);
}

extern "C" int gettimeofday(struct timeval *tv, void *) noexcept
{
    struct timespec t;
    if (clock_gettime(CLOCK_REALTIME, &t) != 0)
        return -1;
    if (tv) {
        tv->tv_sec = t.tv_sec;
        tv->tv_usec = t.tv_nsec / 1000;
    }
    return 0;
}

namespace {
struct Step
{
    const char *work;
    double doneAfterS;   // from its first wait; never: stuck
    double writesEveryS; // 0: silent until done
    double writesForS = never;
};
} // namespace

// The quit ends once no work has moved on for 25 s, whatever waits it still
// has: a slow but healthy step is never cut short, a stuck one is given up on
// once and not waited for again, and the quitting mark a launch watches is
// renewed by work that writes or ends, never by a wait beginning. Each row is
// a quit's waits in order, as the controller and the program's last wait make
// them.
TEST(QuitWaits, TheQuitEndsWhenNoWorkHasMovedOnForItsSilence)
{
    struct Row
    {
        const char *what;
        std::vector<Step> steps;
        std::vector<bool> done;
        double endsAtS;
        double lastRenewedS; // < 0: never
    };
    const Step stuckPool{"pool", never, 0}, idleEvidence{"evidence", 0, 0};
    const Row rows[] = {
        {"one step silent for 20 s", {{"pool", 20, 0}}, {true}, 20, 20},
        {"three silent 10 s steps in a row", {{"pool", 10, 0}, {"evidence", 20, 0}, {"log", 30, 0}},
         {true, true, true}, 30, 30},
        {"a clip closed over 40 s, writing as it goes", {{"pool", 40, 1}}, {true}, 40, 40},
        {"one stuck pool job, waited for as the controller and the program do",
         {stuckPool, idleEvidence, stuckPool, idleEvidence, stuckPool, idleEvidence, stuckPool},
         {false, true, false, true, false, true, false}, 25, -1},
        {"a job writing for 30 s, then stuck", {{"pool", never, 1, 30}, stuckPool}, {false, false}, 55, 30},
        {"a stuck job, then another kind still running", {stuckPool, {"evidence", 30, 0}}, {false, false}, 25, -1},
        {"work that moves on for ever", {{"pool", never, 1}}, {false}, 600, 600},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FakeQuitTime time;
        std::vector<double> renewed;
        QuitWaits waits([&](qint64 at) { renewed.push_back(at / 1000.0); }, {}, &time);
        // Renewals run on a thread of their own: each look lets them catch up.
        time.beforeLook = [&] { ASSERT_TRUE(waits.renewedWithin(60000)); };
        std::vector<bool> done;
        std::map<std::string, double> wrote;
        for (const Step &step : row.steps) {
            done.push_back(waits.wait(step.work, [&](int) {
                // Jobs start with the quit; a look has let its slice pass.
                const double ran = time.seconds();
                double &last = wrote[step.work];
                while (step.writesEveryS > 0
                       && last + step.writesEveryS <= std::min({ran, step.doneAfterS, step.writesForS})) {
                    last += step.writesEveryS;
                    QuitWaits::report();
                }
                return ran >= step.doneAfterS;
            }));
        }
        ASSERT_TRUE(waits.renewedWithin(60000));
        EXPECT_EQ(done, row.done);
        EXPECT_DOUBLE_EQ(time.seconds(), row.endsAtS);
        EXPECT_DOUBLE_EQ(renewed.empty() ? -1 : renewed.back(), row.lastRenewedS);
        renewed.insert(renewed.begin(), 0);
        for (size_t i = 1; i < renewed.size(); ++i)
            EXPECT_LT(renewed[i] - renewed[i - 1], QuitWaits::silenceMs / 1000.0) << "a launch would give up on it";
    }
    QuitWaits::report(); // no quit under way: nothing to renew
}

namespace {
// The steady clock itself, moved on by each look as well.
struct SteadyMovedByLooks final : QuitTime
{
    qint64 nowMs() const override { return QuitTime::nowMs() + passed; }
    int look(const char *, int slice) override
    {
        passed += slice;
        return 0;
    }
    std::atomic<qint64> passed = 0;
};
} // namespace

// A step of the wall clock in the middle of a quit (a network time step on a
// box without a real-time clock) neither ends a wait early nor stretches it:
// work silent from the start is given up on 25 s in, both ways.
TEST(QuitWaits, AStepOfTheWallClockNeitherCutsNorLengthensAWait)
{
    for (const qint64 step : {60000, -60000}) {
        SCOPED_TRACE(step);
        SteadyMovedByLooks time;
        const std::unique_ptr<void, void (*)(void *)> unstep(&time, [](void *) { wallStepMs = 0; });
        QuitWaits waits({}, {}, &time);
        qint64 wallMoved = 0, chronoMoved = 0;
        const bool done = waits.wait("pool", [&](int) {
            if (wallStepMs == 0 && time.passed >= 10000) {
                using namespace std::chrono;
                const qint64 wall = QDateTime::currentMSecsSinceEpoch();
                const auto chrono = system_clock::now();
                wallStepMs = step;
                wallMoved = QDateTime::currentMSecsSinceEpoch() - wall;
                chronoMoved = duration_cast<milliseconds>(system_clock::now() - chrono).count();
            }
            return false;
        });
        ASSERT_NEAR(wallMoved, step, 1000) << "the wall clock was stepped";
        ASSERT_NEAR(chronoMoved, step, 1000);
        EXPECT_FALSE(done);
        EXPECT_GE(time.passed, 20000) << "cut short";
        EXPECT_LE(time.passed, QuitWaits::silenceMs) << "stretched";
    }
}

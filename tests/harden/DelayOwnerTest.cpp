#include "fakes/TestEnv.h"
#include "platform/Delay.h"
#include <QPointer>

// A polling loop as the engines write it: sleep, then stop once the owner
// is gone. Its frame records when it ends.
namespace {
class Owner final : public QObject
{
public:
    int destroyedWatchers() const { return receivers(SIGNAL(destroyed(QObject *))); }
};

struct Trace
{
    int wakes = 0;
    bool sawOwnerGone = false;
    bool frameFreed = false;
};

struct FrameEnd
{
    Trace &trace;
    ~FrameEnd() { trace.frameFreed = true; }
};

QCoro::Task<> loop(Delay &delay, Owner *owner, double seconds, Trace &trace)
{
    const FrameEnd end{trace};
    const QPointer<Owner> self(owner);
    for (;;) {
        auto nap = delay.sleep(seconds, self.data());
        co_await nap;
        ++trace.wakes;
        if (!self) {
            trace.sawOwnerGone = true;
            co_return;
        }
    }
}
} // namespace

class DelayOwner : public TestEnv
{
};

// The real timer delay with a wait of an hour, and the fake one that only
// moves when told: either way the owner's end wakes the loop at once.
TEST_F(DelayOwner, ASleepEndsWithItsOwnerAndTheLoopSeesItGone)
{
    TimerDelay timers;
    for (Delay *d : std::initializer_list<Delay *>{&timers, &delay}) {
        auto *owner = new Owner;
        Trace trace;
        loop(*d, owner, 3600, trace);
        EXPECT_EQ(trace.wakes, 0);
        delete owner;
        EXPECT_EQ(trace.wakes, 1);
        EXPECT_TRUE(trace.sawOwnerGone);
        EXPECT_TRUE(trace.frameFreed) << "the loop's frame stays allocated for good";
    }
    delay.advance(7200);
}

// Sleeps that end on time leave nothing behind on the owner, and the owner's
// end later wakes only the one sleep still pending.
TEST_F(DelayOwner, SleepsThatEndOnTimeLeaveNoWatchOnTheOwner)
{
    Owner owner;
    const int before = owner.destroyedWatchers();
    Trace trace;
    loop(delay, &owner, 1.0, trace);
    for (int i = 0; i < 50; ++i)
        delay.advance(1.0);
    EXPECT_EQ(trace.wakes, 50);
    EXPECT_EQ(owner.destroyedWatchers(), before + 1) << "one watch for the sleep now pending";
    EXPECT_FALSE(trace.frameFreed);

    auto *second = new Owner;
    Trace other;
    loop(delay, second, 1.0, other);
    delete second;
    delay.advance(1.0);
    EXPECT_EQ(other.wakes, 1) << "woken by its owner's end and never again by the time";
    EXPECT_TRUE(other.frameFreed);
    EXPECT_EQ(trace.wakes, 51);
}

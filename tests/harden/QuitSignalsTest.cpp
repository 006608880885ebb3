#include "fakes/TestEnv.h"
#include "platform/QuitSignals.h"
#include <QSignalSpy>
#include <csignal>

// The handler only wakes the event loop; the quit itself runs there.
TEST(QuitSignals, TermIntAndHangUpArriveInTheEventLoop)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        QuitSignals watch;
        ASSERT_TRUE(watch.isActive());
        QSignalSpy spy(&watch, &QuitSignals::received);
        ::raise(number);
        EXPECT_TRUE(spy.isEmpty()) << "nothing runs inside the handler";
        ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), number);
        // Two at once are two arrivals, and neither is lost.
        ::raise(number);
        ::raise(number);
        ASSERT_TRUE(waitUntil([&] { return spy.size() == 2; }));
    }
}

#include "platform/DescriptorReserve.h"
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes every descriptor the process may still open; the count taken.
int exhaustDescriptors()
{
    int taken = 0;
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0)
        ++taken;
    return taken;
}

// A thread Qt starts gets an event loop, and GLib ends the process when that
// loop cannot have its wakeup descriptor. Run in a child of its own.
void startThreadsWithNoDescriptorLeft(int threads)
{
    // A low limit keeps the filling quick.
    rlimit files{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (!DescriptorReserve::keep(threads))
        ::_exit(3);
    if (exhaustDescriptors() == 0)
        ::_exit(4);
    for (int i = 0; i < threads; ++i) {
        QThread *thread = QThread::create([] {});
        thread->start();
        if (!thread->wait(10000))
            ::_exit(5);
        delete thread;
    }
    ::_exit(0);
}

TEST(DescriptorReserve, AThreadStartedWithNoDescriptorLeftStillGetsItsEventLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startThreadsWithNoDescriptorLeft(4), ::testing::ExitedWithCode(0), "");
}

// Places given away come back once descriptors are free again.
void giveAwayAndRefill()
{
    rlimit files{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &files);
    DescriptorReserve::keep(3);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held.push_back(fd);
    QThread *thread = QThread::create([] {});
    thread->start();
    thread->wait();
    const int left = DescriptorReserve::kept();
    for (int fd : held)
        ::close(fd);
    DescriptorReserve::refill();
    ::_exit(left < 3 && DescriptorReserve::kept() == 3 ? 0 : 1);
}

TEST(DescriptorReserve, RefillsWhatWasGivenAway)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(giveAwayAndRefill(), ::testing::ExitedWithCode(0), "");
}

} // namespace

#include "platform/DescriptorReserve.h"
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int maxKept = 64;
// A descriptor's number plus one; zero is an empty place. Plain atomics, so
// a thread starting during exit still finds them.
std::array<std::atomic<int>, maxKept> places{};
std::atomic<int> wanted{0};

int spare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

int makeEventfd(unsigned int count, int flags) { return int(::syscall(SYS_eventfd2, count, flags)); }

bool outOfDescriptors() { return errno == EMFILE || errno == ENFILE; }
} // namespace

extern "C" int eventfd(unsigned int count, int flags) noexcept
{
    int fd = makeEventfd(count, flags);
    for (int i = 0; fd < 0 && outOfDescriptors() && i < maxKept; ++i) {
        const int kept = places[std::size_t(i)].exchange(0) - 1;
        if (kept < 0)
            continue;
        // Another thread may take the number first; then the next one is tried.
        ::close(kept);
        fd = makeEventfd(count, flags);
    }
    return fd;
}

bool DescriptorReserve::keep(int count)
{
    wanted = count < maxKept ? count : maxKept;
    refill();
    return kept() > 0;
}

void DescriptorReserve::refill()
{
    for (int i = 0; i < wanted.load(); ++i) {
        auto &place = places[std::size_t(i)];
        if (place.load() != 0)
            continue;
        const int fd = spare();
        if (fd < 0)
            return;
        int empty = 0;
        if (!place.compare_exchange_strong(empty, fd + 1))
            ::close(fd);
    }
}

int DescriptorReserve::kept()
{
    int n = 0;
    for (const auto &place : places)
        n += place.load() != 0;
    return n;
}

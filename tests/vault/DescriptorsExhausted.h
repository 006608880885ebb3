#pragma once
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// Leaves this process no free file descriptor, as a burst of open sockets or
// files elsewhere in the console would; everything is given back on scope exit.
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &old);
        // A low ceiling keeps the table small; the rest is filled with copies.
        struct rlimit low = old;
        low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &low);
        const int seed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (seed < 0)
            return;
        held.push_back(seed);
        for (int fd; (fd = ::dup(seed)) >= 0;)
            held.push_back(fd);
        full = errno == EMFILE;
    }
    ~DescriptorsExhausted()
    {
        for (int fd : held)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &old);
    }
    DescriptorsExhausted(const DescriptorsExhausted &) = delete;
    DescriptorsExhausted &operator=(const DescriptorsExhausted &) = delete;
    bool active() const { return full; }

private:
    struct rlimit old {};
    std::vector<int> held;
    bool full = false;
};

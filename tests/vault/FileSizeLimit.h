#pragma once
#include <csignal>
#include <sys/resource.h>

// Caps the size of files this process writes, standing in for a full disk:
// writes past the cap fail instead of raising SIGXFSZ. Restored on scope exit.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = old;
        tight.rlim_cur = bytes;
        ok = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return ok; }

private:
    struct rlimit old {};
    void (*oldHandler)(int) = nullptr;
    bool ok = false;
};

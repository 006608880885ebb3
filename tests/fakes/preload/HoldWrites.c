// Loaded into a started console by tests: a write to a file whose path holds
// $KESTREL_HOLD_WRITES_TO waits while the file $KESTREL_HOLD_WRITES_WHILE
// exists. So a test can keep a seal or a save under way as long as it needs,
// however fast the machine's disk is.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*WriteFn)(int, const void *, size_t);

static int heldFile(int fd)
{
    const char *to = getenv("KESTREL_HOLD_WRITES_TO");
    const char *hold = getenv("KESTREL_HOLD_WRITES_WHILE");
    if (!to || !hold || access(hold, F_OK) != 0)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return strstr(path, to) != NULL;
}

ssize_t write(int fd, const void *buf, size_t count)
{
    static WriteFn real;
    if (!real)
        real = (WriteFn)dlsym(RTLD_NEXT, "write");
    if (heldFile(fd)) {
        const struct timespec pause = {0, 20 * 1000 * 1000};
        while (access(getenv("KESTREL_HOLD_WRITES_WHILE"), F_OK) == 0)
            nanosleep(&pause, NULL);
    }
    return real(fd, buf, count);
}

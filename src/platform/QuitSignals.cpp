#include "platform/QuitSignals.h"
#include <QSocketNotifier>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeEnds[2] = {-1, -1};
bool watched = false; // a QuitSignals object reads the pipe
volatile std::sig_atomic_t arrived = 0;
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number)
{
    const int saved = errno;
    arrived = 1;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a pending quit.
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}
} // namespace

bool QuitSignals::catchEarly()
{
    if (pipeEnds[0] >= 0)
        return true;
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    arrived = 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : handled)
        ::sigaction(number, &action, nullptr);
    return true;
}

bool QuitSignals::pending() { return arrived != 0; }

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (watched || !catchEarly())
        return;
    watched = true;
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[0], &byte, 1) == 1)
            emit received(int(byte));
    });
}

QuitSignals::~QuitSignals()
{
    if (!notifier)
        return;
    // Back to the default: a second signal during the tear-down ends the process.
    for (int number : handled)
        std::signal(number, SIG_DFL);
    delete notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
    arrived = 0;
    watched = false;
}

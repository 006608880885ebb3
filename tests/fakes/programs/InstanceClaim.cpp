// One launch's single-instance claim and nothing else, for tests that start
// many launches at once: waits until its standard input closes (the shared
// starting gun), claims, and says "console" or "handed over" (or that it
// gave up). The console then waits for the other launch's knock and says
// "raised", or with "quit" begins its quit and never ends it.
#include "ui/shell/SingleInstance.h"
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 5)
        return 2;
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    SingleInstance instance(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    // A third argument: how many ms each of its waits lasts.
    if (argc >= 4)
        instance.setPatience(std::atoi(argv[3]), std::atoi(argv[3]));
    if (!instance.claim()) {
        std::puts("handed over");
        return 0;
    }
    std::puts("console");
    std::fflush(stdout);
    // A fourth argument "quit": the console begins its quit and stays in it
    // until killed, as one stuck in a seal would.
    if (argc == 5 && std::strcmp(argv[4], "quit") == 0) {
        instance.leave();
        std::puts("quitting");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    QObject::connect(&instance, &SingleInstance::activated, &app, [] {
        std::puts("raised");
        QCoreApplication::quit();
    });
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    return app.exec();
}

#pragma once
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `systemctl stop`, Ctrl+C) into
// a Qt signal on the thread that made this object, so the console ends the
// way quitting from the menu does. The signal handler only writes one byte
// to a pipe; everything else runs in the event loop. One per process.
class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // Catches the signals from now on, before anything else of the process
    // is up: a signal that arrives before the object exists waits in the
    // pipe and is received once its event loop runs. False when the pipe or
    // the handlers could not be set up.
    static bool catchEarly();
    // True once a signal has arrived, even if the event loop has not
    // received it yet.
    static bool pending();

    // False when the pipe or the handlers could not be set up.
    bool isActive() const { return notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    QSocketNotifier *notifier = nullptr;
};

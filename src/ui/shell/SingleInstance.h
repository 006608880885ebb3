#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include "platform/QuitWaits.h"
#include <functional>
#include <memory>

class NotificationBus;
class QDeadlineTimer;
class QLocalServer;
class QLockFile;

// Keeps one console per user and config folder. Whoever takes the lock file
// in the config folder is the console and listens on a local socket; a later
// launch finds the lock held, knocks on the socket (which raises the running
// console) and ends once the console has answered. A console on its way out
// answers no more, and the launch waits for its lock instead. The lock
// decides, so two launches at the same moment never both run; a lock left by
// a killed console is taken over.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QString lockPath = defaultLockPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user and config folder: in the private runtime
    // folder when there is one, else in the temporary folder; the user id
    // and the config folder keep two users (and two configurations) apart.
    static QString defaultName();
    // "console.lock" in the config folder.
    static QString defaultLockPath();

    // True when this process is the console to run (it holds the lock and
    // listens, or no lock can be kept there and it runs alone); false when
    // a running console was told to come forward and this launch should end.
    bool claim();

    QString name() const { return m_name; }
    bool isListening() const;

    // From now on launches are not answered but turned away, so they wait
    // for the lock: the console is quitting, and says so beside the lock for
    // as long as it holds it. Knocks already taken are turned away too.
    void leave();
    // How long a launch that finds the lock held keeps knocking (the holder
    // may have taken the lock an instant ago, or still be starting on a
    // loaded machine), and how long it waits for a console that turned it
    // away; past both it still waits while that console lives and quits.
    void setPatience(int handOverMs, int leaveMs);
    // Asked before a launch is answered: true when a quit is already under
    // way that the event loop has not yet acted on.
    void setQuitting(std::function<bool()> quitting) { m_quitting = std::move(quitting); }

    // A launch waits behind a quitting console while its mark is renewed,
    // and gives up once it has not been for this long (the quit's own
    // silence limit and a margin, so the quit always ends first), or after
    // the longest wait.
    static constexpr int quitProgressMs = QuitWaits::silenceMs + 5000;
    static constexpr int longestQuitWaitMs = 10 * 60 * 1000;
    // The steady time a launch reads while it waits for a quit, and how it
    // pauses between looks; the steady clock and a real sleep unless set.
    void setTiming(QuitTime *time, std::function<void(int ms)> pause);
    // Where a launch that waits for a quit, or gives up on one, tells the
    // user, besides standard error.
    void setNotifications(NotificationBus *bus) { m_notices = bus; }
    // The quitting console's sign of progress, given by the work itself as
    // it moves on: its mark's time is renewed. Safe from any thread.
    void renew() const;

signals:
    // Another launch asked for the console.
    void activated();

private:
    enum class Answer { none, came, leaving };
    void accept();
    Answer knock(const QDeadlineTimer &until) const;
    void listen();
    bool leaving() const;
    QString quittingMarkPath() const;
    // The lock holder's process id while it is alive and has said it is
    // quitting; 0 otherwise.
    qint64 quittingHolder() const;
    qint64 nowMs() const;
    void pause(int ms) const;
    void waitFor(qint64 holder) const;
    void giveUp(qint64 holder, bool stalled) const;
    void tell(const QString &title, const QString &body) const;

    QString m_name;
    std::function<bool()> m_quitting;
    QuitTime m_steady;
    QuitTime *m_time = &m_steady;
    std::function<void(int)> m_pause;
    NotificationBus *m_notices = nullptr;
    QByteArray m_markFile; // set once the mark is written, read from any thread
    bool m_left = false;
    int m_handOverMs = 15000;
    int m_leaveMs = 30000;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server;
};

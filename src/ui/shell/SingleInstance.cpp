#include "ui/shell/SingleInstance.h"
#include "platform/NotificationBus.h"
#include "platform/Places.h"
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int knockWaitMs = 1000;
constexpr int lookAgainMs = 500;
const QByteArray knockLine = QByteArrayLiteral("open\n");
const QByteArray answerLine = QByteArrayLiteral("here\n");

// Lock files this process holds. A lock naming this process's own id that is
// not among them was left by a killed console whose id came round again (a
// fresh process namespace hands out the same small ids): it is stale.
QSet<QString> &heldHere()
{
    static QSet<QString> held;
    return held;
}

qint64 holderOf(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
}

bool namesOurOwnId(const QLockFile &lock) { return holderOf(lock) == QCoreApplication::applicationPid(); }

bool isRunning(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }
} // namespace

SingleInstance::SingleInstance(QString name, QString lockPath, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_lock(std::make_unique<QLockFile>(lockPath)),
      m_server(new QLocalServer(this))
{
    // Only a holder that is gone (its process id no longer runs) leaves a
    // stale lock; a live console keeps its lock however long it runs.
    m_lock->setStaleLockTime(0);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance()
{
    if (!m_lock->isLocked())
        return;
    // Gone before the lock is: the mark is never believed of a later holder.
    if (m_left)
        QFile::remove(quittingMarkPath());
    heldHere().remove(m_lock->fileName());
}

QString SingleInstance::quittingMarkPath() const { return m_lock->fileName() + QStringLiteral(".quitting"); }

void SingleInstance::setPatience(int handOverMs, int leaveMs)
{
    m_handOverMs = handOverMs;
    m_leaveMs = leaveMs;
}

void SingleInstance::setTiming(QuitTime *time, std::function<void(int ms)> pause)
{
    m_time = time ? time : &m_steady;
    m_pause = std::move(pause);
}

qint64 SingleInstance::nowMs() const { return m_time->nowMs(); }

void SingleInstance::pause(int ms) const
{
    if (m_pause)
        m_pause(ms);
    else
        QThread::msleep(ms);
}

void SingleInstance::renew() const
{
    if (!m_markFile.isEmpty())
        ::utimensat(AT_FDCWD, m_markFile.constData(), nullptr, 0);
}

void SingleInstance::tell(const QString &title, const QString &body) const
{
    if (!m_notices)
        return;
    // Nothing else runs while a launch waits, and one that gives up ends
    // right after: the call is awaited (briefly), or it might never leave
    // the process.
    auto answered = std::make_shared<bool>(false);
    QEventLoop wait;
    QPointer<QEventLoop> waiting(&wait);
    m_notices->show(title, body, QString(), [answered, waiting](quint32) {
        *answered = true;
        if (waiting)
            waiting->quit();
    });
    if (*answered)
        return;
    QTimer::singleShot(3000, &wait, &QEventLoop::quit);
    wait.exec();
}

void SingleInstance::waitFor(qint64 holder) const
{
    // A launch from a menu has no terminal: the desktop hears it too, at once.
    const QString waiting = QStringLiteral("Kestrel is finishing its last run's work — it opens when that is done");
    qWarning("kestrel: %s (the console running as process %lld is still quitting; %s)", qUtf8Printable(waiting), holder,
             qPrintable(quittingMarkPath()));
    tell(QStringLiteral("Kestrel"), waiting + QLatin1Char('.'));
}

void SingleInstance::giveUp(qint64 holder, bool stalled) const
{
    const QString why = stalled ? QStringLiteral("has made no progress for %1 s").arg(quitProgressMs / 1000)
                                : QStringLiteral("has not closed in %1 minutes").arg(longestQuitWaitMs / 60000);
    qWarning("kestrel: the console running as process %lld is still quitting and %s (%s); this launch ends, "
             "start Kestrel again once it has closed",
             holder, qPrintable(why), qPrintable(quittingMarkPath()));
    tell(QStringLiteral("Kestrel did not start"),
         QStringLiteral("The console running as process %1 is still quitting and %2. Start Kestrel again once it "
                        "has closed.")
             .arg(QString::number(holder), why));
}

qint64 SingleInstance::quittingHolder() const
{
    QFile mark(quittingMarkPath());
    if (!mark.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 marked = mark.read(32).trimmed().toLongLong(&ok);
    // This very process never waits for itself (a mark under a recycled id).
    return ok && marked == holderOf(*m_lock) && marked != QCoreApplication::applicationPid() && isRunning(marked)
        ? marked
        : 0;
}

QString SingleInstance::defaultName()
{
    const QByteArray config = QFile::encodeName(QFileInfo(XdgPlaces().configDir()).canonicalFilePath());
    const QString file = QStringLiteral("kestrel-%1-%2.sock")
                             .arg(QString::number(::getuid()),
                                  QString::fromLatin1(QCryptographicHash::hash(config, QCryptographicHash::Sha1).toHex().left(12)));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(file);
    return file;
}

QString SingleInstance::defaultLockPath() { return XdgPlaces().configFile(QStringLiteral("console.lock")); }

bool SingleInstance::claim()
{
    QDeadlineTimer patience(m_handOverMs);
    const qint64 began = nowMs();
    bool going = false;
    bool lookedAgain = false;
    // The quitting console this launch waits for, its mark's time as last
    // seen, and when this launch last saw it move on.
    qint64 waitedFor = 0;
    QDateTime markTime;
    qint64 movedOn = 0;
    for (;;) {
        if (m_lock->tryLock(0)) {
            heldHere().insert(m_lock->fileName());
            // What a console before this one said of its quit is no longer true.
            QFile::remove(quittingMarkPath());
            listen();
            return true;
        }
        if (m_lock->error() == QLockFile::LockFailedError && namesOurOwnId(*m_lock)) {
            // This very process is the console already; it cannot answer
            // while this waits, so the knock is left for its event loop.
            if (heldHere().contains(m_lock->fileName())) {
                knock(QDeadlineTimer(0));
                return false;
            }
            if (m_lock->removeStaleLockFile())
                continue;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // No lock can be kept in the config folder: decide by the socket
            // alone, as well as it can be done without one.
            if (knock(QDeadlineTimer(knockWaitMs)) == Answer::came)
                return false;
            listen();
            return true;
        }
        switch (knock(patience)) {
        case Answer::came:
            return false;
        case Answer::leaving:
            // Its lock is free once it has closed; then this launch runs.
            if (!going)
                patience.setRemainingTime(m_leaveMs);
            going = true;
            break;
        case Answer::none:
            break;
        }
        // Sealing a long clip at quit takes as long as it takes: a console
        // that is still alive and said it is quitting is waited for while its
        // work moves on, and so is its last moment, between removing its mark
        // and letting the lock go. One stopped or stuck (a disk that no
        // longer answers) would hold this launch for ever, unseen: it ends.
        const qint64 quitting = quittingHolder();
        const qint64 at = nowMs();
        if (quitting) {
            const QDateTime renewed = QFileInfo(quittingMarkPath()).lastModified();
            if (quitting != waitedFor) {
                // The mark's age as first seen is all the wall clock is asked;
                // from then on a step of it changes nothing, as only a change
                // of the mark counts.
                const qint64 age = renewed.isValid() ? renewed.msecsTo(QDateTime::currentDateTime()) : 0;
                movedOn = at - std::clamp<qint64>(age, 0, quitProgressMs);
                waitedFor = quitting;
                waitFor(quitting);
            } else if (renewed != markTime) {
                movedOn = at;
            }
            markTime = renewed;
        } else if (waitedFor && holderOf(*m_lock) == waitedFor && isRunning(waitedFor)) {
            if (markTime.isValid())
                movedOn = at; // removing its mark is its last step
            markTime = QDateTime();
        } else if (waitedFor) {
            // Another launch took the lock as it was let go: that one is the
            // console now, and answers once it runs.
            waitedFor = 0;
            patience.setRemainingTime(m_handOverMs);
        }
        if (waitedFor) {
            const bool stalled = at - movedOn >= quitProgressMs;
            if (stalled || at - began >= longestQuitWaitMs) {
                giveUp(waitedFor, stalled);
                return false;
            }
            pause(100);
            continue;
        }
        if (patience.hasExpired()) {
            // The lock may have been let go this very moment: one more look.
            if (!lookedAgain) {
                lookedAgain = true;
                pause(lookAgainMs);
                continue;
            }
            // A live console holds the lock: never a second one beside it.
            qWarning("kestrel: a running console holds %s but does not answer on %s; this launch ends",
                     qPrintable(m_lock->fileName()), qPrintable(m_name));
            return false;
        }
        pause(20);
    }
}

SingleInstance::Answer SingleInstance::knock(const QDeadlineTimer &until) const
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    // The holder listens from the moment it took the lock: nobody listening
    // is a console that has stopped answering on its way out.
    if (!probe.waitForConnected(knockWaitMs))
        return Answer::leaving;
    probe.write(knockLine);
    probe.waitForBytesWritten(knockWaitMs);
    // The console answers from its event loop, which may not run yet; one
    // that is going closes the connection unanswered.
    while (!probe.canReadLine()) {
        if (probe.state() == QLocalSocket::UnconnectedState)
            return Answer::leaving;
        if (until.hasExpired())
            return Answer::none;
        probe.waitForReadyRead(int(std::clamp<qint64>(until.remainingTime(), 1, 100)));
    }
    return probe.readLine() == answerLine ? Answer::came : Answer::leaving;
}

void SingleInstance::listen()
{
    // A socket file left by a killed run would block listen().
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        qWarning("kestrel: cannot listen on %s (%s); a second launch will not find this one",
                 qPrintable(m_name), qPrintable(m_server->errorString()));
}

bool SingleInstance::isListening() const
{
    return m_server->isListening();
}

bool SingleInstance::leaving() const { return m_left || (m_quitting && m_quitting()); }

void SingleInstance::leave()
{
    // Said beside the lock, for launches to tell a console that is quitting
    // from one that has stopped answering.
    if (!m_left && m_lock->isLocked()) {
        QSaveFile mark(quittingMarkPath());
        if (mark.open(QIODevice::WriteOnly)) {
            mark.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
            if (mark.commit())
                m_markFile = QFile::encodeName(quittingMarkPath());
        }
    }
    m_left = true;
    m_server->close();
    for (QLocalSocket *peer : m_server->findChildren<QLocalSocket *>())
        peer->abort();
}

void SingleInstance::accept()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(peer);
        auto read = [this, guard] {
            if (!guard || !guard->canReadLine())
                return;
            if (guard->readLine() != knockLine) {
                guard->disconnectFromServer();
                return;
            }
            if (leaving()) {
                guard->abort();
                return;
            }
            // Answered before anything else runs: what `activated` starts
            // may well end this process.
            guard->write(answerLine);
            guard->flush();
            emit activated();
            if (guard)
                guard->disconnectFromServer();
        };
        connect(peer, &QLocalSocket::readyRead, this, read);
        read();
    }
}

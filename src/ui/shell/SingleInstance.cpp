#include "ui/shell/SingleInstance.h"
#include "platform/Places.h"
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace {
constexpr int knockWaitMs = 1000;
// How long a launch that finds the lock held keeps knocking: the holder may
// have taken the lock an instant ago and not be listening yet, or still be
// starting (on a loaded machine, for seconds) before its event loop answers.
constexpr int handOverWaitMs = 15000;
// How long a launch waits for the lock of a console that said it is going:
// it saves and seals what it holds first.
constexpr int leaveWaitMs = 30000;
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

bool namesOurOwnId(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) && pid == QCoreApplication::applicationPid();
}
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
    if (m_lock->isLocked())
        heldHere().remove(m_lock->fileName());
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
    QDeadlineTimer patience(handOverWaitMs);
    bool going = false;
    for (;;) {
        if (m_lock->tryLock(0)) {
            heldHere().insert(m_lock->fileName());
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
                patience.setRemainingTime(leaveWaitMs);
            going = true;
            break;
        case Answer::none:
            break;
        }
        if (patience.hasExpired()) {
            // A live console holds the lock: never a second one beside it.
            qWarning("kestrel: a running console holds %s but does not answer on %s; this launch ends",
                     qPrintable(m_lock->fileName()), qPrintable(m_name));
            return false;
        }
        QThread::msleep(20);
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

#include "ui/shell/SingleInstance.h"
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <unistd.h>

namespace {
constexpr int knockWaitMs = 1000;
const QByteArray knock = QByteArrayLiteral("open\n");
} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    const QString file = QStringLiteral("kestrel-%1.sock").arg(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(file);
    return file;
}

bool SingleInstance::claim()
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(knockWaitMs)) {
        probe.write(knock);
        probe.waitForBytesWritten(knockWaitMs);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answered: a socket file left by a crashed run would block listen().
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        qWarning("kestrel: cannot listen on %s (%s); a second launch will not find this one",
                 qPrintable(m_name), qPrintable(m_server->errorString()));
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server->isListening();
}

void SingleInstance::accept()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(peer);
        auto read = [this, guard] {
            if (!guard || !guard->canReadLine())
                return;
            if (guard->readLine() == knock)
                emit activated();
            guard->disconnectFromServer();
        };
        connect(peer, &QLocalSocket::readyRead, this, read);
        read();
    }
}

#pragma once
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

// A tiny HTTP server on one loopback address: answers each GET with the status
// given for its path (404 for other paths), or never answers when silent.
class ProbeServer final : public QObject
{
    Q_OBJECT
public:
    explicit ProbeServer(QObject *parent = nullptr);
    // Listens on address:port (port 0 picks a free one); false when it cannot.
    bool listen(const QString &address, quint16 port);
    quint16 port() const { return server.serverPort(); }

    void answer(const QString &path, int status) { statuses.insert(path, status); }
    void setSilent(bool value) { silent = value; }
    // The paths requested so far.
    QStringList requests;

private:
    void serve(QTcpSocket *socket);

    QTcpServer server;
    QMap<QString, int> statuses;
    bool silent = false;
};

#include "fakes/ProbeServer.h"
#include <QTcpSocket>

ProbeServer::ProbeServer(QObject *parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

bool ProbeServer::listen(const QString &address, quint16 port)
{
    const QHostAddress host(address);
    if (!host.isLoopback())
        return false;
    return server.listen(host, port);
}

void ProbeServer::serve(QTcpSocket *socket)
{
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("seen").toBool())
        return;
    socket->setProperty("seen", true);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    requests.append(path);
    if (silent)
        return;
    const int status = statuses.value(path, 404);
    const QByteArray body = "ok";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

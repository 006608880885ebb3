#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// One HTTP request as the server saw it.
struct SeenRequest
{
    QByteArray method;
    QByteArray target; // path and query, as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// An HTTP/1.1 server on 127.0.0.1 at a free port: records every request and
// answers with what reply() says (200 and an empty body by default).
class LoopbackHttp
{
public:
    struct Answer
    {
        int status = 200; // below 0: the connection is dropped unanswered
        QByteArray body;
        QByteArray location; // sent as a Location header when set
    };
    std::function<Answer(const SeenRequest &)> reply = [](const SeenRequest &) { return Answer{}; };
    QList<SeenRequest> seen;

    LoopbackHttp()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                s->setParent(&server);
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { serve(s); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

private:
    void serve(QTcpSocket *s)
    {
        QByteArray buf = s->property("buf").toByteArray() + s->readAll();
        s->setProperty("buf", buf);
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        SeenRequest r;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        if (buf.size() - end - 4 < length)
            return;
        r.body = buf.mid(end + 4, length);
        s->setProperty("buf", buf.mid(end + 4 + length));
        seen.append(r);
        const Answer a = reply(r);
        if (a.status < 0) {
            s->abort();
            return;
        }
        const QByteArray location = a.location.isEmpty() ? QByteArray() : "Location: " + a.location + "\r\n";
        s->write("HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Length: " + QByteArray::number(a.body.size())
                 + "\r\nContent-Type: application/json\r\n" + location + "Connection: close\r\n\r\n" + a.body);
        s->disconnectFromHost();
    }
    QTcpServer server;
};

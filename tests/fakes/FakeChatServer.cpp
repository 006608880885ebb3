#include "fakes/FakeChatServer.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <utility>

QJsonObject FakeChatServer::Request::json() const { return QJsonDocument::fromJson(body).object(); }

FakeChatServer::FakeChatServer(QObject *parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

bool FakeChatServer::listen() { return server.listen(QHostAddress::LocalHost, 0); }

QString FakeChatServer::baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

void FakeChatServer::answerContent(const QString &text, std::optional<int> promptTokens,
                                   std::optional<int> completionTokens)
{
    QJsonObject reply{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", text}}}}}}};
    if (promptTokens && completionTokens)
        reply.insert("usage", QJsonObject{{"prompt_tokens", *promptTokens}, {"completion_tokens", *completionTokens}});
    answer({200, QJsonDocument(reply).toJson(QJsonDocument::Compact), {}});
}

void FakeChatServer::serve(QTcpSocket *socket)
{
    QByteArray data = socket->property("data").toByteArray() + socket->readAll();
    socket->setProperty("data", data);
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("seen").toBool())
        return;
    Request request;
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (data.size() - end - 4 < length)
        return; // the body is still arriving
    socket->setProperty("seen", true);
    request.body = data.mid(end + 4, length);
    requests.append(request);
    if (silent)
        return;
    if (holding) {
        held.append({socket, requests.size() - 1});
        return;
    }
    respond(socket, requests.size() - 1);
}

void FakeChatServer::release()
{
    holding = false;
    for (const auto &[socket, index] : std::exchange(held, {}))
        respond(socket, index);
}

void FakeChatServer::respond(QTcpSocket *socket, qsizetype index)
{
    const Answer a = script.isEmpty() ? Answer{500, "{}", {}} : script.value(index, script.last());
    if (a.status < 0)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: application/json\r\n";
    for (auto it = a.headers.begin(); it != a.headers.end(); ++it)
        head += it.key() + ": " + it.value() + "\r\n";
    head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + a.body);
    socket->disconnectFromHost();
}

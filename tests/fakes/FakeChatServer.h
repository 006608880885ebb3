#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <optional>

class QTcpSocket;

// A loopback stand-in for the cloud AI service: records every request and
// answers from a script, in order (the last answer repeats), or never
// answers while silent.
class FakeChatServer final : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200; // below 0: this request is never answered
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QJsonObject json() const;
    };

    explicit FakeChatServer(QObject *parent = nullptr);
    bool listen(); // 127.0.0.1, a free port
    QString baseURL() const;

    void answer(const Answer &a) { script.append(a); }
    // A 200 reply whose choices[0].message.content is text; usage when both counts are given.
    void answerContent(const QString &text, std::optional<int> promptTokens = {},
                       std::optional<int> completionTokens = {});
    void setSilent(bool value) { silent = value; }
    // While held, requests are answered only at release(), in order: a
    // reply still in flight while the test changes the console.
    void hold() { holding = true; }
    void release();

    QList<Request> requests;

private:
    void serve(QTcpSocket *socket);
    void respond(QTcpSocket *socket, qsizetype index);

    QTcpServer server;
    QList<Answer> script;
    bool silent = false;
    bool holding = false;
    QList<std::pair<QTcpSocket *, qsizetype>> held;
};

#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

struct Platform;

// The OpenAI-compatible language-model server on this computer, at the
// setting "localModelURL" (default http://127.0.0.1:8080/v1). Only loopback
// hosts are used, so nothing leaves the computer.
class LocalModelServer
{
public:
    explicit LocalModelServer(const Platform &platform);

    enum class State {
        notLocal,    // the URL does not name this computer: never contacted
        off,         // nothing answering
        notReady,    // answering, no model listed
        online,      // a model listed
        unavailable, // any other answer
    };
    struct Probe
    {
        State state = State::off;
        QString model; // the first listed model when online
    };

    // The configured base when it is http(s) on a loopback host.
    std::optional<QUrl> baseURL() const;
    // GET <base>/models.
    QCoro::Task<Probe> probe(double timeoutSeconds = 5) const;
    // One chat completion with standing instructions and a prompt: the
    // reply's text, or nothing on any failure or after timeoutSeconds.
    QCoro::Task<std::optional<QString>> complete(const QString &model, const QString &instructions,
                                                 const QString &prompt, double timeoutSeconds) const;

    // What a 200 answer to GET <base>/models says: online with the first
    // listed model, not ready with none listed, unavailable otherwise.
    static Probe readModels(const QByteArray &body);

    static QString statusText(State state);
    static bool loopbackHost(const QString &host);

private:
    struct Exchange
    {
        int status = -1; // -1: no HTTP answer (refused, timed out, too large)
        QByteArray body;
    };
    QCoro::Task<Exchange> exchange(const QUrl &url, const std::optional<QByteArray> &postBody, double timeoutSeconds) const;

    const Platform &platform;
};

#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

struct Platform;

// What one caller sends: the analyst, the mission auto-configuration and the
// chat differ only in these values.
struct ChatRequest
{
    QString model;
    QString key;
    int maxTokens = 700;
    double temperature = 0.3;
    QJsonArray messages; // built with ChatCompletions::message / messageWithImage
    double timeoutSeconds = 30; // the whole exchange, connection to last byte
};

// What came back from one attempt.
struct ChatReply
{
    int status = -1;                 // HTTP status; -1 when none arrived
    QString transferError;           // not empty when the transfer failed (no connection, time-out, too large)
    QByteArray body;
    std::optional<QString> content;  // choices[0].message.content of a 200 reply, unchanged
    std::optional<qint64> promptTokens;     // usage.prompt_tokens when a whole number
    std::optional<qint64> completionTokens; // usage.completion_tokens when a whole number
    std::optional<QString> errorMessage;    // error.message of the body
    std::optional<double> retryAfter;       // Retry-After in seconds when it is a plain number

    bool transferFailed() const { return !transferError.isEmpty(); }
};

// The one client of the cloud AI service's chat-completions endpoint.
//
//   ChatCompletions cloud(platform);
//   ChatRequest req{model, *cloud.apiKey(), 260, 0.2,
//                   {ChatCompletions::message("system", prompt), ChatCompletions::message("user", text)}, 20};
//   auto pending = cloud.send(req);
//   const ChatReply reply = co_await pending;
//
// send() makes exactly one POST to <base>/api/v1/chat/completions with the
// headers Authorization "Bearer <key>" and Content-Type "application/json" and
// a compact body {model, max_tokens, temperature, messages}; it never throws
// and resumes on the calling thread. Walking candidate models (candidates()),
// pauses, status texts, log lines and spend are the caller's.
//
// The base is the setting "openRouterURL" (default https://openrouter.ai);
// plain http is accepted only for loopback hosts so the key never crosses
// the network in clear. A reply body above 8 MB ends the transfer.
class ChatCompletions
{
public:
    explicit ChatCompletions(const Platform &platform);

    // The trimmed text of openrouter.key, read afresh; nothing when missing or empty.
    std::optional<QString> apiKey() const;
    QUrl serviceURL() const;
    QUrl endpoint() const;

    QCoro::Task<ChatReply> send(const ChatRequest &request) const;

    // The model alone when it is a free one, else the model and then the free fallback.
    static QStringList candidates(const QString &model);
    // {"role", "content": text}
    static QJsonObject message(const QString &role, const QString &text);
    // {"role", "content": [{"type":"text"}, {"type":"image_url"} when a JPEG is given]}
    static QJsonObject messageWithImage(const QString &role, const QString &text,
                                        const std::optional<QByteArray> &jpegBase64);
    static QByteArray body(const ChatRequest &request);
    // Reads a finished exchange; split out so any bytes can be checked.
    static void readBody(ChatReply &reply);

    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

private:
    const Platform &platform;
};

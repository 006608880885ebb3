/*
 * Turns the raw body of a chat reply into the fields of ChatReply, leaving content and token
 * counts untouched unless the status is 200 and the first choice holds text.
 */
#include "intel/ChatCompletions.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

// Apart from the exchange's coroutines, so a fuzz target can link it.
namespace {
std::optional<qint64> wholeCount(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double n = v.toDouble();
    // 9.0e15 lies below 2^53, so a whole double up to it is exact: 812.0 gives 812, while 812.5
    // and -1 give no count.
    if (n < 0 || n > 9.0e15 || n != std::floor(n))
        return std::nullopt;
    return qint64(n);
}
} // namespace

void ChatCompletions::readBody(ChatReply &reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isObject())
        return;
    const QJsonObject obj = doc.object();
    // Read before the status test, so a refused request can still carry its reason out.
    const QJsonValue error = obj.value("error");
    if (error.isObject() && error.toObject().value("message").isString())
        reply.errorMessage = error.toObject().value("message").toString();
    if (reply.status != 200)
        return;
    const QJsonValue choices = obj.value("choices");
    if (!choices.isArray() || choices.toArray().isEmpty())
        return;
    for (const QJsonValue &c : choices.toArray())
        if (!c.isObject())
            return;
    const QJsonValue message = choices.toArray().first().toObject().value("message");
    if (!message.isObject() || !message.toObject().value("content").isString())
        return;
    reply.content = message.toObject().value("content").toString();
    // A missing usage object becomes an empty one, so both counts end up unset while the content
    // stands.
    const QJsonObject usage = obj.value("usage").toObject();
    reply.promptTokens = wholeCount(usage.value("prompt_tokens"));
    reply.completionTokens = wholeCount(usage.value("completion_tokens"));
}

#include "missions/ChatEngine.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

// Apart from the chat's coroutines, so a fuzz target can link it.
std::optional<QString> ChatEngine::apiError(const QByteArray &body)
{
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    if (!error.isObject() || !message.isString())
        return std::nullopt;
    return message.toString();
}

/*
 * Reads the JSON body of a model listing into a state and a model name, without touching the
 * network.
 */
#include "intel/LocalModelServer.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Apart from the server's coroutines, so a fuzz target can link it.
LocalModelServer::Probe LocalModelServer::readModels(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!doc.isObject() || !data.isArray())
        return Probe{State::unavailable, {}};
    for (const QJsonValue &entry : data.toArray()) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        if (id.isString() && !id.toString().isEmpty())
            return Probe{State::online, id.toString()};
    }
    // Entries without a usable id are skipped above, so {"data":[]} gives notReady, while
    // {"data":[{"id":""}]} gives unavailable.
    return Probe{data.toArray().isEmpty() ? State::notReady : State::unavailable, {}};
}

/*
 * Turns the service's answer into a list of peers without trusting its shape: a body that isn't an
 * object with a "peers" array gives an empty list, and an unusable entry is skipped while the rest
 * are kept.
 */
#include "links/RendezvousClient.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

// Apart from the client's coroutines, so a fuzz target can link it.
namespace {
std::optional<qint64> integer(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // A port of 8080.0 passes and 80.5 doesn't. The bounds keep the cast below within qint64, and
    // inside them a double holds each whole number exactly.
    if (d != std::floor(d) || d < -1e15 || d > 1e15)
        return std::nullopt;
    return qint64(d);
}
} // namespace

QList<RendezvousClient::Peer> RendezvousClient::readPeers(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue peers = doc.object().value(QStringLiteral("peers"));
    if (!doc.isObject() || !peers.isArray())
        return {};
    QList<Peer> out;
    for (const QJsonValue &v : peers.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject peer = v.toObject();
        const std::optional<qint64> port = integer(peer.value(QStringLiteral("port")));
        if (!peer.value(QStringLiteral("ip")).isString() || !port)
            continue;
        // A missing or non-string name doesn't cost the entry its place, but an empty string is
        // kept as sent.
        const QJsonValue name = peer.value(QStringLiteral("name"));
        out.append({peer.value(QStringLiteral("ip")).toString(), *port,
                    name.isString() ? name.toString() : QStringLiteral("PHONE")});
    }
    return out;
}

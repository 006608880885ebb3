/*
 * Converts the mission library, the model choices and the day's tally between bytes and structs,
 * touching no file itself. Each decoder first needs a JSON object and otherwise returns nothing.
 * Beyond that the library is strict about its shape, while models and state skip a field of the
 * wrong type and keep the rest.
 */
#include "missions/MissionFiles.h"
#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace MissionFiles {

namespace {
std::optional<QJsonObject> objectOf(const QByteArray &bytes)
{
    // Bytes that do not parse give a null document, so broken JSON and a top-level array are
    // refused by the same test.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

QByteArray pretty(const QJsonObject &obj) { return QJsonDocument(obj).toJson(QJsonDocument::Indented); }
} // namespace

std::optional<Library> decodeLibrary(const QByteArray &bytes)
{
    const std::optional<QJsonObject> obj = objectOf(bytes);
    if (!obj || obj->isEmpty() || !obj->value("missions").isArray())
        return std::nullopt;
    const QJsonArray stored = obj->value("missions").toArray();
    // An entry that is not an object condemns the whole file. An object that MissionSpec::fromJson
    // refuses is merely left out by the next loop.
    for (const QJsonValue &v : stored)
        if (!v.isObject())
            return std::nullopt;
    Library lib;
    for (const QJsonValue &v : stored)
        if (std::optional<MissionSpec> m = MissionSpec::fromJson(v.toObject()))
            lib.missions.append(std::move(*m));
    // Matched by id alone, so a stored, edited copy of a template wins over the built-in one. An
    // empty "missions" array yields exactly the templates.
    for (const MissionSpec &t : MissionSpec::templates()) {
        const bool kept = std::any_of(lib.missions.cbegin(), lib.missions.cend(),
                                      [&](const MissionSpec &m) { return m.id == t.id; });
        if (!kept)
            lib.missions.append(t);
    }
    const QJsonValue active = obj->value("active");
    // This id is sure to be in the list, because the loop above has put back any missing template.
    // Moving the choice ahead of that loop would break this and would miss an active template that
    // was not stored.
    lib.activeID = MissionSpec::fallback().id;
    if (active.isString())
        for (const MissionSpec &m : lib.missions)
            if (m.id == active.toString()) {
                lib.activeID = m.id;
                break;
            }
    return lib;
}

QByteArray encodeLibrary(const QList<MissionSpec> &missions, const QString &activeID)
{
    QJsonArray list;
    for (const MissionSpec &m : missions)
        list.append(m.toJson());
    return pretty(QJsonObject{{"missions", list}, {"active", activeID}});
}

std::optional<Models> decodeModels(const QByteArray &bytes)
{
    const std::optional<QJsonObject> obj = objectOf(bytes);
    if (!obj)
        return std::nullopt;
    // Fields stay unset when absent or of the wrong type, so the caller can tell "not stored" from
    // a stored empty string or false.
    Models models;
    if (obj->value("watcher").isString())
        models.watcher = obj->value("watcher").toString();
    if (obj->value("adjudicator").isString())
        models.adjudicator = obj->value("adjudicator").toString();
    if (obj->value("useAdjudicator").isBool())
        models.useAdjudicator = obj->value("useAdjudicator").toBool();
    return models;
}

QByteArray encodeModels(const QString &watcher, const QString &adjudicator, bool useAdjudicator)
{
    return pretty(QJsonObject{{"watcher", watcher}, {"adjudicator", adjudicator}, {"useAdjudicator", useAdjudicator}});
}

std::optional<State> decodeState(const QByteArray &bytes)
{
    const std::optional<QJsonObject> obj = objectOf(bytes);
    if (!obj)
        return std::nullopt;
    State state;
    if (obj->value("day").isString())
        state.day = obj->value("day").toString();
    if (obj->value("mission").isString())
        state.mission = obj->value("mission").toString();
    // A hand-edited tally or clock must not show nonsense or overflow later
    // arithmetic: only a whole count of at least 0 and a clock within one day.
    const QJsonValue count = obj->value("count");
    if (count.isDouble()) {
        const double n = count.toDouble();
        // JSON numbers arrive as doubles. The bound lies below 2^53, where whole numbers are still
        // exact, and well inside qint64, so the cast is well defined. A count of 4.5 or -1 leaves
        // 0, and the other fields are still used.
        if (n >= 0 && n <= 9.0e15 && n == std::floor(n))
            state.count = qint64(n);
    }
    const QJsonValue duration = obj->value("duration");
    if (duration.isDouble()) {
        const double s = duration.toDouble();
        // Exactly 86400 seconds is accepted; 90000 is not clipped to the day but dropped, leaving
        // 0.
        if (std::isfinite(s) && s >= 0 && s <= 86'400)
            state.duration = s;
    }
    return state;
}

QByteArray encodeState(const QString &day, qint64 count, double duration, const QString &mission)
{
    return pretty(QJsonObject{{"day", day}, {"count", count}, {"duration", duration}, {"mission", mission}});
}

} // namespace MissionFiles

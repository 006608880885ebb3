#include "intel/SpendFile.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
// A hand-edited negative or overflowing amount would let the cap be passed
// or never reached; such a value counts as absent, like a wrong type.
std::optional<double> amount(const QJsonValue &v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0)
        return std::nullopt;
    return v.toDouble();
}
} // namespace

std::optional<SpendFile> SpendFile::decode(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    SpendFile file;
    if (obj.value("day").isString())
        file.day = obj.value("day").toString();
    file.today = amount(obj.value("today"));
    file.cap = amount(obj.value("cap"));
    return file;
}

QByteArray SpendFile::encode(const QString &day, double today, double cap)
{
    return QJsonDocument(QJsonObject{{"day", day}, {"today", today}, {"cap", cap}}).toJson(QJsonDocument::Compact);
}

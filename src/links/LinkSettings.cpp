#include "links/LinkSettings.h"
#include "platform/SmallFile.h"
#include <QJsonDocument>
#include <QJsonObject>

std::optional<std::pair<QUrl, QString>> readLinkSettings(const QString &path)
{
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    const QUrl url(obj.value("url").toString(), QUrl::StrictMode);
    const QString token = obj.value("token").toString();
    if (!obj.contains("url") || !url.isValid() || url.isEmpty() || token.isEmpty())
        return std::nullopt;
    return std::make_pair(url, token);
}

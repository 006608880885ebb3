#pragma once
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

// The address and token of a link's JSON file ({"url": …, "token": …}, every
// value a string), or nothing when the file is missing or unusable.
std::optional<std::pair<QUrl, QString>> readLinkSettings(const QString &path);

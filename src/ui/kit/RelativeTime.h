#pragma once
#include <QDateTime>
#include <QString>

// The age of a moment in words: "just now" for anything less than two
// seconds old (or in the future), otherwise a named phrase with full unit
// names ("3 minutes ago", "yesterday", "last week").
namespace RelativeTime {

QString text(const QDateTime &date, const QDateTime &now);

// How often an on-screen age is refreshed.
inline constexpr int refreshMs = 15000;

} // namespace RelativeTime

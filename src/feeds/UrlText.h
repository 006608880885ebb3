#pragma once
#include <QString>
#include <QUrl>
#include <optional>

// An address fit for the log: the same text without its user name and
// password, which must never reach the system log or the daily disk log.
QString redactedURL(const QUrl &url);

// Works on the text as typed and never on a parse of it, so a password
// holding '/', '?' or '#' is cut out too: once an '@' follows "://",
// everything from there to the last '@' goes.
QString redactedURL(const QString &text);

// Why a typed network feed address cannot be watched, or nothing when it
// can: only http and https, and it must name a host. The one rule for every
// road that adds a network feed.
std::optional<QString> feedUrlProblem(const QString &text);

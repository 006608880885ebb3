#pragma once
#include <QString>
#include <QUrl>

// An address fit for the log: the same text without its user name and
// password, which must never reach the system log or the daily disk log.
QString redactedURL(const QUrl &url);

// Works on the text as typed, so an address that does not parse is
// redacted too and everything else stays as the user wrote it.
QString redactedURL(const QString &text);

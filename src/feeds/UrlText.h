#pragma once
#include <QString>
#include <QUrl>

// A URL as it may appear in any log or narration line: user name and password
// are removed, everything else stays readable.
QString redactedURL(const QUrl &url);

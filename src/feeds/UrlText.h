#pragma once
#include <QString>
#include <QUrl>

// An address fit for the log: the same text without its user name and
// password, which must never reach the system log or the daily disk log.
inline QString redactedURL(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo).toString();
}

// Works on the text as typed, so an address that does not parse is
// redacted too and everything else stays as the user wrote it.
inline QString redactedURL(const QString &text)
{
    const qsizetype marker = text.indexOf(QLatin1String("://"));
    const qsizetype start = marker < 0 ? 0 : marker + 3;
    qsizetype end = start;
    while (end < text.size() && !QStringView(u"/?#").contains(text[end]))
        ++end;
    const qsizetype at = QStringView(text).mid(start, end - start).lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return text;
    return text.left(start) + text.mid(start + at + 1);
}

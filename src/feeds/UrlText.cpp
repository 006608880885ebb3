#include "feeds/UrlText.h"

QString redactedURL(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo).toDisplayString();
}

QString redactedURL(const QString &text)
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

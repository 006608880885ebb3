#include "feeds/UrlText.h"

QString redactedURL(const QUrl &url)
{
    return redactedURL(url.adjusted(QUrl::RemoveUserInfo).toDisplayString());
}

QString redactedURL(const QString &text)
{
    const qsizetype marker = text.indexOf(QLatin1String("://"));
    const qsizetype start = marker < 0 ? 0 : marker + 3;
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at < start)
        return text;
    return text.left(start) + text.mid(at + 1);
}

std::optional<QString> feedUrlProblem(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("no address given");
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("not a valid address");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("only http:// and https:// addresses are watched");
    if (url.host().isEmpty())
        return QStringLiteral("the address names no host");
    return std::nullopt;
}

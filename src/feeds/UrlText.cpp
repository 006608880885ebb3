/*
 * Strips credentials from addresses bound for the log and explains why a typed feed address is
 * refused. The QUrl overload lets the parser drop the user info, then passes the text through the
 * other overload.
 */
#include "feeds/UrlText.h"
#include <algorithm>

QString redactedURL(const QUrl &url)
{
    return redactedURL(url.adjusted(QUrl::RemoveUserInfo).toDisplayString());
}

QString redactedURL(const QString &text)
{
    const qsizetype marker = text.indexOf(QLatin1String("://"));
    const qsizetype start = marker < 0 ? 0 : marker + 3;
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    // Without "://" the search starts at 0: u:p@cam gives an at of 3 and leaves cam.
    if (at < start)
        return text;
    return text.left(start) + text.mid(at + 1);
}

std::optional<QString> feedUrlProblem(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("no address given");
    // Strict parsing refuses a malformed address that Qt's tolerant mode would repair, such as one
    // with a space inside.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("not a valid address");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("only http:// and https:// addresses are watched");
    // "cam." or "-" parse as hosts but name nothing that could answer.
    const QString host = url.host();
    if (host.isEmpty() || host.endsWith(QLatin1Char('.'))
        || std::none_of(host.begin(), host.end(), [](QChar c) { return c.isLetterOrNumber() || c.isMark(); }))
        return QStringLiteral("the address names no host");
    return std::nullopt;
}

#include "links/PhoneStream.h"
#include <QHostAddress>
#include <QRegularExpression>

namespace PhoneStream {

QString shownName(const QString &serviceName)
{
    QString s = serviceName;
    s.remove(QStringLiteral("Prism-"));
    s.replace('-', ' ');
    return s.toUpper();
}

QString label(const QString &serviceName) { return QStringLiteral("PRISM ") + shownName(serviceName); }

std::optional<QString> url(const QString &address, qint64 port)
{
    if (port < 1 || port > 65535 || address.contains('%'))
        return std::nullopt;
    static const QRegularExpression dotted(QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}$"));
    const QHostAddress host(address);
    if (host.isNull())
        return std::nullopt;
    QString text;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        if (!dotted.match(address).hasMatch() || host.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16))
            return std::nullopt;
        text = address;
    } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        if (host.isInSubnet(QHostAddress(QStringLiteral("fe80::")), 10))
            return std::nullopt;
        text = '[' + host.toString() + ']';
    } else {
        return std::nullopt;
    }
    return QStringLiteral("http://%1:%2/video").arg(text, QString::number(port));
}

QString cleanMdnsAddress(const QString &address)
{
    QString s = address;
    if (const qsizetype zone = s.indexOf('%'); zone >= 0)
        s.truncate(zone);
    s.remove('[');
    s.remove(']');
    return s;
}

} // namespace PhoneStream

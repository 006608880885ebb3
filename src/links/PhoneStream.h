#pragma once
#include <QString>
#include <optional>

// How a companion-app phone's stream is named and addressed, whichever road
// (mDNS or rendezvous) it arrives by.
namespace PhoneStream {

// "Prism-Hall-Phone" → "PRISM HALL PHONE".
QString label(const QString &serviceName);
// The name as the log shows it: the label without "PRISM ".
QString shownName(const QString &serviceName);

// "http://<address>:<port>/video" for an IPv4 literal or an IPv6 literal (put
// in brackets), or nothing for anything else: a host name, a link-local
// address (169.254/16, fe80::/10), a zone, a port outside 1–65535.
std::optional<QString> url(const QString &address, qint64 port);

// An address as mDNS reports it: the zone after "%" cut, brackets dropped.
QString cleanMdnsAddress(const QString &address);

} // namespace PhoneStream

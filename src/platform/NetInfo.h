#pragma once
#include <QString>
#include <optional>

// This computer's IPv4 address on the network it reaches the outside through.
struct LocalIpv4
{
    QString interface;
    QString address;       // dotted quad
    int prefixLength = 0;  // from the interface's netmask
};

namespace NetInfo {
// The interface of the best default route in the text of /proc/net/route
// (up, destination and mask 0, lowest metric); empty when there is none.
QString defaultRouteInterface(const QString &routeTable);

// The IPv4 address of a named interface; nothing when it has none.
std::optional<LocalIpv4> ipv4Of(const QString &interface);

// The default route's interface address, else the first non-loopback
// interface that has one. routeTable is the text of /proc/net/route; when
// empty it is read from the system.
std::optional<LocalIpv4> localIpv4(const QString &routeTable = {});

// The first three octets of a dotted quad ("192.168.1"); nothing unless the
// address has exactly four non-empty pieces.
std::optional<QString> subnetPrefix(const QString &address);
} // namespace NetInfo

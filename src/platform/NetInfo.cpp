/*
 * Finds this computer's IPv4 address by joining two sources: the kernel's route table names the
 * interface, and the system's interface list gives its address and netmask. Route parsing works on
 * text alone, so it can run on any table handed in. When the route leads to no address, a plain
 * walk over the interfaces takes its place.
 */
#include "platform/NetInfo.h"
#include <QFile>
#include <QStringList>
#include <arpa/inet.h>
#include <bit>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {
constexpr unsigned RouteUp = 0x1;

// The caller must have checked that ifa_addr is set and is AF_INET, because the cast relies on it.
std::optional<LocalIpv4> fromIfaddr(const ifaddrs *ifa)
{
    char text[INET_ADDRSTRLEN] = {};
    const auto *addr = reinterpret_cast<const sockaddr_in *>(ifa->ifa_addr);
    if (!::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text))
        return std::nullopt;
    LocalIpv4 out;
    out.interface = QString::fromLocal8Bit(ifa->ifa_name);
    out.address = QString::fromLatin1(text);
    if (ifa->ifa_netmask)
        out.prefixLength = std::popcount(
            ntohl(reinterpret_cast<const sockaddr_in *>(ifa->ifa_netmask)->sin_addr.s_addr));
    return out;
}

// Walks the interfaces with an IPv4 address; stops at the first pick() accepts.
template<typename Pick>
std::optional<LocalIpv4> findIpv4(Pick pick)
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<LocalIpv4> found;
    for (const ifaddrs *ifa = list; ifa && !found; ifa = ifa->ifa_next) {
        // An interface can be listed without an address, so the null test has to come before the
        // family is read.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !pick(ifa))
            continue;
        // If the conversion fails, found stays empty and the walk goes on.
        found = fromIfaddr(ifa);
    }
    ::freeifaddrs(list);
    return found;
}
} // namespace

QString NetInfo::defaultRouteInterface(const QString &routeTable)
{
    QString best;
    qulonglong bestMetric = 0;
    const QStringList lines = routeTable.split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList cols = line.simplified().split(' ');
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (cols.size() < 8 || cols[0] == QLatin1String("Iface"))
            continue;
        bool okDest = false, okFlags = false, okMetric = false, okMask = false;
        // Destination, flags and mask are hexadecimal in this table, while the metric is decimal.
        const uint dest = cols[1].toUInt(&okDest, 16);
        const uint flags = cols[3].toUInt(&okFlags, 16);
        const qulonglong metric = cols[6].toULongLong(&okMetric, 10);
        const uint mask = cols[7].toUInt(&okMask, 16);
        if (!okDest || !okFlags || !okMetric || !okMask)
            continue;
        if (dest != 0 || mask != 0 || !(flags & RouteUp))
            continue;
        // With metrics 600 and then 100 the second route wins; on a tie the earlier line stays, as
        // the comparison is strict.
        if (best.isEmpty() || metric < bestMetric) {
            best = cols[0];
            bestMetric = metric;
        }
    }
    return best;
}

std::optional<LocalIpv4> NetInfo::ipv4Of(const QString &interface)
{
    if (interface.isEmpty())
        return std::nullopt;
    const QByteArray name = interface.toLocal8Bit();
    return findIpv4([&](const ifaddrs *ifa) { return name == ifa->ifa_name; });
}

std::optional<LocalIpv4> NetInfo::localIpv4(const QString &routeTable)
{
    QString table = routeTable;
    if (table.isEmpty()) {
        QFile file(QStringLiteral("/proc/net/route"));
        if (file.open(QIODevice::ReadOnly))
            table = QString::fromLatin1(file.readAll());
    }
    // An unreadable table or one without a default route yields an empty name, which ipv4Of()
    // answers with nothing, so control falls through to the walk below.
    if (auto viaRoute = ipv4Of(defaultRouteInterface(table)))
        return viaRoute;
    return findIpv4([](const ifaddrs *ifa) { return !(ifa->ifa_flags & IFF_LOOPBACK) && (ifa->ifa_flags & IFF_UP); });
}

std::optional<QString> NetInfo::subnetPrefix(const QString &address)
{
    const QStringList pieces = address.split('.', Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return std::nullopt;
    return pieces.mid(0, 3).join('.');
}

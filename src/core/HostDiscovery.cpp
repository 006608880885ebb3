#include "core/HostDiscovery.h"
#include "platform/MdnsBrowser.h"
#include <QPointer>
#include <algorithm>

const QString HostDiscovery::startLine = QStringLiteral("LOOKING FOR CAMERAS — PHONES + LAN :8080…");
const QString HostDiscovery::adbServiceType = QStringLiteral("_adb-tls-connect._tcp");

namespace {
QString endpoint(const QString &host, int port, const char *path)
{
    return QStringLiteral("http://%1:%2%3").arg(host, QString::number(port), QLatin1String(path));
}
} // namespace

HostDiscovery::HostDiscovery(MdnsBrowser *browser, QObject *parent)
    : QObject(parent), browser(browser)
{
}

bool HostDiscovery::start()
{
    if (running)
        return false;
    running = true;
    run();
    return true;
}

QCoro::Task<> HostDiscovery::run()
{
    QPointer<HostDiscovery> self = this;
    const int port = sweep.cameraPort();
    QMap<QString, DiscoveredHost> found;
    QList<QPair<QString, LogEntry::Level>> notes;

    if (browser) {
        auto browsing = browser->browse(adbServiceType, MdnsTimeoutMs);
        const MdnsBrowse seen = co_await browsing;
        if (!self)
            co_return;
        if (!seen.available)
            notes.append({QStringLiteral("ADB MDNS UNAVAILABLE — ") + seen.problem, LogEntry::Level::warn});
        for (const MdnsService &service : seen.services) {
            const QString host = service.address;
            if (host.isEmpty())
                continue;
            const QString shot = endpoint(host, port, "/shot");
            auto probing = sweep.probe(shot);
            const bool reachable = co_await probing;
            if (!self)
                co_return;
            const QString url = endpoint(host, port, "/video");
            found.insert(url, DiscoveredHost{QStringLiteral("ANDROID · WIRELESS DEBUG (%1)").arg(host), url,
                                             QStringLiteral("ADB MDNS"), reachable});
        }
    }

    const std::optional<QString> prefix = subnetPrefix ? subnetPrefix() : HostSweep::localPrefix();
    QStringList answered;
    if (prefix) {
        emit sweeping(true);
        auto sweepingSubnet = sweep.sweep(*prefix);
        answered = co_await sweepingSubnet;
        if (!self)
            co_return;
        emit sweeping(false);
    }
    mergeSweep(found, answered, port);

    DiscoveryOutcome outcome = conclude(found, wallUrls ? wallUrls() : QStringList{});
    outcome.notes = notes;
    running = false;
    emit finished(outcome);
}

void HostDiscovery::mergeSweep(QMap<QString, DiscoveredHost> &found, const QStringList &addresses, int port)
{
    for (const QString &address : addresses) {
        const QString url = endpoint(address, port, "/video");
        auto it = found.find(url);
        if (it == found.end())
            found.insert(url, DiscoveredHost{QStringLiteral("WIFI CAM (%1)").arg(address), url,
                                             QStringLiteral("LAN :8080"), true});
        else
            it->reachable = true;
    }
}

void HostDiscovery::order(QList<DiscoveredHost> &hosts)
{
    std::stable_sort(hosts.begin(), hosts.end(), [](const DiscoveredHost &a, const DiscoveredHost &b) {
        if (a.reachable != b.reachable)
            return a.reachable;
        return a.url < b.url;
    });
}

DiscoveryOutcome HostDiscovery::conclude(const QMap<QString, DiscoveredHost> &found, const QStringList &wallUrls)
{
    DiscoveryOutcome out;
    QList<DiscoveredHost> all = found.values();
    order(all);
    for (const DiscoveredHost &host : all) {
        if (wallUrls.contains(host.url))
            ++out.alreadyLinked;
        else
            out.hosts.append(host);
    }
    const qsizetype n = out.hosts.size();
    if (n > 0) {
        out.status = QStringLiteral("%1 HOST%2 FOUND — CONNECT BELOW").arg(n).arg(n == 1 ? "" : "S");
        out.level = LogEntry::Level::ok;
    } else if (out.alreadyLinked > 0) {
        out.status = QStringLiteral("NO NEW HOSTS — %1 FOUND BUT ALREADY LINKED").arg(out.alreadyLinked);
        out.level = LogEntry::Level::ok;
    } else {
        out.status = QStringLiteral(
            "NO HOSTS FOUND — CHECK THE PHONE'S WIRELESS DEBUGGING / PRISM, AND THIS COMPUTER'S LOCAL NETWORK ACCESS");
        out.level = LogEntry::Level::warn;
    }
    return out;
}

#pragma once
#include "core/HostSweep.h"
#include "feeds/LogEntry.h"
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class MdnsBrowser;

// A camera candidate found on the local network; identified by url.
struct DiscoveredHost
{
    QString label;
    QString url;
    QString via;
    bool reachable = false;

    bool operator==(const DiscoveredHost &) const = default;
};

// What one finished discovery offers: the pick list and the lines the
// controller publishes and logs.
struct DiscoveryOutcome
{
    QList<DiscoveredHost> hosts;   // ordered, without the streams already on the wall
    int alreadyLinked = 0;
    QString status;                // the status line shown under the pick list
    LogEntry::Level level = LogEntry::Level::warn;
    // Lines to log before the result, e.g. an mDNS responder that is absent.
    QList<QPair<QString, LogEntry::Level>> notes;

    QString logLine() const { return QStringLiteral("DISCOVERY — ") + status; }
};

// Looks for camera candidates: wireless-debugging phones announced over mDNS
// and addresses of the local subnet whose camera endpoint answers. One job at
// a time; it never adds a feed itself.
class HostDiscovery final : public QObject
{
    Q_OBJECT
public:
    static const QString startLine;
    static const QString adbServiceType;
    static constexpr int MdnsTimeoutMs = 8000;

    // browser may be null: the phone step is then skipped without a word.
    explicit HostDiscovery(MdnsBrowser *browser, QObject *parent = nullptr);

    // The network URLs of the feeds on the wall; read when a job ends.
    void setWallUrls(std::function<QStringList()> fn) { wallUrls = std::move(fn); }
    // Where the LAN step sweeps; by default this computer's own /24.
    void setSubnetPrefix(std::function<std::optional<QString>()> fn) { subnetPrefix = std::move(fn); }
    HostSweep &sweeper() { return sweep; }

    bool busy() const { return running; }
    // Starts a job unless one is running (then returns false and does
    // nothing). The job ends with finished() on this object's thread.
    bool start();

    // Folds the sweep's answering addresses into what the phone step found.
    static void mergeSweep(QMap<QString, DiscoveredHost> &found, const QStringList &addresses, int port);
    // Reachable first, then by URL as plain text; stable.
    static void order(QList<DiscoveredHost> &hosts);
    // Drops what is on the wall and words the result.
    static DiscoveryOutcome conclude(const QMap<QString, DiscoveredHost> &found, const QStringList &wallUrls);

signals:
    void finished(const DiscoveryOutcome &outcome);
    // The subnet sweep of a job begins (true) or ends (false).
    void sweeping(bool on);

private:
    QCoro::Task<> run();

    MdnsBrowser *browser;
    HostSweep sweep;
    std::function<QStringList()> wallUrls;
    std::function<std::optional<QString>()> subnetPrefix;
    bool running = false;
};

Q_DECLARE_METATYPE(DiscoveryOutcome)

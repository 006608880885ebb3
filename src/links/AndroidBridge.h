#pragma once
#include "feeds/LogEntry.h"
#include "links/PhoneSuppression.h"
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <optional>

class DeviceManager;
struct Platform;

// Turns Android phones into wall cameras through the adb tool.
class AndroidBridge final : public QObject
{
    Q_OBJECT
public:
    // Where the bridge looks for its tools and the companion app; tests point
    // these at fakes.
    struct Settings
    {
        QStringList adbCandidates = defaultAdbCandidates();
        QStringList pingCandidates{QStringLiteral("/usr/bin/ping"), QStringLiteral("/bin/ping")};
        QString apkPath = defaultApkPath();
        int companionPort = 8080;
        int firstTunnelPort = 18080;
    };

    explicit AndroidBridge(const Platform &platform, QObject *parent = nullptr);
    ~AndroidBridge() override;

    QPointer<DeviceManager> manager;

    void boot();
    QCoro::Task<> scan();
    void suppress(const QString &streamURL);
    void forgetAll();

    void configure(const Settings &s);
    const Settings &settings() const { return config; }
    std::optional<QString> adbPath() const { return adb; }
    bool isScanning() const { return scanning; }
    bool isSuppressed(const QString &streamURL) const { return suppression.contains(streamURL); }
    // The one list of disabled phone streams, for every phone road.
    PhoneSuppression &suppressed() { return suppression; }
    QMap<QString, QString> linkedStreams() const { return autoFeeds; }

    static constexpr int bundledPrismVersionCode = 2;
    static inline const QString bundledPrismVersion = QStringLiteral("1.1");
    static inline const QString prismPackage = QStringLiteral("com.brant.prism");
    static inline const QString prismActivity = QStringLiteral("com.brant.prism/.MainActivity");
    static inline const QString knownPhonesKey = QStringLiteral("knownPrismPhones");

    // Runs a program (never through a shell) in a process group of its own and
    // returns its standard output; empty when it cannot start or its output is
    // not UTF-8. A program still running after timeout seconds is asked to
    // stop, and its whole group is killed 2 s later.
    static QCoro::Task<QString> exec(const QString &program, const QStringList &arguments, double timeout = 10);
    // Ends every program exec still runs (used when the console quits).
    static void endChildren();
    static std::optional<QString> findAdb(const QStringList &candidates = defaultAdbCandidates());
    static QStringList defaultAdbCandidates();
    static QString defaultApkPath();
    // The first executable file among the candidates.
    static std::optional<QString> firstExecutable(const QStringList &candidates);
    // The first blank- or tab-separated word of the form a.b.c.d:port.
    static std::optional<QString> firstHostPort(const QString &line);
    static std::optional<int> parseVersionCode(const QString &text);
    // The usable serials of an `adb devices` listing; nothing when the listing
    // is not one (no header: adb failed or timed out).
    static std::optional<QSet<QString>> parseDevices(const QString &text);
    // An IPv4 literal fit for URLs and argument lists; nothing otherwise.
    static std::optional<QString> ipv4Literal(const QString &text);
    // HTTP status of a GET of url; nothing on any failure, or when owner
    // (the bridge that asks) is gone once the proxy is known.
    static QCoro::Task<std::optional<int>> status(const QString &url, const QObject *owner = nullptr);
    static QCoro::Task<bool> probe(const QString &url);
    QMap<QString, QString> knownPhones() const;

private:
    QCoro::Task<> runScan(const QString &adbRef);
    QCoro::Task<> discoverAndConnect(const QString &adbRef);
    QCoro::Task<> diagnoseDarkPhones(const QSet<QString> &serialsRef);
    QCoro::Task<bool> attach(const QString &serialRef, const QString &adbRef);
    QCoro::Task<bool> waitForShot(const QString &urlRef, int attempts);
    void nag(const QString &text);
    void say(const QString &text, LogEntry::Level level, bool notify = false);
    QString lanStream(const QString &ip) const;
    QString lanProbe(const QString &ip) const;
    int tunnelPort(const QString &ip);

    const Platform &platform;
    Settings config;
    std::optional<QString> adb;
    QSet<QString> knownSerials;
    QMap<QString, QString> autoFeeds;
    QMap<QString, QString> serialIP;
    int nextTunnelPort = 18080;
    QMap<QString, int> tunnelPortForIP;
    PhoneSuppression suppression;
    // Streams addNetworkFeed refused, so they are not offered again every pass.
    QSet<QString> refusedStreams;
    bool scanning = false;
    QSet<QString> connectedHosts;
    qint64 lastNagMs = 0; // steady
    qint64 lastDarkHintMs = 0; // steady
};

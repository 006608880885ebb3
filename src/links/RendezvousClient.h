#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <optional>

class DeviceManager;
class QNetworkAccessManager;
struct Platform;

// Learns of paired companion cameras through the rendezvous service.
class RendezvousClient final : public QObject
{
    Q_OBJECT
public:
    explicit RendezvousClient(const Platform &platform, QObject *parent = nullptr);
    ~RendezvousClient() override;

    QPointer<DeviceManager> manager;

    void start();
    bool isStarted() const { return started; }
    // The code the operator types into the companion app; drawn once and kept.
    QString pairCode() const;
    // Peers the controller refused are not offered again until the hidden
    // cameras are restored.
    void forgetRefused() { refused.clear(); }

    // The Wi-Fi network this computer is on, or nothing. Asks NetworkManager
    // over the system bus on first use and may block: call it off the UI
    // thread. The answer, name or none, is kept for the process.
    static std::optional<QString> currentSSID();
    static void invalidateSSIDCache();

    // A companion camera the service lists: its address as sent (checked
    // before use), its port and the name it goes by ("PHONE" when unnamed).
    struct Peer
    {
        QString ip;
        qint64 port = 0;
        QString name;
    };
    // The peers of the service's answer; entries without a string address and
    // a whole port are left out.
    static QList<Peer> readPeers(const QByteArray &body);

    static const QString pairCodeKey;
    static const QString baseURLKey;
    static const QString alphabet;
    static constexpr double pollPeriod = 20;

private:
    QUrl peersURL() const;
    QCoro::Task<> runPoller();
    QCoro::Task<> poll();
    void link(const QString &ip, qint64 port, const QString &name);

    const Platform &platform;
    bool started = false;
    QSet<QString> refused;
    QNetworkAccessManager *http = nullptr;
};

#pragma once
#include "platform/MdnsBrowser.h"
#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>

class DeviceManager;
struct Platform;

// Finds companion-app cameras announced over mDNS.
class PrismDiscovery final : public QObject
{
    Q_OBJECT
public:
    explicit PrismDiscovery(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    void start();
    bool isRunning() const { return running; }

    // One look at what is announced: every service name gets at most one
    // stream (IPv4 preferred over IPv6, link-local never), and only a name
    // whose stream is new is offered to the controller.
    void take(const QList<MdnsService> &services);
    // Offers every stream already resolved again, as after the hidden
    // cameras are restored: no phone waits for its next announcement.
    void reoffer();
    // Service name → stream, as last resolved.
    const QMap<QString, QString> &resolved() const { return streams; }

    static const QString serviceType;
    static constexpr double browsePeriod = 10;
    static constexpr int browseTimeoutMs = 3000;

private:
    QCoro::Task<> runBrowser();
    void link(const QString &url, const QString &name);

    const Platform &platform;
    bool running = false;
    bool reported = false;
    QMap<QString, QString> streams;
};

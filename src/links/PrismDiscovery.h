#pragma once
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

private:
    const Platform &platform;
    bool running = false;
};

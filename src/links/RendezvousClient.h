#pragma once
#include <QObject>
#include <QPointer>

class DeviceManager;
struct Platform;

// Learns of paired companion cameras through the rendezvous service.
class RendezvousClient final : public QObject
{
    Q_OBJECT
public:
    explicit RendezvousClient(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    void start();

private:
    const Platform &platform;
};

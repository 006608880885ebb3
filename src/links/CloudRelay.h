#pragma once
#include <QObject>
#include <QPointer>

class DeviceManager;
struct Platform;

// Pushes live frames to the operator's remote-viewing relay.
class CloudRelay final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    explicit CloudRelay(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    void boot();
    bool enabled() const { return on; }

signals:
    void enabledChanged();

private:
    const Platform &platform;
    bool on = false;
};

#pragma once
#include <QObject>
#include <QPointer>

class DeviceManager;
struct Platform;

// Answers the operator's questions about the day.
class ChatEngine final : public QObject
{
    Q_OBJECT
public:
    explicit ChatEngine(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

private:
    const Platform &platform;
};

#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// Whether this user may use the cameras and microphones. Linux has no
// per-application prompt: access is the permission to open the devices.
class MediaAccess
{
public:
    virtual ~MediaAccess() = default;
    virtual QCoro::Task<bool> requestCamera() = 0;
    virtual QCoro::Task<bool> requestMicrophone() = 0;
};

class DeviceNodeAccess final : public MediaAccess
{
public:
    // The folders and runtime dir are injectable for tests.
    explicit DeviceNodeAccess(QString devDir = QStringLiteral("/dev"), QString runtimeDir = {});
    QCoro::Task<bool> requestCamera() override;
    QCoro::Task<bool> requestMicrophone() override;

    // True when there is nothing to refuse (no nodes) or one node opens.
    static bool anyOpenable(const QStringList &nodes);

private:
    QString dev;
    QString runtime;
};

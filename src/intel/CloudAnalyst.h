#pragma once
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <optional>

class DeviceManager;
struct Platform;

// The AI analyst: reads the primary camera in the cloud or on the device.
class CloudAnalyst final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool useLocal READ useLocal WRITE setUseLocal NOTIFY useLocalChanged)
    Q_PROPERTY(int threat READ threat NOTIFY threatChanged)

public:
    explicit CloudAnalyst(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    void boot(bool quiet = false);
    void setMode(bool local);
    // The active mission changed or was edited: earlier reads no longer apply.
    void missionChanged();
    QCoro::Task<> analyze(QImage frame, QString source, QString context, QString trigger, bool hindi,
                          bool explicitRequest);

    bool enabled() const { return on; }
    bool busy() const { return working; }
    bool useLocal() const { return local; }
    void setUseLocal(bool value);
    std::optional<QString> report() const { return lastReport; }
    int threat() const { return lastThreat; }

    // Stand-in while no backend exists: a caller may mark the analyst usable
    // or busy, and every request handed over is kept, oldest first.
    struct Request
    {
        QSize frameSize;
        QString source;
        QString context;
        QString trigger;
        bool hindi = false;
        bool explicitRequest = false;
    };
    void setStandIn(bool enabled, bool busy);
    const QList<Request> &handedRequests() const { return requests; }

signals:
    void enabledChanged();
    void busyChanged();
    void useLocalChanged();
    void reportChanged();
    void threatChanged();

private:
    void setEnabled(bool value);

    const Platform &platform;
    bool on = false;
    bool working = false;
    bool local = false;
    std::optional<QString> lastReport;
    int lastThreat = 0;
    QList<Request> requests;
};

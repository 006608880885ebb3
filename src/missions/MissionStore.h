#pragma once
#include "missions/MissionSpec.h"
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>

class DeviceManager;
class SpendMeter;
struct Platform;

// The operator's missions, the active one and its daily tally.
class MissionStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit MissionStore(const Platform &platform, QObject *parent = nullptr);
    ~MissionStore() override;

    QPointer<DeviceManager> manager;

    void autoConfigurePending();
    MissionSpec active() const;
    QString directive() const;
    void record(bool matched, const QString &subject, int countDelta, int priority, const QString &source,
                std::optional<QUuid> snapshotID);

    bool countsThings() const { return active().countsThings(); }
    int count() const { return tally; }
    QString countLabel() const { return active().countLabel.value_or(QString()); }
    bool tracksAnimals() const;
    SpendMeter *spend() const { return meter.get(); }

    // Stand-in while only the general mission exists: a caller may set the
    // active mission and today's count; every record is kept, oldest first.
    struct Recorded
    {
        bool matched = false;
        QString subject;
        int countDelta = 0;
        int priority = 0;
        QString source;
        std::optional<QUuid> snapshotID;
    };
    void setStandIn(const MissionSpec &spec, int count);
    const QList<Recorded> &recorded() const { return records; }

signals:
    void countChanged();

private:
    const Platform &platform;
    int tally = 0;
    std::optional<MissionSpec> standIn;
    QList<Recorded> records;
    std::unique_ptr<SpendMeter> meter;
};

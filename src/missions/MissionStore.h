#pragma once
#include "intel/ChatCompletions.h"
#include "missions/MissionEvent.h"
#include "missions/MissionSpec.h"
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

class DeviceManager;
class SpendMeter;
struct Platform;

// The operator's missions, the active one with today's tally, clock and
// recent matches, the choice of cloud models and the spend meter. Kept in
// missions.json, models.json and mission-state.json.
class MissionStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString activeID READ activeID NOTIFY activeIDChanged)
    Q_PROPERTY(qint64 count READ count NOTIFY countChanged)
    Q_PROPERTY(qint64 sessionCount READ sessionCount NOTIFY sessionCountChanged)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY durationSecondsChanged)
    Q_PROPERTY(QString watcherModel READ watcherModel WRITE setWatcherModel NOTIFY watcherModelChanged)
    Q_PROPERTY(QString adjudicatorModel READ adjudicatorModel WRITE setAdjudicatorModel NOTIFY adjudicatorModelChanged)
    Q_PROPERTY(bool useAdjudicator READ useAdjudicator WRITE setUseAdjudicator NOTIFY useAdjudicatorChanged)

public:
    explicit MissionStore(const Platform &platform, QObject *parent = nullptr);
    ~MissionStore() override;

    QPointer<DeviceManager> manager;

    const QList<MissionSpec> &missions() const { return library; }
    QString activeID() const { return activeId; }
    const QList<MissionEvent> &events() const { return recent; }
    qint64 count() const { return tally; }
    qint64 sessionCount() const { return sessionTally; }
    double durationSeconds() const { return clockSeconds; }
    std::optional<QDateTime> runningSince() const { return running; }
    std::optional<QDateTime> lastMatch() const { return lastMatchAt; }
    QString tallyDay() const { return day; }
    SpendMeter *spend() const { return meter.get(); }

    QString watcherModel() const { return watcher; }
    QString adjudicatorModel() const { return adjudicator; }
    bool useAdjudicator() const { return escalate; }
    // Each stores the value and rewrites models.json, also when unchanged.
    void setWatcherModel(const QString &id);
    void setAdjudicatorModel(const QString &id);
    void setUseAdjudicator(bool value);

    // The mission with activeID, else General Watch.
    MissionSpec active() const;
    // The active directive trimmed; General Watch's when that is empty.
    QString directive() const;
    QString countLabel() const { return active().countLabel.value_or(QString()); }
    bool countsThings() const { return active().countsThings(); }
    bool tracksDuration() const { return active().tracksDuration(); }
    bool showsReadout() const { return active().showsReadout(); }
    bool tracksAnimals() const;
    QStringList alertKeywords() const;

    void activate(const QString &id);
    void upsert(const MissionSpec &mission);
    // Built-in missions are never deleted.
    void deleteMission(const QString &id);
    std::optional<MissionSpec> duplicate(const QString &id);
    // Derives the mission's title, icon, readout, label and rule in the
    // background; the result is applied only to the mission as it then is.
    void autoConfigure(const MissionSpec &mission, bool activate);
    void autoConfigurePending();

    // One analyst verdict on the active mission.
    void record(bool matched, const QString &subject, int countDelta, int priority, const QString &source,
                std::optional<QUuid> snapshotID);
    void resetTally();
    double liveDuration() const;
    static QString formatDuration(double seconds);
    // Starts a new day's tally at midnight; the monitoring loop calls it
    // every pass so the published count never shows yesterday's.
    void rollDayIfNeeded();

    static constexpr int maxEvents = 40;

signals:
    void missionsChanged();
    void activeIDChanged();
    void eventsChanged();
    void countChanged();
    void sessionCountChanged();
    void durationSecondsChanged();
    void runningSinceChanged();
    void lastMatchChanged();
    void watcherModelChanged();
    void adjudicatorModelChanged();
    void useAdjudicatorChanged();
    // The active mission changed or was edited; the analyst forgets its reads.
    void missionChanged();

private:
    QString today() const;
    QString configPath(const char *name) const;
    void setMissions(const QList<MissionSpec> &list);
    void setActiveID(const QString &id);
    void setCount(qint64 value);
    void setSessionCount(qint64 value);
    void setDurationSeconds(double value);
    void setRunningSince(std::optional<QDateTime> value);
    void setLastMatch(std::optional<QDateTime> value);
    void setEvents(const QList<MissionEvent> &list);
    void announceChange();

    void load();
    void save();
    void loadModels();
    void saveModels();
    void loadState();
    void saveState();
    QCoro::Task<> configure(const MissionSpec &mission, bool activate);

    const Platform &platform;
    std::unique_ptr<SpendMeter> meter;
    ChatCompletions cloud;
    QList<MissionSpec> library;
    QString activeId;
    QList<MissionEvent> recent;
    qint64 tally = 0;
    qint64 sessionTally = 0;
    double clockSeconds = 0;
    std::optional<QDateTime> running;
    qint64 runningMs = 0; // the same start, on the steady clock: the running time is measured on it
    std::optional<QDateTime> lastMatchAt;
    QString watcher;
    QString adjudicator;
    bool escalate = true;
    QString day;
    // False after an unusable missions.json could not be moved aside: it is
    // then never written over during this run.
    bool librarySavable = true;
    QString loadProblem; // posted once the controller is there
};

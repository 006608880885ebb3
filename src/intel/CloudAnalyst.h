#pragma once
#include "feeds/CameraWatch.h"
#include "feeds/LogEntry.h"
#include "intel/SceneReadings.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <optional>

class IntelHost;
struct Platform;

// The AI analyst: reads the primary camera against the active mission, in
// the cloud (a watcher model, and an adjudicator when the watcher flags the
// frame) or on this computer (the local model server, else a summary of the
// vision readings), and publishes what it saw.
class CloudAnalyst final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(int threat READ threat NOTIFY threatChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString lastTrigger READ lastTrigger NOTIFY lastTriggerChanged)
    Q_PROPERTY(QString lastTier READ lastTier NOTIFY lastTierChanged)
    Q_PROPERTY(bool lastMatched READ lastMatched NOTIFY lastMatchedChanged)
    Q_PROPERTY(bool useLocal READ useLocal WRITE setUseLocal NOTIFY useLocalChanged)

public:
    explicit CloudAnalyst(const Platform &platform, QObject *parent = nullptr);

    // The controller that owns this analyst; none: nothing is posted or handed on.
    IntelHost *host = nullptr;

    // The free model tried after a paid one fails.
    static QString freeModel();
    // Whether the last probe found a model on the local model server.
    bool localLLMAvailable() const;

    // (Re)starts in the mode useLocal names; unless quiet, logs and narrates
    // it. A non-quiet start also forgets a key the service rejected.
    void boot(bool quiet = false);
    void setMode(bool local);
    // The active mission changed or was edited: no camera's earlier reads apply.
    void missionChanged();

    // One analysis cycle; dropped while one runs, without a key, during a
    // rate-limit pause or over the spend cap. The readings are those the
    // context was written from; none: the scanned camera's. `sourceInstance`:
    // the instance of the camera read (see apply).
    QCoro::Task<> analyze(const QImage &frame, const QString &source, const QString &context, const QString &trigger,
                          bool hindi, bool explicitRequest,
                          const std::optional<SceneReadings> &readings = std::nullopt,
                          quint64 sourceInstance = 0);

    QString systemPrompt(bool hindi, bool adjudicating) const;
    QString userPrompt(const QString &source, const QString &context, const QString &trigger) const;
    // One cloud request over the candidate models: the reply text, or nothing
    // after the status and the log have said why.
    QCoro::Task<std::optional<QString>> call(const QString &model, const QString &key, const QByteArray &b64,
                                             const QString &system, const QString &user);
    // Publishes one reply, logs it, hands the verdict on and narrates what is new.
    // With the instance of the camera read, only while that camera is on the
    // wall: a reply that lands after it left is dropped whole, since its
    // short code may be another camera's by then, and the same stream added
    // again is another camera under another code.
    void apply(const QString &content, const QString &source, bool explicitRequest, quint64 sourceInstance = 0);

    QString localInstructions(bool hindi) const;
    QString localPrompt(const QString &context, const QString &source, const QString &trigger) const;
    // The local model server's reply, or nothing when it fails or takes
    // longer than localTimeoutSeconds.
    QCoro::Task<std::optional<QString>> localLLM(const QString &context, const QString &source, const QString &trigger,
                                                 bool hindi);
    // A reply built from the vision readings alone: the scanned camera's,
    // or the given ones, which say nothing of people or animals they do not know.
    QString localFallbackJSON() const;
    static QString localFallbackJSON(const SceneReadings &readings);

    // The newest read of the camera with this short code, until the mission
    // changes; its reads go with the camera when it leaves (see CameraWatch).
    using SceneRead = CameraWatch::Reads::Read;
    std::optional<SceneRead> readOf(const QString &source) const;
    // A camera left: what showed its reads shows them no more.
    void forgetSource(const QString &source);

    bool enabled() const { return on; }
    QString status() const { return statusText; }
    std::optional<QString> report() const { return lastReport; }
    std::optional<QString> changes() const { return lastChanges; }
    QStringList tags() const { return lastTags; }
    int threat() const { return lastThreat; }
    bool busy() const { return working; }
    std::optional<QDateTime> lastRun() const { return lastRunAt; }
    QString lastTrigger() const { return trigger; }
    QString lastTier() const { return tier; }
    std::optional<QString> lastSubject() const { return subject; }
    bool lastMatched() const { return matched; }
    bool useLocal() const { return local; }
    void setUseLocal(bool value);
    // The end of a rate limit's pause, on the steady clock (0: none).
    qint64 rateLimitedUntilMs() const { return pausedUntilMs; }
    // The camera's own observations, oldest first, at most six.
    QStringList history(const QString &source) const;

    static constexpr double cloudTimeoutSeconds = 30;
    static constexpr double localTimeoutSeconds = 45;

    // Stand-in for the controller's tests: a caller may mark the analyst
    // usable or busy; from then on every request handed over is kept, oldest
    // first, instead of being analysed.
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
    void statusChanged();
    void reportChanged();
    void changesChanged();
    void tagsChanged();
    void threatChanged();
    void busyChanged();
    void lastRunChanged();
    void lastTriggerChanged();
    void lastTierChanged();
    void lastSubjectChanged();
    void lastMatchedChanged();
    void useLocalChanged();
    void readsChanged();

private:
    void setEnabled(bool value);
    void setStatus(const QString &value);
    void setReport(const std::optional<QString> &value);
    void setChanges(const std::optional<QString> &value);
    void setTags(const QStringList &value);
    void setThreat(int value);
    void setBusy(bool value);
    void setLastRun(const std::optional<QDateTime> &value);
    void setLastTrigger(const QString &value);
    void setLastTier(const QString &value);
    void setLastSubject(const std::optional<QString> &value);
    void setLastMatched(bool value);

    void post(const QString &text, LogEntry::Level level) const;
    QString directive() const;
    QString onlineStatus(const QString &model) const;
    QString creditsAddress() const;
    void remember(const QString &source, const QString &text);
    bool repeatsRecent(const QString &source, const QString &text);
    QString previousReports(const QString &source) const;
    // The camera's newest read is the one just published.
    void keepRead(const QString &source);
    // What was last narrated of the camera.
    QString said(const QString &source) const;
    void saidNow(const QString &source, const QString &text);
    void followProbe();
    bool onWall(quint64 instance) const;
    // The reads of the camera on the wall with this short code; none for a
    // source that is no camera on the wall, which is remembered nowhere.
    CameraWatch::Reads *readsOf(const QString &source) const;

    const Platform &platform;
    bool on = false;
    QString statusText = QStringLiteral("PROBING…");
    std::optional<QString> lastReport;
    std::optional<QString> lastChanges;
    QStringList lastTags;
    int lastThreat = 0;
    bool working = false;
    std::optional<QDateTime> lastRunAt;
    QString trigger = QStringLiteral("—");
    QString tier = QStringLiteral("—");
    std::optional<QString> subject;
    bool matched = false;
    std::optional<QString> apiKey;
    bool local = false;
    qint64 pausedUntilMs = 0; // steady
    bool rateLimitLogged = false;
    // The bytes of a key the service refused: not sent again until the key
    // file holds another one or the operator starts the analyst afresh.
    std::optional<QByteArray> rejectedKey;
    bool followingProbe = false;

    bool standIn = false;
    QList<Request> requests;
};

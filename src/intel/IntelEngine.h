#pragma once
#include "feeds/LogEntry.h"
#include "intel/SceneLabel.h"
#include "intel/SceneMark.h"
#include "intel/SceneReadings.h"
#include "intel/VisionBackend.h"
#include "feeds/CameraWatch.h"
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QVector>
#include <optional>
#include <utility>

class CameraFeed;
class IntelHost;
struct Platform;

// On-device vision: labels, people, animals and objects of one frame, the
// presence of people across frames, the scene report and the start-up probe.
class IntelEngine final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool humanPresent READ humanPresent NOTIFY humanPresentChanged)
    Q_PROPERTY(int humanCount READ humanCount NOTIFY humanCountChanged)
    Q_PROPERTY(QStringList animals READ animals NOTIFY animalsChanged)
    Q_PROPERTY(QString aiCoreStatus READ aiCoreStatus NOTIFY aiCoreStatusChanged)
    Q_PROPERTY(QString nsfwStatus READ nsfwStatus NOTIFY nsfwStatusChanged)

public:
    explicit IntelEngine(const Platform &platform, QObject *parent = nullptr);
    ~IntelEngine() override;

    // The controller that owns this engine; none: nothing is posted or raised.
    IntelHost *host = nullptr;

    // Reads one frame of the camera with the given short code and publishes
    // what it found. A call while a scan runs is dropped.
    QCoro::Task<> scan(const QImage &frame, const QString &sourceCode);
    // A look at one picture on its own, for a read of a camera the scans
    // are not looking at: what the backend sees in it, off this thread;
    // people and animals unknown when nothing can tell.
    QCoro::Task<SceneReadings> lookAt(const QImage &frame);
    // The camera left the wall: the backend's memory of it goes too, and
    // so do its sightings.
    void forgetCamera(CameraFeed *feed);
    // Follows a camera's stops and returns, once a pass: `shows`, whether it
    // shows what is in front of it now. Stopped, what it last showed is no
    // sighting: its people, animals and marks end without a line (a stream's
    // end says nothing), and people in view on the scanned camera are held.
    // Its return is judged at once by its absence (see CameraWatch): within
    // its grace its memory, animals' names and held people stay for the scans
    // to confirm; later, or not back within its grace at all, the held people
    // are said to be gone and it is looked at afresh.
    void followCamera(CameraFeed *feed, bool shows);
    // The camera stopped showing anything new (see followCamera).
    void cameraNotLive(const QString &feedID);
    // Whether the frame is sensitive; nothing when it cannot be judged.
    static QCoro::Task<std::optional<bool>> checkSensitive(const QImage &frame);
    // Starts the probe of the on-device services; the status lines and the
    // three start-up posts follow when it finishes.
    void probeStatus();
    QCoro::Task<> probe();
    // Asks the local language model for a one-line report on the scene.
    void generateReport();
    QCoro::Task<> report();

    static double iou(const QRectF &a, const QRectF &b);
    // The best crop label above 0.15; nothing for a crop of 24 pixels or less
    // either way, or one outside the frame.
    static std::optional<std::pair<QString, double>> classifyCrop(VisionBackend &backend, const QImage &frame,
                                                                  const QRectF &visionRect);
    static QString reportPrompt(const QVector<SceneLabel> &labels, int humanCount, const QStringList &animals);
    static const QString reportInstructions;

    bool humanPresent() const { return present; }
    int humanCount() const { return people; }
    const QVector<SceneLabel> &labels() const { return sceneLabels; }
    const QVector<SceneMark> &marks() const { return sceneMarks; }
    // Id of the camera whose frame the current marks were found on.
    std::optional<QString> marksFeedID() const { return marksFeed; }
    QStringList animals() const { return animalNames; }
    // Every animal the last scan counted, named or not (see SceneReadings):
    // what reads, the chat and the scene report are told of.
    QStringList animalsInView() const { return inViewAnimals; }
    // The readings of the scanned camera as its last scan left them.
    SceneReadings readings() const { return {sceneLabels, people, inViewAnimals}; }
    std::optional<QString> aiReport() const { return report_; }
    QString aiCoreStatus() const { return coreStatus; }
    // The model the local server listed at the last probe; empty when none.
    QString localModel() const { return coreModel; }
    void setLocalModelProbe(const QString &status, const QString &model);
    QString nsfwStatus() const { return shieldStatus; }
    std::optional<QDateTime> lastScan() const { return lastScanAt; }
    // Whether a read of this camera must wait for its scans: they are of
    // another camera, could not yet confirm anyone in view, or missed people
    // that presence still counts. Never while there is no vision to wait for.
    bool awaitingConfirmation(const QString &feedID) const;
    // Whether no one is counted only because the scanned camera that had
    // people in view stopped moments ago (or is back and not yet looked at
    // enough): those people are still taken to be there, as many as then.
    bool presenceHeld() const;
    int heldCount() const;

    // What one scan found; the scan publishes through it, and the
    // controller's tests set it directly.
    struct Results
    {
        bool humanPresent = false;
        int humanCount = 0;
        QVector<SceneLabel> labels;
        QVector<SceneMark> marks;
        QStringList animals;
        // Empty: the same as animals.
        QStringList animalsInView;
        std::optional<QString> aiReport;
        std::optional<QString> marksFeedID;
    };
    void publish(const Results &r);
    // Short codes of the newest sources scanned, oldest first; a scan every
    // 2 s for as long as the console runs, so only the last few are kept.
    const QStringList &scannedSources() const { return scanned; }
    static constexpr qsizetype scannedKept = 16;

signals:
    void humanPresentChanged();
    void humanCountChanged();
    void labelsChanged();
    void marksChanged();
    void marksFeedIDChanged();
    void animalsChanged();
    void aiReportChanged();
    void aiCoreStatusChanged();
    void nsfwStatusChanged();
    void lastScanChanged();

private:
    // What the worker hands back.
    struct Outcome
    {
        QVector<std::pair<QString, double>> labels;
        int humanCount = 0;
        QStringList animals;
        QStringList animalsInView;
        QVector<SceneMark> marks;
        bool firstLook = true; // a failed analysis confirms no one either
        int unnamedAnimals = 0; // counted, but not yet told a cat from a dog
    };
    static Outcome look(VisionBackend *backend, const QImage &frame, VisionBackend::Camera &camera,
                        const QDateTime &at);
    void publishScan(const Outcome &found, const std::optional<QString> &feedID);
    void announceAnimals(const QString &feedID, int unnamed, const QString &sourceCode);
    std::optional<QString> feedIDOf(const QString &sourceCode) const;
    void endSightings(const QString &feedID);
    void post(const QString &text, LogEntry::Level level);
    void setAiCoreStatus(const QString &v);
    void setNsfwStatus(const QString &v);
    void setAiReport(const QString &v);
    static QString visionLine(const std::optional<VisionBackend::Abilities> &can);

    const Platform &platform;
    bool present = false;
    int people = 0;
    bool confirming = false; // the last scan could have confirmed anyone in view
    QVector<SceneLabel> sceneLabels;
    QVector<SceneMark> sceneMarks;
    std::optional<QString> marksFeed;
    QStringList animalNames;
    QStringList inViewAnimals;
    std::optional<QString> report_;
    QString coreStatus;
    QString coreModel;
    QString shieldStatus;
    std::optional<QDateTime> lastScanAt;
    QStringList scanned;

    bool scanning = false;
    std::optional<qint64> lastSensitiveNote; // steady; none: the distant past
    int absentStreak = 0;
    CameraWatch *watchOf(const QString &feedID) const;
    CameraFeed *feedOf(const QString &feedID) const;
    void cameraStopped(CameraFeed &feed);
    void cameraBack(CameraFeed &feed);
    // Held people are gone: said as people leaving, or as the camera not live.
    void holdEnds(CameraFeed &feed, bool notLive);
    // Animals of a source that is not on the wall.
    CameraWatch::Animals strayAnimals;
    quint64 probeRound = 0;
    // Work on the backend still running; the backend may go soon after us.
    QFuture<Outcome> scanWork;
    QFuture<std::optional<VisionBackend::Abilities>> probeWork;
    QList<QFuture<void>> lookWork;
    // Looks take seconds on a busy machine. Qt paints large areas in parts
    // on the shared pool and waits for them, so the shared pool's threads
    // are never held by a look.
    QThreadPool visionPool;
};

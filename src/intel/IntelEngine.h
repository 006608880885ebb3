#pragma once
#include "intel/SceneLabel.h"
#include "intel/SceneMark.h"
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <optional>

class DeviceManager;
struct Platform;

// On-device vision: labels, people, animals and objects of one frame.
class IntelEngine final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool humanPresent READ humanPresent NOTIFY humanPresentChanged)
    Q_PROPERTY(int humanCount READ humanCount NOTIFY humanCountChanged)
    Q_PROPERTY(QStringList animals READ animals NOTIFY animalsChanged)

public:
    explicit IntelEngine(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    // Reads one frame of the camera with the given short code and publishes
    // what it found.
    QCoro::Task<> scan(QImage frame, QString sourceCode);
    // Whether the frame is sensitive; nothing when it cannot be judged.
    static QCoro::Task<std::optional<bool>> checkSensitive(QImage frame);
    // Reports which on-device capabilities exist.
    void probeStatus();

    bool humanPresent() const { return present; }
    int humanCount() const { return people; }
    const QVector<SceneLabel> &labels() const { return sceneLabels; }
    const QVector<SceneMark> &marks() const { return sceneMarks; }
    QStringList animals() const { return animalNames; }
    // Id of the camera whose frame the current marks were found on.
    std::optional<QString> marksFeedID() const { return marksFeed; }
    std::optional<QString> aiReport() const { return report; }
    // The local model server as the last probe found it: its status line and
    // the model it lists (empty when none). Read, never probed, by the analyst.
    QString aiCoreStatus() const { return coreStatus; }
    QString localModel() const { return coreModel; }
    void setLocalModelProbe(const QString &status, const QString &model);

    // What one scan found; the scan publishes through it (the controller's
    // tests set it directly while no vision backend exists).
    struct Results
    {
        bool humanPresent = false;
        int humanCount = 0;
        QVector<SceneLabel> labels;
        QVector<SceneMark> marks;
        QStringList animals;
        std::optional<QString> aiReport;
        std::optional<QString> marksFeedID;
    };
    void publish(const Results &r);
    // Short codes of the sources scanned so far, oldest first.
    const QStringList &scannedSources() const { return scanned; }

signals:
    void humanPresentChanged();
    void humanCountChanged();
    void labelsChanged();
    void marksChanged();
    void marksFeedIDChanged();
    void animalsChanged();
    void aiReportChanged();
    void aiCoreStatusChanged();

private:
    const Platform &platform;
    bool present = false;
    int people = 0;
    QVector<SceneLabel> sceneLabels;
    QVector<SceneMark> sceneMarks;
    QStringList animalNames;
    std::optional<QString> marksFeed;
    std::optional<QString> report;
    QStringList scanned;
    QString coreStatus = QStringLiteral("PROBING…");
    QString coreModel;
};

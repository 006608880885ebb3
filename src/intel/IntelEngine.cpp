#include "intel/IntelEngine.h"
#include "core/DeviceManager.h"

IntelEngine::IntelEngine(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

QCoro::Task<> IntelEngine::scan(QImage frame, QString sourceCode)
{
    // No vision requests yet: nothing is found, so nothing is published.
    Q_UNUSED(frame);
    scanned.append(sourceCode);
    co_return;
}

QCoro::Task<std::optional<bool>> IntelEngine::checkSensitive(QImage frame)
{
    // No sensitivity analyzer on this machine: the frame cannot be judged.
    Q_UNUSED(frame);
    co_return std::nullopt;
}

void IntelEngine::probeStatus()
{
}

void IntelEngine::publish(const Results &r)
{
    if (present != r.humanPresent) {
        present = r.humanPresent;
        emit humanPresentChanged();
    }
    if (people != r.humanCount) {
        people = r.humanCount;
        emit humanCountChanged();
    }
    sceneLabels = r.labels;
    emit labelsChanged();
    // The camera first, so a view repainting on marksChanged never pairs new
    // marks with the previous camera.
    if (marksFeed != r.marksFeedID) {
        marksFeed = r.marksFeedID;
        emit marksFeedIDChanged();
    }
    sceneMarks = r.marks;
    emit marksChanged();
    if (animalNames != r.animals) {
        animalNames = r.animals;
        emit animalsChanged();
    }
    if (report != r.aiReport) {
        report = r.aiReport;
        emit aiReportChanged();
    }
}

void IntelEngine::setLocalModelProbe(const QString &status, const QString &model)
{
    coreModel = model;
    if (coreStatus == status)
        return;
    coreStatus = status;
    emit aiCoreStatusChanged();
}

#include "intel/CloudAnalyst.h"
#include "core/DeviceManager.h"
#include "core/Published.h"

CloudAnalyst::CloudAnalyst(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

void CloudAnalyst::setUseLocal(bool value)
{
    if (assignChanged(local, value))
        emit useLocalChanged();
}

void CloudAnalyst::setEnabled(bool value)
{
    if (assignChanged(on, value))
        emit enabledChanged();
}

void CloudAnalyst::setStandIn(bool enabled, bool isBusy)
{
    setEnabled(enabled);
    if (assignChanged(working, isBusy))
        emit busyChanged();
}

void CloudAnalyst::boot(bool quiet)
{
    // No backend is built yet, so no analysis can run.
    Q_UNUSED(quiet);
    setEnabled(false);
}

void CloudAnalyst::setMode(bool localMode)
{
    if (localMode == local)
        return;
    setUseLocal(localMode);
    boot(false);
}

void CloudAnalyst::missionChanged()
{
    if (lastReport) {
        lastReport.reset();
        emit reportChanged();
    }
    if (lastThreat != 0) {
        lastThreat = 0;
        emit threatChanged();
    }
}

QCoro::Task<> CloudAnalyst::analyze(QImage frame, QString source, QString context, QString trigger, bool hindi,
                                    bool explicitRequest)
{
    requests.append({frame.size(), source, context, trigger, hindi, explicitRequest});
    co_return;
}

#include "intel/IntelEngine.h"
#include "core/DeviceManager.h"

IntelEngine::IntelEngine(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

QCoro::Task<> IntelEngine::scan(QImage frame, QString sourceCode)
{
    // No vision requests yet: nothing is found, so nothing is published.
    Q_UNUSED(frame);
    Q_UNUSED(sourceCode);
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

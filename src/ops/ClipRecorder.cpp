#include "ops/ClipRecorder.h"
#include "feeds/CameraFeed.h"
#include "platform/Platform.h"
#include <QTimer>

ClipRecorder::ClipRecorder(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform)
{
}

ClipRecorder::~ClipRecorder() = default;

std::optional<QString> ClipRecorder::start(CameraFeed *feed)
{
    // The writer is not built yet: nothing can be recorded.
    Q_UNUSED(feed);
    return std::nullopt;
}

void ClipRecorder::stop(std::function<void(std::optional<QString>)> completion)
{
    recording = false;
    QTimer::singleShot(0, this, [completion = std::move(completion)] { completion(std::nullopt); });
}

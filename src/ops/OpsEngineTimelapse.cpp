// Timelapse export of the frames saved since start-up.
#include "core/DeviceManager.h"
#include "ops/OpsEngine.h"
#include "platform/Clock.h"
#include "platform/FileReveal.h"
#include "platform/H264Writer.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace {
constexpr int timescale = 600;
constexpr int minTicks = 20;
constexpr qsizetype minFrames = 4;
} // namespace

int OpsEngine::timelapseFrameCount() const { return manager ? int(manager->snapshots().size()) : 0; }

// 100 images over 20 s get 600 * 20 / 100 = 120 ticks each. 1000 images would get 12, so the
// minimum of 20 applies and the movie runs about 33 s instead of 20. Counting at least one image
// avoids a division by zero.
int OpsEngine::timelapseTicks(double seconds, qsizetype images)
{
    return int(std::max(double(timescale) * seconds / double(std::max<qsizetype>(images, 1)), double(minTicks)));
}

// Touches no engine state, which is what lets exportTimelapse() run it on a worker thread.
std::optional<QString> OpsEngine::renderTimelapse(const QList<QImage> &images, double seconds, const QString &folder,
                                                  const QString &stamp)
{
    if (images.isEmpty())
        return std::nullopt;
    // The first image sets the size of the whole movie, so a null or tiny one ends the export
    // before any file is made.
    const QImage &first = images.first();
    if (first.isNull() || first.width() < 2 || first.height() < 2)
        return std::nullopt;
    QDir().mkpath(folder);
    // Rendered under a temporary name and moved into place once whole: a
    // render cut short leaves a file the next start sweeps, never half a
    // movie in the library.
    const QString temp = folder + QStringLiteral("/.kestrel-timelapse-%1-%2.part")
                                      .arg(stamp)
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    const int ticks = timelapseTicks(seconds, images.size());
    H264Writer::Settings settings;
    settings.size = first.size();
    settings.timescale = timescale;
    // 120 ticks give 5 frames a second. Long gaps would round to 0, as with 3000 ticks, so the
    // rate is held at 1 or more.
    settings.fps = std::max(1, int(std::lround(double(timescale) / ticks)));
    settings.preset = "veryfast";
    settings.tune = "";
    settings.threads = 0;
    const std::unique_ptr<H264Writer> writer = H264Writer::create(temp, settings);
    if (!writer)
        return std::nullopt;
    // Counts the frames written, not the images seen, so a null image leaves no gap in the timing.
    qint64 frame = 0;
    for (const QImage &image : images) {
        if (image.isNull())
            continue;
        if (!writer->append(image, frame * ticks))
            break;
        ++frame;
    }
    // A failed file is removed by the writer: the library never lists half a movie.
    if (!writer->finish())
        return std::nullopt;
    // Two exports in one second: the second takes the next free name
    // instead of replacing the first (the move never replaces a file).
    const QString stem = folder + "/kestrel-timelapse-" + stamp;
    QString path = stem + ".mp4";
    // The plain name is tried first, then "-2" up to "-99". When a move fails although the name is
    // free, the cause is something else and further names would not help, so the loop stops.
    for (int n = 2; n <= 100; ++n) {
        if (QFile::rename(temp, path))
            return path;
        if (!QFileInfo::exists(path))
            break;
        path = stem + QStringLiteral("-%1.mp4").arg(n);
    }
    QFile::remove(temp);
    return std::nullopt;
}

// Runs on the main thread up to the render. The busy flag is set before the worker starts and
// cleared in timelapseDone(), so one export runs at a time.
void OpsEngine::exportTimelapse()
{
    if (lapseBusy) {
        if (manager)
            manager->post(QStringLiteral("TIMELAPSE — already rendering"), LogEntry::Level::warn);
        return;
    }
    if (!manager || manager->snapshots().size() < minFrames) {
        if (manager)
            manager->post(QStringLiteral("TIMELAPSE — need at least 4 evidence frames"), LogEntry::Level::warn);
        return;
    }
    setTimelapseBusy(true);
    // NaN needs its own case because std::max(NaN, 3.0) returns its first argument, NaN. A stored
    // 1.5 becomes 3.
    const double seconds = std::isnan(lapseSeconds) ? 3.0 : std::max(lapseSeconds, 3.0);
    const QList<Snapshot> &snaps = manager->snapshots();
    manager->post(QStringLiteral("TIMELAPSE — rendering %1 frames into a %2s clip…").arg(snaps.size()).arg(qint64(seconds)),
                  LogEntry::Level::ok);
    // The worker gets its own list, so later changes to the manager's snapshots do not reach it.
    // QImage shares its pixels, so the copies are cheap.
    QList<QImage> images;
    images.reserve(snaps.size());
    // Walked backwards because the renderer wants the oldest frame first.
    for (auto it = snaps.crbegin(); it != snaps.crend(); ++it)
        images << it->image;
    const QString folder = platform.places->clipsDir();
    const QString stamp = platform.clock->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QPointer<OpsEngine> self(this);
    (void)QtConcurrent::run([self, images, seconds, folder, stamp] {
        std::optional<QString> path = renderTimelapse(images, seconds, folder, stamp);
        // Brings the result back to the main thread, where self is tested in case the engine went
        // away during the render.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path] {
                if (self)
                    self->timelapseDone(path);
            },
            Qt::QueuedConnection);
    });
}

// The busy flag is cleared before the result is looked at, so a failed render does not block the
// next export.
void OpsEngine::timelapseDone(const std::optional<QString> &path)
{
    setTimelapseBusy(false);
    if (!path) {
        if (manager)
            manager->post(QStringLiteral("TIMELAPSE — render failed"), LogEntry::Level::alert);
        return;
    }
    if (manager)
        manager->post(QStringLiteral("TIMELAPSE SAVED → ") + QFileInfo(*path).fileName(), LogEntry::Level::ok);
    speak(QStringLiteral("Timelapse ready."), VoiceCategory::system);
    if (platform.fileReveal)
        platform.fileReveal->showItem(*path);
}

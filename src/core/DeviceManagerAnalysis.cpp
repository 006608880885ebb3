#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "feeds/FrameImage.h"
#include "feeds/NightVision.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {
constexpr qint64 spacingMs = 7000;
// A camera's second scan comes about 2 s after its first, and presence holds
// through five missed scans; a sensitive scene's read older than this is
// dropped.
constexpr qint64 heldReadMs = 12000;
// The operator's read outlasts a cloud read that times out on both of its
// models; one still waiting after this is dropped, with a line that says why.
constexpr qint64 operatorWaitMs = 60000;
constexpr int analystWidth = 640;

QString pct(double fraction) { return QString::number(qint64(std::trunc(fraction * 100))); }

// People and animals only where the readings know of them: an unknown count
// is not a count of none.
QString visionContext(const SceneReadings &r)
{
    QStringList labels;
    for (const SceneLabel &l : r.labels)
        labels << l.name;
    QString s = QStringLiteral("Vision labels: ") + labels.join(QStringLiteral(", ")) + QStringLiteral(". ");
    if (r.knowsSubjects())
        s += QStringLiteral("Humans: ") + QString::number(*r.humanCount) + QStringLiteral(". Animals: ") +
             r.animals.value_or(QStringList()).join(QStringLiteral(", ")) + QStringLiteral(". ");
    return s;
}
} // namespace

// The picture is made (and looked at) off the main thread, then the analyst gets it there.
QCoro::Task<> DeviceManager::handOver(const HandOver &jobRef)
{
    const HandOver job = jobRef;
    const QPointer<DeviceManager> self(this);
    ++m_handingOver;
    const auto done = [&] {
        --self->m_handingOver;
        self->retryHeldReads();
    };
    QFuture<QImage> making = QtConcurrent::run(&DeviceManager::analysisImageOf, job.picture, job.night, analystWidth);
    const QImage image = co_await making;
    if (!self)
        co_return;
    if (image.isNull()) {
        done();
        co_return;
    }
    SceneReadings readings;
    if (job.readings) {
        readings = *job.readings;
    } else {
        // Not the scanned camera: its own picture says what is in it, never another camera's scans.
        auto looking = m_intel->lookAt(image);
        readings = co_await looking;
        if (!self)
            co_return;
    }
    auto reading = m_analyst->analyze(image, job.source, visionContext(readings) + job.meters, job.trigger, job.hindi,
                                      job.explicitRequest, readings, job.feedInstance);
    // The analyst has taken it (and is busy) or turned it away.
    done();
    co_await reading;
}

void DeviceManager::requestAnalysis(const QString &trigger, CameraFeed *feed, bool force, bool explicitRequest)
{
    tryAnalysis(trigger, feed, force, explicitRequest);
}

DeviceManager::Handed DeviceManager::tryAnalysis(const QString &trigger, CameraFeed *feed, bool force,
                                                 bool explicitRequest)
{
    if (!m_analyst->enabled()) {
        m_analyst->boot(true);
        if (!m_analyst->enabled())
            return Handed::off;
    }
    CameraFeed *target = feed ? feed : analysisSource();
    const qint64 askedMs = platform.clock->steadyMs();
    // The operator's read is made once the analyst is free; an automatic one
    // comes again on its own.
    if (m_analyst->busy() || (explicitRequest && m_handingOver > 0)) {
        if (explicitRequest && target)
            holdRead({trigger, target->id(), target->shortCode(), true, true, askedMs, target->instance()});
        return Handed::busy;
    }
    if (!force && platform.clock->msSince(m_lastAnalysisMs) <= spacingMs)
        return Handed::spaced;
    if (!target)
        return Handed::noTarget;
    // What a camera that stopped sending last showed is not in view now, nor
    // is a frozen picture of a stream stalled with its connection open: no
    // automatic read of it; the operator's waits until it is live again.
    if (target->shownStatus() != CameraFeed::Status::live) {
        if (explicitRequest)
            holdRead({trigger, target->id(), target->shortCode(), true, false, askedMs, target->instance()});
        return explicitRequest ? Handed::held : Handed::noPicture;
    }
    // Only the frame is taken here; the picture is made off the main thread.
    const FeedPicture picture = target->newestPicture();
    if (picture.isNull())
        return Handed::noPicture;
    // The read of the scanned camera is made from its scans; until those
    // could confirm anyone, finding nobody would call a busy view quiet.
    // Automatic reads come again on their own; one the operator or a
    // sensitive scene asked for is made once the scans can speak.
    const bool scanned = target == analysisSource();
    if (scanned && m_intel->awaitingConfirmation(target->id())) {
        if (force)
            holdRead({trigger, target->id(), target->shortCode(), explicitRequest, false, askedMs, target->instance()});
        return Handed::held;
    }
    m_lastAnalysisMs = askedMs;

    HandOver job;
    job.picture = picture;
    job.night = target->nightOn();
    job.source = target->shortCode();
    job.feedInstance = target->instance();
    if (scanned)
        job.readings = m_intel->readings();
    job.meters = QStringLiteral("Luma ") + pct(target->luma()) + QStringLiteral("%. Motion ") + pct(target->motion()) +
                 QStringLiteral("%. ") + QStringLiteral("Audio ") +
                 QString::number(qint64(std::trunc(target->audioDB()))) + QStringLiteral("dBFS. NightVision: ") +
                 (target->nightOn() ? QStringLiteral("ON (frame is brightness-boosted)") : QStringLiteral("OFF")) +
                 QStringLiteral(".");
    job.trigger = trigger;
    job.hindi = m_narration == Narration::hindi;
    job.explicitRequest = explicitRequest;
    handOver(job);
    return Handed::handed;
}

void DeviceManager::holdRead(const HeldRead &read)
{
    for (HeldRead &held : m_heldReads) {
        if (held.feedID != read.feedID)
            continue;
        // One per camera, and an automatic read never takes the operator's place.
        if (held.explicitRequest && !read.explicitRequest)
            return;
        const qint64 asked = held.explicitRequest ? held.atMs : read.atMs;
        held = read;
        held.atMs = asked;
        return;
    }
    m_heldReads.append(read);
}

void DeviceManager::retryHeldReads()
{
    if (m_heldReads.isEmpty())
        return;
    const qint64 now = platform.clock->steadyMs();
    const auto notMade = [&](const HeldRead &held, const QString &why) {
        if (held.explicitRequest)
            post(QStringLiteral("AI READ [%1] NOT MADE — %2").arg(held.code, why), LogEntry::Level::warn);
    };
    const QList<HeldRead> waiting = m_heldReads;
    m_heldReads.clear();
    for (const HeldRead &held : waiting) {
        CameraFeed *feed = nullptr;
        for (CameraFeed *f : m_feeds)
            if (f->instance() == held.instance)
                feed = f;
        if (!feed) {
            notMade(held, QStringLiteral("THE CAMERA LEFT THE WALL"));
            continue;
        }
        const qint64 limit = held.explicitRequest ? operatorWaitMs : heldReadMs;
        if (now - held.atMs > limit) {
            const QString seconds = QString::number(limit / 1000);
            notMade(held, held.forBusy ? QStringLiteral("THE ANALYST WAS STILL BUSY AFTER %1 S").arg(seconds)
                          : feed->shownStatus() != CameraFeed::Status::live
                              ? QStringLiteral("THE CAMERA WAS NOT LIVE AFTER %1 S").arg(seconds)
                              : QStringLiteral("THE VISION SCANS WERE NOT READY AFTER %1 S").arg(seconds));
            continue;
        }
        // One read at a time: the rest wait for the analyst to be free again.
        if (m_analyst->busy() || m_handingOver > 0) {
            m_heldReads.append(held);
            continue;
        }
        switch (tryAnalysis(held.trigger, feed, true, held.explicitRequest)) {
        case Handed::handed:
            break;
        case Handed::held:
        case Handed::busy:
            // Held again: it keeps the time it was first asked for.
            for (HeldRead &again : m_heldReads)
                if (again.feedID == held.feedID)
                    again.atMs = held.atMs;
            break;
        case Handed::off:
            notMade(held, QStringLiteral("THE ANALYST IS OFF"));
            break;
        case Handed::noPicture:
        case Handed::noTarget:
        case Handed::spaced:
            notMade(held, QStringLiteral("NO PICTURE FROM THE CAMERA"));
            break;
        }
    }
}

QImage DeviceManager::analysisImageOf(const FeedPicture &picture, bool night, int width)
{
    const QImage plain = FrameImage::toImage(picture.atLeast(width), width);
    return plain.isNull() || !night ? plain : NightVision::rendered(plain, NightVision::analysis);
}

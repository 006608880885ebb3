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
// through five missed scans; an operator's read older than this is dropped.
constexpr qint64 heldReadMs = 12000;
constexpr int analystWidth = 640;

// The picture is made off the main thread, then the analyst gets it there.
QCoro::Task<> handOver(DeviceManager *manager, const FeedPicture &pictureRef, bool night, const QString &sourceRef,
                       const QString &contextRef, const QString &triggerRef, bool hindi, bool explicitRequest)
{
    const QPointer<DeviceManager> self(manager);
    const FeedPicture picture = pictureRef;
    const QString source = sourceRef, context = contextRef, trigger = triggerRef;
    QFuture<QImage> making = QtConcurrent::run(&DeviceManager::analysisImageOf, picture, night, analystWidth);
    const QImage image = co_await making;
    if (!self || image.isNull())
        co_return;
    auto reading = self->analyst()->analyze(image, source, context, trigger, hindi, explicitRequest);
    co_await reading;
}

QString pct(double fraction) { return QString::number(qint64(std::trunc(fraction * 100))); }
} // namespace

void DeviceManager::requestAnalysis(const QString &trigger, CameraFeed *feed, bool force, bool explicitRequest)
{
    if (!m_analyst->enabled()) {
        m_analyst->boot(true);
        if (!m_analyst->enabled())
            return;
    }
    if (m_analyst->busy())
        return;
    const QDateTime now = platform.clock->now();
    if (!force && m_lastAnalysis.msecsTo(now) <= spacingMs)
        return;
    CameraFeed *target = feed ? feed : analysisSource();
    if (!target)
        return;
    // Only the frame is taken here; the picture is made off the main thread.
    const FeedPicture picture = target->newestPicture();
    if (picture.isNull())
        return;
    // The read is made from the scans of the camera they look at; until
    // those could confirm anyone, finding nobody would call a busy view
    // quiet. Automatic reads come again on their own; one the operator or a
    // sensitive scene asked for is made once the scans can speak.
    if (target == analysisSource() && m_intel->awaitingConfirmation(target->id())) {
        if (force) {
            const std::optional<QString> named = feed ? std::optional<QString>(feed->id()) : std::nullopt;
            m_heldRead = HeldRead{trigger, named, explicitRequest, now};
        }
        return;
    }
    m_lastAnalysis = now;

    QStringList labels;
    for (const SceneLabel &l : m_intel->labels())
        labels << l.name;
    const QString context = QStringLiteral("Vision labels: ") + labels.join(QStringLiteral(", ")) + QStringLiteral(". ")
                            + QStringLiteral("Humans: ") + QString::number(m_intel->humanCount())
                            + QStringLiteral(". Animals: ") + m_intel->animals().join(QStringLiteral(", "))
                            + QStringLiteral(". ") + QStringLiteral("Luma ") + pct(target->luma())
                            + QStringLiteral("%. Motion ") + pct(target->motion()) + QStringLiteral("%. ")
                            + QStringLiteral("Audio ") + QString::number(qint64(std::trunc(target->audioDB())))
                            + QStringLiteral("dBFS. NightVision: ")
                            + (target->nightOn() ? QStringLiteral("ON (frame is brightness-boosted)")
                                                 : QStringLiteral("OFF"))
                            + QStringLiteral(".");
    const bool hindi = m_narration == Narration::hindi;

    handOver(this, picture, target->nightOn(), target->shortCode(), context, trigger, hindi, explicitRequest);
}

void DeviceManager::retryHeldRead()
{
    if (!m_heldRead)
        return;
    const HeldRead held = *m_heldRead;
    m_heldRead.reset();
    if (held.at.msecsTo(platform.clock->now()) > heldReadMs)
        return;
    CameraFeed *feed = nullptr;
    if (held.feedID) {
        for (CameraFeed *f : m_feeds)
            if (f->id() == *held.feedID)
                feed = f;
        if (!feed)
            return;
    }
    requestAnalysis(held.trigger, feed, true, held.explicitRequest);
    // Held again: it keeps the time it was first asked for.
    if (m_heldRead)
        m_heldRead->at = held.at;
}

QImage DeviceManager::analysisImageOf(const FeedPicture &picture, bool night, int width)
{
    const QImage plain = FrameImage::toImage(picture.atLeast(width), width);
    return plain.isNull() || !night ? plain : NightVision::rendered(plain, NightVision::analysis);
}

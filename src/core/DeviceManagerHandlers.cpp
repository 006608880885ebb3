#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "missions/MissionStore.h"
#include "ops/Notifier.h"

namespace {
const QString savedRemark = QStringLiteral(" Snapshot saved — click to view.");

std::optional<QUuid> idOf(const std::optional<Snapshot> &s)
{
    return s ? std::optional<QUuid>(s->id) : std::nullopt;
}
} // namespace

CameraFeed *DeviceManager::feedForCode(const QString &code) const
{
    for (CameraFeed *f : m_feeds)
        if (f->shortCode() == code)
            return f;
    return nullptr;
}

// The handlers return at once; a frame offered to capture is written off the
// main thread and the narration follows when the write has reported back.
void DeviceManager::onPresenceDetected(const QString &sourceCode) { presenceTask(sourceCode); }

QCoro::Task<> DeviceManager::presenceTask(const QString &sourceCode)
{
    const QPointer<DeviceManager> self(this);
    QPointer<CameraFeed> feed = feedForCode(sourceCode);
    if (!feed)
        feed = primary();
    if (!feed)
        co_return;
    const QString trigger = QStringLiteral("PERSON");
    auto saving = autoCapture(feed, trigger, false);
    const auto snapshot = co_await saving;
    if (!self || !feed)
        co_return;
    narrate(QStringLiteral("A person entered the frame on the %1.").arg(feed->humanName())
                + (snapshot ? savedRemark : QString()),
            LogEntry::Level::alert, feed->shortCode(), idOf(snapshot));
    fireSiren();
    if (m_primaryID && *m_primaryID == feed->id())
        autoClip(feed, 12);
}

void DeviceManager::onPresenceCleared(const QString &sourceCode, bool cameraNotLive)
{
    const CameraFeed *feed = feedForCode(sourceCode);
    const QString name = feed ? feed->humanName() : QStringLiteral("camera");
    narrate(cameraNotLive ? QStringLiteral("No one is visible anymore on the %1 — the camera is not live.").arg(name)
                          : QStringLiteral("No one is visible anymore on the %1.").arg(name),
            LogEntry::Level::ok, sourceCode);
}

// Animals, while the mission is not about them, are only a line in the log.
bool DeviceManager::faunaOnlyLogged(const QString &sourceCode, const QStringList &animals)
{
    if (m_mission->tracksAnimals())
        return false;
    post(QStringLiteral("ANIMAL SEEN: %1 [%2]").arg(animals.join(QStringLiteral(", ")).toUpper(), sourceCode),
         LogEntry::Level::info);
    return true;
}

void DeviceManager::onFaunaDetected(const QString &sourceCode, const QStringList &animals)
{
    if (!faunaOnlyLogged(sourceCode, animals))
        faunaTask(sourceCode, animals);
}

// The animal was offered to capture when it was announced unnamed: its name
// is told, and nothing more is saved for it.
void DeviceManager::onFaunaNamed(const QString &sourceCode, const QStringList &animals)
{
    if (faunaOnlyLogged(sourceCode, animals))
        return;
    const CameraFeed *feed = feedForCode(sourceCode);
    if (!feed)
        feed = primary();
    if (!feed)
        return;
    narrate(QStringLiteral("Animal spotted on the %1: %2.").arg(feed->humanName(), animals.join(QStringLiteral(", ")).toLower()),
            LogEntry::Level::warn, feed->shortCode());
}

QCoro::Task<> DeviceManager::faunaTask(const QString &sourceCode, const QStringList &animalsRef)
{
    const QPointer<DeviceManager> self(this);
    const QStringList animals = animalsRef;
    QPointer<CameraFeed> feed = feedForCode(sourceCode);
    if (!feed)
        feed = primary();
    if (!feed)
        co_return;
    const QString trigger = QStringLiteral("ANIMAL ") + animals.join(QLatin1Char('+'));
    auto saving = autoCapture(feed, trigger, false);
    const auto snapshot = co_await saving;
    if (!self || !feed)
        co_return;
    narrate(QStringLiteral("Animal spotted on the %1: %2.")
                    .arg(feed->humanName(), animals.join(QStringLiteral(", ")).toLower())
                + (snapshot ? savedRemark : QString()),
            LogEntry::Level::warn, feed->shortCode(), idOf(snapshot));
}

void DeviceManager::onMissionResult(bool matched, const QString &subject, int countDelta, int priority,
                                    const QString &source)
{
    missionTask(matched, subject, countDelta, priority, source);
}

QCoro::Task<> DeviceManager::missionTask(bool matched, const QString &subjectRef, int countDelta, int priority,
                                         const QString &sourceRef)
{
    const QString subject = subjectRef;
    const QString source = sourceRef;
    const QPointer<DeviceManager> self(this);
    const MissionSpec spec = m_mission->active();
    if (!matched) {
        m_mission->record(false, subject, countDelta, priority, source, std::nullopt);
        co_return;
    }
    const QString label = subject.isEmpty() ? spec.name : subject;

    std::optional<Snapshot> snapshot;
    if (spec.captureOnMatch && m_armed) {
        CameraFeed *feed = feedForCode(source);
        if (!feed)
            feed = primary();
        // The subject is model text: the evidence store caps its file-name slug.
        if (feed) {
            const QString trigger = QStringLiteral("MISSION ") + label.toUpper();
            auto saving = autoCapture(feed, trigger, true);
            snapshot = co_await saving;
        }
        if (!self)
            co_return;
    }
    m_mission->record(true, subject, countDelta, priority, source, idOf(snapshot));
    if (countDelta >= 1 && m_mission->countsThings())
        narrate(QStringLiteral("That's %1 %2 today.").arg(m_mission->count()).arg(m_mission->countLabel().toLower()),
                LogEntry::Level::ok, source);
    if (spec.alertOnMatch) {
        if (priority >= 6)
            fireSiren();
        if (Notifier::shared)
            Notifier::shared->push(spec.name, label, QStringLiteral("mission-") + spec.id, 45);
    }
}

void DeviceManager::toggleArmed()
{
    setArmed(!m_armed);
    if (m_armed) {
        post(QStringLiteral("AUTO-SAVE ON"), LogEntry::Level::ok);
        narrate(QStringLiteral("Auto-save armed — I'll save evidence automatically when something happens."),
                LogEntry::Level::ok, std::nullopt, std::nullopt, false, true);
    } else {
        post(QStringLiteral("AUTO-SAVE OFF"), LogEntry::Level::warn);
        narrate(QStringLiteral("Auto-save on standby — automatic evidence capture is paused."),
                LogEntry::Level::warn, std::nullopt, std::nullopt, false, true);
    }
}

void DeviceManager::captureManual()
{
    CameraFeed *feed = primary();
    if (!feed) {
        post(QStringLiteral("NOTHING TO SAVE — NO CAMERAS"), LogEntry::Level::alert);
        return;
    }
    capture(feed, QStringLiteral("MANUAL"));
}

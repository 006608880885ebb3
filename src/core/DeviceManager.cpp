#include "core/DeviceManager.h"
#include "ops/Vault.h"
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include "core/DiskLog.h"
#include "core/EvidenceStore.h"
#include "core/KeptClips.h"
#include "feeds/Published.h"
#include "feeds/CameraFeed.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "links/AndroidBridge.h"
#include "links/CloudRelay.h"
#include "links/PrismDiscovery.h"
#include "links/RendezvousClient.h"
#include "links/Uplink.h"
#include "links/WhatsAppRelay.h"
#include "missions/ChatEngine.h"
#include "missions/MissionStore.h"
#include "ops/ClipRecorder.h"
#include "ops/Notifier.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/KeepAwake.h"
#include "platform/Platform.h"
#include "platform/QuitWaits.h"

QPointer<DeviceManager> DeviceManager::shared;

DeviceManager::DeviceManager(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), m_diskLog(std::make_unique<DiskLog>(platform.places, platform.clock, [this](const QString &reason) {
          // Straight to the in-app log: through the daily log it would fail again.
          QMetaObject::invokeMethod(
              this,
              [this, reason] {
                  addLogEntry(QStringLiteral("DAILY LOG NOT WRITTEN — ") + reason, LogEntry::Level::alert);
              },
              Qt::QueuedConnection);
      }))
{
    if (!SoundKit::shared)
        m_soundKit = std::make_unique<SoundKit>(platform);
    if (!Notifier::shared)
        m_notifier = std::make_unique<Notifier>(platform);

    // The vault learns where the key lives and reports what it did to the key here.
    const QPointer<DeviceManager> self(this);
    Vault::configure(
        platform,
        [self](const QString &alert) {
            if (self)
                self->post(alert, LogEntry::Level::alert);
        },
        [self](const QString &warning) {
            if (self)
                self->post(warning, LogEntry::Level::warn);
        });

    m_recorder = std::make_unique<ClipRecorder>(platform);
    m_kept = std::make_unique<KeptClips>(
        platform.delay, [this](const QString &text, LogEntry::Level level) { post(text, level); },
        [this] { return m_quitBegun; });
    watchRecorder();
    // Settings are read without running their observers: nothing is written
    // back and the run mode waits for start-up.
    m_narration = fromRawValue<Narration>(platform.defaults->stringValue("narration").value_or(QString()))
                      .value_or(Narration::english);
    m_aiMode = defaultAIMode();
    m_runMode = fromRawValue<RunMode>(platform.defaults->stringValue("runMode").value_or(QString()))
                    .value_or(RunMode::standard);

    m_intel = std::make_unique<IntelEngine>(platform);
    m_analyst = std::make_unique<CloudAnalyst>(platform);
    // Queued: the scan finishes its reports, and the analyst its read, before a held read goes out.
    connect(m_intel.get(), &IntelEngine::lastScanChanged, this, &DeviceManager::retryHeldReads, Qt::QueuedConnection);
    connect(m_analyst.get(), &CloudAnalyst::busyChanged, this, &DeviceManager::retryHeldReads, Qt::QueuedConnection);
    m_ops = std::make_unique<OpsEngine>(platform);
    m_uplink = std::make_unique<Uplink>(platform);
    m_relay = std::make_unique<CloudRelay>(platform);
    m_whatsapp = std::make_unique<WhatsAppRelay>(platform);
    m_android = std::make_unique<AndroidBridge>(platform);
    m_discovery = std::make_unique<PrismDiscovery>(platform);
    m_rendezvous = std::make_unique<RendezvousClient>(platform);
    m_chat = std::make_unique<ChatEngine>(platform);
    m_mission = std::make_unique<MissionStore>(platform);

    const QDateTime now = platform.clock->now();
    m_bootDate = now;
    m_lastEventDate = now;
    m_lastEventMs = platform.clock->steadyMs();
    m_lastQuietNoteMs = m_lastEventMs;

    shared = this;
}

DeviceManager::~DeviceManager()
{
    if (m_monitorCancel)
        *m_monitorCancel = true;
    m_quitBegun = true;
    // Without a quit's turns the clip under way, and one stopped just
    // before, still end here: closed, sealed and told, each under the rule
    // of the quit under way. One that cannot be sealed is kept with its
    // mark, for the next start to seal.
    endRecordingAtQuit();
    const bool handedOver = m_recorder->endingsDue() > 0;
    m_recorder.reset();
    if (handedOver) {
        QuitWaits::waitAtQuit("pool", [](int ms) { return QThreadPool::globalInstance()->waitForDone(ms); });
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    // Lines already queued still reach the disk, unless it no longer answers.
    QuitWaits::waitAtQuit("log", [this](int ms) { return m_diskLog->flush(ms); });
}

void DeviceManager::endRecordingAtQuit()
{
    if (!m_recorder->isRecording())
        return;
    const CameraFeed *feed = m_recorder->feed();
    const QString code = feed ? feed->shortCode() : QString();
    const QPointer<DeviceManager> self(this);
    m_recorder->stop([self, code](const std::optional<QString> &file) {
        if (!self)
            return;
        self->setRecording(false);
        if (file)
            self->registerClip(*file, code, QStringLiteral("REC"), {});
    });
}

void DeviceManager::finishAtQuit(QuitWaits &waits)
{
    m_quitBegun = true;
    // The settings first, before any other work can use up the quit's
    // patience; saved on a thread of their own, so a disk that no longer
    // answers ends the process instead of holding it.
    if (Defaults *defaults = platform.defaults)
        waits.runOrEnd("settings", [defaults] { defaults->sync(); });
    // The clip under way ends as a stopped one does: the recorder closes it,
    // the shared pool seals it, and its lines come from the event loop.
    endRecordingAtQuit();
    // A capture's picture is made on the shared pool, its files by the
    // evidence writer, and its SAVED line comes from the event loop, each a
    // turn after the last.
    for (int turn = 0; turn < 3; ++turn) {
        waits.wait("recorder", [this](int ms) { return m_recorder->finishedWithin(ms); });
        waits.wait("pool", [](int ms) { return QThreadPool::globalInstance()->waitForDone(ms); });
        if (m_evidence)
            waits.wait("evidence", [this](int ms) { return m_evidence->waitForDone(ms); });
        QCoreApplication::sendPostedEvents();
    }
    waits.wait("log", [this](int ms) { return m_diskLog->flush(ms); });
}

// ---- Setting enumerations -------------------------------------------------

QString DeviceManager::rawValue(Narration v)
{
    return v == Narration::hindi ? QStringLiteral("हिं") : QStringLiteral("EN");
}

QString DeviceManager::rawValue(AIMode v)
{
    return v == AIMode::local ? QStringLiteral("LOCAL") : QStringLiteral("CLOUD");
}

QString DeviceManager::rawValue(RunMode v)
{
    return v == RunMode::alwaysOn ? QStringLiteral("ALWAYS-ON") : QStringLiteral("STANDARD");
}

QString DeviceManager::rawValue(ActivityFilter v)
{
    switch (v) {
    case ActivityFilter::all: return QStringLiteral("ALL");
    case ActivityFilter::alerts: return QStringLiteral("ALERTS");
    case ActivityFilter::ai: return QStringLiteral("AI");
    case ActivityFilter::motion: return QStringLiteral("MOTION");
    }
    return {};
}

template <> QList<DeviceManager::Narration> DeviceManager::allCases<DeviceManager::Narration>()
{
    return {Narration::english, Narration::hindi};
}

template <> QList<DeviceManager::AIMode> DeviceManager::allCases<DeviceManager::AIMode>()
{
    return {AIMode::cloud, AIMode::local};
}

template <> QList<DeviceManager::RunMode> DeviceManager::allCases<DeviceManager::RunMode>()
{
    return {RunMode::standard, RunMode::alwaysOn};
}

template <> QList<DeviceManager::ActivityFilter> DeviceManager::allCases<DeviceManager::ActivityFilter>()
{
    return {ActivityFilter::all, ActivityFilter::alerts, ActivityFilter::ai, ActivityFilter::motion};
}

// ---- Plain published fields -------------------------------------------------

#define KESTREL_SETTER(Name, field, Type)                                                                  \
    void DeviceManager::set##Name(Type v)                                                                  \
    {                                                                                                      \
        if (assignChanged(m_##field, std::move(v)))                                                        \
            emit field##Changed();                                                                         \
    }

KESTREL_SETTER(Feeds, feeds, QList<CameraFeed *>)
KESTREL_SETTER(PrimaryID, primaryID, std::optional<QString>)
KESTREL_SETTER(WatchedIDs, watchedIDs, QSet<QString>)
KESTREL_SETTER(ActivityFilter, activityFilter, ActivityFilter)
KESTREL_SETTER(FullscreenID, fullscreenID, std::optional<QString>)
KESTREL_SETTER(ShowAddFeed, showAddFeed, bool)
KESTREL_SETTER(CtxMenuPoint, ctxMenuPoint, QPointF)
KESTREL_SETTER(DraggingFeedID, draggingFeedID, std::optional<QString>)
KESTREL_SETTER(Authorized, authorized, bool)
KESTREL_SETTER(Flash, flash, bool)
KESTREL_SETTER(Armed, armed, bool)
KESTREL_SETTER(GridMode, gridMode, bool)
KESTREL_SETTER(ShowSettings, showSettings, bool)
KESTREL_SETTER(ShowMission, showMission, bool)
KESTREL_SETTER(ShowHeat, showHeat, bool)
KESTREL_SETTER(ShowMarks, showMarks, bool)
KESTREL_SETTER(ShowHUD, showHUD, bool)
KESTREL_SETTER(ShowFX, showFX, bool)
KESTREL_SETTER(SirenOn, sirenOn, bool)
KESTREL_SETTER(Recording, recording, bool)
KESTREL_SETTER(StorageBytes, storageBytes, qint64)
KESTREL_SETTER(ClipCount, clipCount, int)
KESTREL_SETTER(DisabledOpticsCount, disabledOpticsCount, int)
KESTREL_SETTER(ScanningLAN, scanningLAN, bool)
KESTREL_SETTER(DiscoveredHosts, discoveredHosts, QList<DiscoveredHost>)
KESTREL_SETTER(DiscoveringHosts, discoveringHosts, bool)
KESTREL_SETTER(DiscoveryStatus, discoveryStatus, std::optional<QString>)

#undef KESTREL_SETTER

void DeviceManager::setCtxMenuFeed(CameraFeed *feed)
{
    if (m_ctxMenuFeed == feed)
        return;
    m_ctxMenuFeed = feed;
    emit ctxMenuFeedChanged();
}

void DeviceManager::setRenamingFeed(CameraFeed *feed)
{
    if (m_renamingFeed == feed)
        return;
    m_renamingFeed = feed;
    emit renamingFeedChanged();
}

// Record lists have no value equality: every assignment is a change.
void DeviceManager::setSnapshots(QList<Snapshot> list)
{
    m_snapshots = std::move(list);
    emit snapshotsChanged();
}

void DeviceManager::setClips(QList<Clip> list)
{
    m_clips = std::move(list);
    emit clipsChanged();
}

// ---- Derived views over the feeds ---------------------------------------------

CameraFeed *DeviceManager::primary() const
{
    if (m_primaryID)
        for (CameraFeed *f : m_feeds)
            if (f->id() == *m_primaryID && !f->hiddenFromGrid())
                return f;
    for (CameraFeed *f : m_feeds)
        if (!f->hiddenFromGrid())
            return f;
    return nullptr;
}

bool DeviceManager::isWatched(const CameraFeed *feed) const
{
    if (m_watchedIDs.isEmpty() || m_watchedIDs.contains(feed->id()))
        return true;
    // A set that names no feed still on the wall would silently watch
    // nothing: it counts as empty, every feed watched.
    for (const CameraFeed *f : m_feeds)
        if (m_watchedIDs.contains(f->id()))
            return false;
    return true;
}

CameraFeed *DeviceManager::analysisSource() const
{
    if (CameraFeed *p = primary(); p && isWatched(p))
        return p;
    for (CameraFeed *f : m_feeds)
        if (isWatched(f) && !f->hiddenFromGrid())
            return f;
    return nullptr;
}

CameraFeed *DeviceManager::fullscreenFeed() const
{
    if (!m_fullscreenID)
        return nullptr;
    for (CameraFeed *f : m_feeds)
        if (f->id() == *m_fullscreenID)
            return f;
    return nullptr;
}

QList<ActivityEntry> DeviceManager::filteredActivity() const
{
    if (m_activityFilter == ActivityFilter::all)
        return m_activity;
    QList<ActivityEntry> kept;
    for (const ActivityEntry &e : m_activity) {
        const bool keep = (m_activityFilter == ActivityFilter::alerts && e.level == LogEntry::Level::alert)
                          || (m_activityFilter == ActivityFilter::ai && e.isAI)
                          || (m_activityFilter == ActivityFilter::motion && e.text.toLower().contains("movement"));
        if (keep)
            kept.append(e);
    }
    return kept;
}

void DeviceManager::toggleWatched(CameraFeed *feed)
{
    QSet<QString> ids = m_watchedIDs;
    const QString id = feed->id();
    if (ids.isEmpty()) {
        for (const CameraFeed *f : m_feeds)
            ids.insert(f->id());
        ids.remove(id);
    } else if (ids.contains(id)) {
        ids.remove(id);
    } else {
        ids.insert(id);
        if (ids.size() == m_feeds.size())
            ids.clear();
    }
    setWatchedIDs(ids);

    QString names = QStringLiteral("all cameras");
    if (!m_watchedIDs.isEmpty()) {
        QStringList codes;
        for (const CameraFeed *f : m_feeds)
            if (m_watchedIDs.contains(f->id()))
                codes << f->shortCode();
        names = codes.join(", ");
    }
    narrate(QStringLiteral("Live activity now derives from %1.").arg(names), LogEntry::Level::ok);
}

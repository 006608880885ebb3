// Start-up: wires the engines, asks for access, fills the wall and starts
// the monitoring loop, once per run.
#include "core/DeviceManager.h"
#include "core/EvidenceStore.h"
#include "core/KeptClips.h"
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
#include "ops/Notifier.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include "ops/Vault.h"
#include "platform/Defaults.h"
#include "platform/MediaAccess.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QPointer>
#include <QSet>

using Level = LogEntry::Level;

namespace {
constexpr auto repairedKey = "vaultUnsealed";
constexpr int maxRestoredFeeds = 64;

// The list as an older start stored it, one serialised value; nothing when
// it is not a list. Items that are no table are counted in `unreadable`.
std::optional<QList<QVariantMap>> oldFormRows(const std::optional<QVariantList> &old, int &unreadable)
{
    if (!old)
        return std::nullopt;
    QList<QVariantMap> rows;
    for (const QVariant &item : *old) {
        if (item.typeId() == QMetaType::QVariantMap)
            rows << item.toMap();
        else
            ++unreadable;
    }
    return rows;
}

// A camera can be restored from a row whose address and name are text;
// whatever else the row holds does not matter.
bool readable(const QVariantMap &row)
{
    for (const char *field : {"url", "label"}) {
        const auto it = row.constFind(QLatin1String(field));
        if (it != row.cend() && it->typeId() != QMetaType::QString)
            return false;
    }
    return true;
}

// Earlier builds named an unlabelled stream with a placeholder word and saved
// it; such a stream comes back under today's default name.
bool renameOldDefaultLabels(QList<QVariantMap> &rows)
{
    const QString label = QStringLiteral("label");
    bool renamed = false;
    for (QVariantMap &row : rows)
        if (row.value(label).toString() == QLatin1String("NETWORK RUZUZ")) {
            row.insert(label, DeviceManager::defaultNetworkLabel);
            renamed = true;
        }
    return renamed;
}

// The saved network feeds that can be read, and how many stored rows could
// not be (the whole list counts as one when it is not a list at all): one
// bad row costs only its own camera. The older form, and rows under the old
// default name, are read once and rewritten as rows, unless a row could not
// be read: the stored list then stays as it is until the next save.
struct SavedFeeds
{
    QList<QVariantMap> rows;
    int unreadable = 0;
    int stored = 0;
};
SavedFeeds savedNetworkFeeds(Defaults &defaults)
{
    const QString key = QStringLiteral("networkFeeds");
    SavedFeeds saved;
    std::optional<QList<QVariantMap>> rows = defaults.rows(key);
    const bool oldForm = !rows && defaults.contains(key);
    if (oldForm)
        rows = oldFormRows(defaults.list(key), saved.unreadable);
    if (!rows) {
        saved.unreadable = saved.stored = oldForm ? 1 : 0;
        return saved;
    }
    saved.stored = int(rows->size()) + saved.unreadable;
    for (const QVariantMap &row : *rows) {
        if (readable(row))
            saved.rows << row;
        else
            ++saved.unreadable;
    }
    const bool renamed = renameOldDefaultLabels(saved.rows);
    if ((oldForm || renamed) && saved.unreadable == 0)
        defaults.setRows(key, saved.rows);
    return saved;
}

} // namespace

void DeviceManager::repairLibraryOnce()
{
    Defaults &defaults = *platform.defaults;
    if (defaults.boolOr(repairedKey, false))
        return;
    // Sealed evidence is what the user chose while sealing is on; the repair
    // is for libraries sealed before anyone could choose, so a first start
    // with sealing on means there is nothing to repair, now or later.
    if (Vault::sealingEnabled()) {
        defaults.set(repairedKey, true);
        return;
    }
    QPointer<DeviceManager> self(this);
    Vault::unsealLibrary([self](int n) {
        if (!self)
            return;
        // Marked done only once it has finished, so an interrupted repair
        // resumes at the next start.
        self->platform.defaults->set(repairedKey, true);
        if (n < 1)
            return;
        self->post(QStringLiteral("REPAIRED %1 SAVED FILES — THEY OPEN IN FILES NOW").arg(n), Level::ok);
        self->narrate(QStringLiteral("Fixed %1 saved photos and clips that were locked to this app — they open "
                                     "in Files and the video player now.")
                          .arg(n),
                      Level::ok);
    });
}

QCoro::Task<> DeviceManager::boot()
{
    if (m_bootedOnce)
        co_return;
    m_bootedOnce = true;
    QPointer<DeviceManager> self(this);

    intel()->host = this;
    mission()->manager = this;
    analyst()->host = this;
    ops()->manager = this;
    uplink()->manager = this;
    relay()->manager = this;
    whatsapp()->manager = this;
    discovery()->manager = this;
    discovery()->start();
    rendezvous()->manager = this;
    rendezvous()->start();
    chat()->manager = this;

    if (const std::optional<QString> problem = platform.defaults->takeLoadProblem())
        post(*problem, LogEntry::Level::warn);
    if (SoundKit::shared)
        SoundKit::shared->play(Tone::boot);
    // A crash mid-save or mid-seal leaves temporary files; nothing lists
    // them, so they go now, before the repair below makes new ones.
    EvidenceStore::sweep(platform.places->evidenceDir());
    EvidenceStore::sweep(platform.places->clipsDir(), false);
    // Clips an older run left readable by others (a crash mid-recording) are made private.
    XdgPlaces::makeFilesPrivate(platform.places->clipsDir());
    // A clip the last run ended before sealing is sealed now; one that
    // cannot be yet waits with this run's kept clips.
    m_kept->takeMarked(platform.places->clipsDir());
    repairLibraryOnce();
    mission()->autoConfigurePending();
    if (Notifier::shared)
        Notifier::shared->boot();
    uplink()->boot();
    relay()->boot();
    whatsapp()->boot();
    applyRunMode();
    post(QStringLiteral("KESTREL//HOME v2.0 — BOOT SEQUENCE INITIATED"), Level::info);

    bool camera = true;
    bool microphone = true;
    if (MediaAccess *access = platform.access) {
        // Named before awaiting: GCC 12 mishandles awaited temporaries.
        QCoro::Task<bool> cameraAnswer = access->requestCamera();
        camera = co_await cameraAnswer;
        if (!self)
            co_return;
        QCoro::Task<bool> microphoneAnswer = access->requestMicrophone();
        microphone = co_await microphoneAnswer;
        if (!self)
            co_return;
    }
    setAuthorized(camera);
    if (!camera) {
        post(QStringLiteral("CAMERA AUTHORITY DENIED — GRANT IN SYSTEM SETTINGS"), Level::alert);
        co_return;
    }
    post(QStringLiteral("CAMERA AUTHORITY GRANTED"), Level::ok);
    if (microphone)
        post(QStringLiteral("AUDIO AUTHORITY GRANTED"), Level::ok);
    else
        post(QStringLiteral("MICROPHONE ACCESS DENIED — SOUND MONITORING OFF"), Level::warn);

    const QStringList disabled = platform.defaults->stringList(QStringLiteral("disabledOptics")).value_or(QStringList());
    setDisabledOpticsCount(int(QSet<QString>(disabled.cbegin(), disabled.cend()).size()));

    post(QStringLiteral("SCANNING OPTICAL BUS…"), Level::info);
    discover();

    const SavedFeeds saved = savedNetworkFeeds(*platform.defaults);
    // Not silent: the user would otherwise just find their cameras gone.
    if (saved.unreadable > 0 && saved.unreadable == saved.stored)
        post(QStringLiteral("SAVED NETWORK FEEDS UNREADABLE — NONE RESTORED"), Level::warn);
    else if (saved.unreadable > 0)
        post(QStringLiteral("SAVED NETWORK FEEDS PARTLY UNREADABLE — %1 OF %2 LEFT OUT")
                 .arg(saved.unreadable)
                 .arg(saved.stored),
             Level::warn);
    // Each stream costs threads and a connection; a file naming thousands
    // must not stall the start or starve the machine.
    int restored = 0;
    int leftOut = 0;
    for (const QVariantMap &entry : saved.rows) {
        if (entry.isEmpty() || !entry.contains(QStringLiteral("url")))
            continue;
        if (restored >= maxRestoredFeeds) {
            ++leftOut;
            continue;
        }
        const QString label = entry.value(QStringLiteral("label"), DeviceManager::defaultNetworkLabel).toString();
        if (addNetworkFeed(label, entry.value(QStringLiteral("url")).toString(), false))
            ++restored;
    }
    if (leftOut > 0)
        post(QStringLiteral("SAVED NETWORK FEEDS OVER %1 — %2 LEFT OUT").arg(maxRestoredFeeds).arg(leftOut),
             Level::warn);

    observeHotplug();
    intel()->probeStatus();
    analyst()->setUseLocal(aiMode() == AIMode::local);
    analyst()->boot(false);

    post(QStringLiteral("AUTO-SAVE ON — FRAMES SAVE ON MOTION, PEOPLE OR SOUND"), Level::ok);
    post(QStringLiteral("ALL SYSTEMS NOMINAL"), Level::ok);
    const int n = int(feeds().size());
    narrate(QStringLiteral("Kestrel is online, watching %1 camera%2. I'll describe everything I notice here in "
                           "real time.")
                .arg(n)
                .arg(n == 1 ? QString() : QStringLiteral("s")),
            Level::ok);
    narrate(QStringLiteral("How saving works: only unusual moments get kept — unchanged or repeated scenes are "
                           "skipped, and I keep the most recent 400 frames."),
            Level::ok);

    android()->manager = this;
    android()->boot();
    refreshStorage();
    loadClips();
    startMonitor();
    QCoro::Task<> firstScan = android()->scan();
    co_await firstScan;
}

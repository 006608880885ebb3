#include "core/DeviceManager.h"
#include "missions/MissionStore.h"
#include "feeds/CameraFeed.h"
#include "intel/IntelEngine.h"
#include "links/AndroidBridge.h"
#include "ops/OpsEngine.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/Platform.h"
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {
constexpr double darkScene = 0.02;
constexpr double triggerLit = 0.18;
constexpr double triggerDark = 0.5;
constexpr double motionCeiling = 0.85;
constexpr double releaseFactor = 0.45;
constexpr qint64 episodeQuietMs = 8000;
constexpr qint64 shortestEpisodeS = 3;
constexpr double loudDB = -18.0;
constexpr qint64 soundGapMs = 6000;
constexpr double firstSightDark = 0.05;
constexpr double goingDark = 0.035;
constexpr double lightsOn = 0.08;
constexpr int analysisWidth = 1024;
constexpr qint64 recentEventS = 90;
constexpr qint64 quietSpanS = 300;

// Truncation toward zero, as every figure in a message is written.
int whole(double v) { return int(std::trunc(v)); }

// Whether the camera shows what is in front of it now: it is live and its
// newest picture is recent for its pace, whatever its stream's own stall
// limit. Without a time for its picture, being live says so.
bool showsNow(const CameraFeed *feed)
{
    if (feed->status() != CameraFeed::Status::live)
        return false;
    const CameraWatch &watch = feed->watch();
    const qint64 last = watch.lastPictureMs();
    return last <= 0 || watch.nowMs() - last <= watch.frozenAfterMs();
}

// No temporaries inside co_await and no by-value class arguments: GCC 12
// may destroy them twice.
QCoro::Task<> monitorLoop(DeviceManager *owner, Delay *delay, const std::shared_ptr<bool> &cancelRef)
{
    const QPointer<DeviceManager> self(owner);
    const std::shared_ptr<bool> cancelled = cancelRef;
    while (!*cancelled) {
        auto pause = delay->sleep(1.0, self.data());
        co_await pause;
        if (!self)
            co_return;
        auto pass = self->tick();
        co_await pass;
    }
}
} // namespace

void DeviceManager::startMonitor()
{
    if (m_monitorCancel)
        *m_monitorCancel = true;
    m_monitorCancel = std::make_shared<bool>(false);
    monitorLoop(this, platform.delay, m_monitorCancel);
}

void DeviceManager::wireFeed(CameraFeed *feed)
{
    const QPointer<CameraFeed> guard(feed);
    connect(feed, &CameraFeed::nightNarration, this, [this, guard](const QString &text) {
        narrate(text, LogEntry::Level::ok, guard ? std::optional<QString>(guard->shortCode()) : std::nullopt);
    });
}

// Loop state of a feed that is no longer watched, or was off the wall, is
// dropped, so a feed that comes back starts afresh instead of from a stale
// episode, light or sound entry; all of a feed gone from the wall for good
// goes with its watch.
void DeviceManager::dropStaleLoopState()
{
    for (CameraFeed *f : std::as_const(m_feeds)) {
        CameraWatch &watch = f->watch();
        if (watch.seenAtPass + 1 != m_tickCount) {
            watch.loop = {};
            watch.scannedPicture.reset();
        } else if (!isWatched(f)) {
            watch.loop = {};
        }
        watch.seenAtPass = m_tickCount;
    }
}

QCoro::Task<> DeviceManager::tick()
{
    const QPointer<DeviceManager> self(this);
    ++m_tickCount;
    const QDateTime now = platform.clock->now();
    // Episodes and the gap between sound alerts are durations, on the steady clock.
    const qint64 nowMs = platform.clock->steadyMs();
    dropStaleLoopState();
    m_mission->rollDayIfNeeded();
    // A camera that stopped sending keeps its last picture: its people are
    // no longer in view, whatever that picture shows. A stream that stalls
    // with its connection open is live until its stall limit, yet the same.
    // Its return is judged in the pass it shows again, scanned or not.
    for (CameraFeed *f : std::as_const(m_feeds)) {
        const bool shows = showsNow(f);
        f->setPictureFrozen(!shows && f->status() == CameraFeed::Status::live);
        m_intel->followCamera(f, shows);
    }

    QList<QPointer<CameraFeed>> wallCopy;
    for (CameraFeed *f : m_feeds)
        wallCopy.append(f);

    for (const QPointer<CameraFeed> &feed : wallCopy) {
        if (!self)
            co_return;
        if (!feed || !m_feeds.contains(feed.data()) || !isWatched(feed))
            continue;
        const QString id = feed->id();
        const QString code = feed->shortCode();
        const bool live = feed->status() == CameraFeed::Status::live;
        // Re-read after every suspension: the feed may have left meanwhile.
        const auto marks = [&feed]() -> CameraWatch::Loop & { return feed->watch().loop; };

        // Readouts of a feed that is not live are frozen: they raise nothing.
        if (live) {
            const double luma = feed->luma();
            const double motion = feed->motion();
            const double thr = luma < darkScene ? triggerDark : triggerLit;
            const bool counts = thr < motion && motion < motionCeiling;

            // An episode whose last motion is 8 s old is over before this pass
            // is judged, so stale motion never keeps one open.
            if (marks().motionStart) {
                const qint64 start = *marks().motionStart;
                if (nowMs - marks().lastMotion.value_or(start) >= episodeQuietMs) {
                    marks().motionStart.reset();
                    if (const qint64 n = (nowMs - start) / 1000; n >= shortestEpisodeS)
                        narrate(QStringLiteral("Movement on the %1 settled after %2s.").arg(feed->humanName(), QString::number(n)),
                                LogEntry::Level::ok, code);
                }
            }

            if (counts && !marks().motionStart) {
                marks().motionStart = nowMs;
                const int pct = whole(motion * 100);
                const QString trigger = QStringLiteral("MOTION Δ%1%").arg(pct);
                auto saving = autoCapture(feed, trigger, false);
                const auto snapshot = co_await saving;
                if (!self)
                    co_return;
                if (!feed)
                    continue;
                post(QStringLiteral("MOTION DETECTED %1 Δ%2%").arg(code).arg(pct), LogEntry::Level::alert);
                narrate(QStringLiteral("Movement started on the %1.").arg(feed->humanName())
                            + (snapshot ? QStringLiteral(" Snapshot saved — tap to view.") : QString()),
                        LogEntry::Level::alert, code, snapshot ? std::optional<QUuid>(snapshot->id) : std::nullopt);
                fireSiren();
                if (m_primaryID && *m_primaryID == id)
                    autoClip(feed, 12);
            }
            // Motion above the release level keeps an open episode alive.
            if (counts || motion > thr * releaseFactor)
                marks().lastMotion = nowMs;

            if (feed->hasAudio() && feed->audioDB() > loudDB && !m_ops->audioTainted()) {
                const int dB = whole(feed->audioDB());
                const QString trigger = QStringLiteral("AUDIO %1dB").arg(dB);
                auto saving = autoCapture(feed, trigger, false);
                const auto snapshot = co_await saving;
                if (!self)
                    co_return;
                if (!feed)
                    continue;
                if (!marks().lastAudioAlert || nowMs - *marks().lastAudioAlert > soundGapMs) {
                    marks().lastAudioAlert = nowMs;
                    post(QStringLiteral("AUDIO SPIKE %1 %2 dBFS").arg(code).arg(dB), LogEntry::Level::alert);
                    narrate(QStringLiteral("Loud sound near the %1.").arg(feed->humanName()), LogEntry::Level::alert,
                            code, snapshot ? std::optional<QUuid>(snapshot->id) : std::nullopt);
                }
            }

            // Before its first measurement a feed's luma is no reading: its
            // first measured level is its first sight.
            if (!feed->measuredYet())
                continue;
            const double lum = feed->luma();
            const bool wasDark = marks().dark.value_or(lum < firstSightDark);
            bool isDark;
            if (lum < goingDark) {
                isDark = true;
                if (!wasDark)
                    narrate(QStringLiteral("The %1 view went dark — lights off or lens covered.").arg(feed->humanName()),
                            LogEntry::Level::warn, code);
            } else {
                isDark = wasDark && lum <= lightsOn;
                if (wasDark && !isDark)
                    narrate(QStringLiteral("The %1 view brightened — lights are on.").arg(feed->humanName()),
                            LogEntry::Level::warn, code);
            }
            marks().dark = isDark;
        }
    }

    if (m_tickCount % 2 == 0) {
        auto scan = sceneScan();
        co_await scan;
        if (!self)
            co_return;
    }

    {
        const CameraFeed *p = primary();
        m_ops->tick(m_intel->humanPresent(), m_intel->humanCount(), p ? p->audioDB() : -60.0,
                    m_intel->presenceHeld());
    }

    // Held reads go before an automatic one, and the one waited for too long is said.
    retryHeldReads();
    const int interval = platform.clock->msSince(m_lastEventMs) < recentEventS * 1000 ? 8 : 45;
    if (m_tickCount % interval == 0)
        requestAnalysis(QStringLiteral("LIVE WATCH"), nullptr, false, false);

    // One phone pass can take minutes (an install alone may take 90 s); it
    // runs on by itself and the bridge refuses a second one meanwhile.
    if (m_tickCount % 20 == 0)
        m_android->scan();
    if (m_tickCount % 15 == 0)
        sceneNote();
    if (m_tickCount % 60 == 0)
        quietNote();
    if (m_tickCount % 20 == 0)
        refreshStorage();
    if (m_tickCount % 60 == 0)
        statusLine();
}

// The vision scan reads a 1024-wide frame made off the main thread, of a
// camera that is live while it is made.
QCoro::Task<> DeviceManager::sceneScan()
{
    const QPointer<DeviceManager> self(this);
    const QPointer<CameraFeed> source = analysisSource();
    if (!source || !showsNow(source))
        co_return;
    const FeedPicture picture = source->newestPicture();
    if (picture.isNull())
        co_return;
    // A picture scanned already is no new sighting: a frozen one would keep
    // its people in view for ever.
    if (source->watch().scannedPicture == picture.stamp().number)
        co_return;
    source->watch().scannedPicture = picture.stamp().number;
    const QString code = source->shortCode();
    const bool night = source->nightOn();
    QFuture<QImage> making = QtConcurrent::run(&DeviceManager::analysisImageOf, picture, night, analysisWidth);
    const QImage image = co_await making;
    if (!self || image.isNull() || !source || source->status() != CameraFeed::Status::live)
        co_return;
    auto scanning = m_intel->scan(image, code);
    co_await scanning;
    if (!self)
        co_return;
    m_ops->scanText(image);
}

void DeviceManager::sceneNote()
{
    const QVector<SceneLabel> &labels = m_intel->labels();
    if (labels.isEmpty())
        return;
    const QString top = labels.first().name;
    const qint64 sinceMs = platform.clock->msSince(m_lastSceneNoteMs);
    if (!(sinceMs > 40000 && (top != m_lastSceneTop || sinceMs > 120000)))
        return;
    const CameraFeed *src = analysisSource();
    if (!src)
        return;
    m_lastSceneTop = top;
    m_lastSceneNoteMs = platform.clock->steadyMs();

    QStringList parts;
    if (m_intel->humanPresent()) {
        QString people = m_intel->humanCount() == 1 ? QStringLiteral("one person")
                                                    : QStringLiteral("%1 people").arg(m_intel->humanCount());
        people += QStringLiteral(" in frame");
        for (const SceneMark &m : m_intel->marks())
            if (m.kind == SceneMark::Kind::human && m.rect.width() * m.rect.height() > 0.4) {
                people += QStringLiteral(", very close to the camera");
                break;
            }
        parts << people;
    }
    if (const QStringList animals = m_intel->animalsInView(); !animals.isEmpty())
        parts << QStringLiteral("animal in view: ") + SceneReadings::inWords(animals).join(QStringLiteral(", "));
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, labels.size()); ++i)
        names << labels[i].name.toLower();
    if (const QString joined = names.join(QStringLiteral(", ")); !joined.isEmpty())
        parts << QStringLiteral("scene reads as: ") + joined;
    QStringList objects;
    for (const SceneMark &m : m_intel->marks())
        if (m.kind == SceneMark::Kind::object && !objects.contains(m.label.toLower()))
            objects << m.label.toLower();
    if (!objects.isEmpty())
        parts << QStringLiteral("objects marked: ") + objects.join(QStringLiteral(", "));
    if (parts.isEmpty())
        return;
    narrate(QStringLiteral("On the %1: %2.").arg(src->humanName(), parts.join(QStringLiteral(" · "))),
            LogEntry::Level::info, src->shortCode());
}

void DeviceManager::quietNote()
{
    const qint64 quietMs = platform.clock->msSince(m_lastEventMs);
    if (!(quietMs > quietSpanS * 1000 && platform.clock->msSince(m_lastQuietNoteMs) > quietSpanS * 1000))
        return;
    m_lastQuietNoteMs = platform.clock->steadyMs();
    const qint64 minutes = quietMs / 60000;
    narrate(QStringLiteral("All quiet — no movement or notable sound for %1 minutes.").arg(minutes),
            LogEntry::Level::ok);
}

void DeviceManager::statusLine()
{
    // People held through their camera's short stop are still in view.
    const QString people = m_intel->humanPresent()  ? QStringLiteral("HUMAN x%1").arg(m_intel->humanCount())
                           : m_intel->presenceHeld() ? QStringLiteral("HUMAN x%1").arg(m_intel->heldCount())
                                                     : QStringLiteral("CLEAR");
    post(QStringLiteral("ALL GOOD — %1 CAMERAS · PEOPLE %2 · AUTO-SAVE %3")
             .arg(m_feeds.size(), 2, 10, QLatin1Char('0'))
             .arg(people, m_armed ? QStringLiteral("ARMED") : QStringLiteral("STANDBY")),
         LogEntry::Level::info);
}

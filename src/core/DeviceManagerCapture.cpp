#include "core/DeviceManager.h"
#include "core/EvidenceStore.h"
#include "feeds/CameraFeed.h"
#include "feeds/FrameImage.h"
#include "feeds/FrameMeasure.h"
#include "feeds/NightVision.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "ops/SoundKit.h"
#include "ops/Vault.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <cmath>

namespace {
constexpr double usableLuma = 0.02;
constexpr double usableDetail = 5.0;
constexpr float changedEnough = 8.0f;
// What a feed's resolution reads before its first measurement.
const QString unmeasuredResolution = QStringLiteral("----x----");
constexpr qint64 darkRetryMs = 10'000;
constexpr int snapshotCap = 120;
constexpr double flashSeconds = 0.18;
constexpr qint64 sirenGapMs = 8000;

int cooldownSeconds(const QString &kind)
{
    if (kind == QLatin1String("MOTION") || kind == QLatin1String("AUDIO"))
        return 300;
    if (kind == QLatin1String("ANIMAL"))
        return 600;
    if (kind == QLatin1String("PERSON"))
        return 120;
    return 60;
}

// The still as the viewer shows it: full size, boosted while night vision is on.
QImage stillImageOf(const FramePtr &frame, bool night)
{
    const QImage image = FrameImage::toImage(frame);
    return image.isNull() || !night ? image : NightVision::rendered(image, NightVision::still);
}

// True when the still is the frame itself, shared rather than converted.
bool wrapsAsIs(const Frame &frame, bool night)
{
    return !night && frame.isValid() && frame.format() == Frame::Format::BGRA && frame.stride(0) % 4 == 0
        && reinterpret_cast<uintptr_t>(frame.plane(0)) % 4 == 0;
}

// Resumes the awaiting coroutine with the store's report on the main thread.
struct SaveAwaiter
{
    EvidenceStore *store;
    EvidenceShot shot;
    QObject *receiver;
    EvidenceResult result;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        store->save(std::move(shot), receiver, [this, h](const EvidenceResult &r) {
            result = r;
            h.resume();
        });
    }
    EvidenceResult await_resume() { return std::move(result); }
};
// The answer lands on the listed snapshot, if it is still listed.
QCoro::Task<> checkSensitive(DeviceManager *manager, const QUuid &idRef, const QImage &imageRef,
                             const QString &fileNameRef)
{
    const QUuid id = idRef;
    const QPointer<DeviceManager> owner(manager);
    const QImage image = imageRef;
    const QString fileName = fileNameRef;
    auto checking = IntelEngine::checkSensitive(image);
    const std::optional<bool> flagged = co_await checking;
    if (!flagged || !owner)
        co_return;
    QList<Snapshot> list = owner->snapshots();
    for (Snapshot &s : list)
        if (s.id == id) {
            s.flagged = *flagged;
            owner->setSnapshots(list);
            if (*flagged)
                owner->post(QStringLiteral("NSFW SHIELD: SENSITIVE CONTENT FLAGGED IN %1").arg(fileName),
                            LogEntry::Level::alert);
            break;
        }
}
} // namespace

QCoro::Task<EvidenceResult> DeviceManager::saveEvidence(EvidenceShot &shotRef)
{
    if (!m_evidence)
        m_evidence = std::make_unique<EvidenceStore>(platform.places->evidenceDir(), platform.clock);
    SaveAwaiter saving{m_evidence.get(), std::move(shotRef), this, {}};
    EvidenceResult result = co_await saving;
    co_return result;
}

void DeviceManager::waitForEvidence()
{
    if (m_evidence)
        m_evidence->waitForDone();
}

QCoro::Task<std::optional<Snapshot>> DeviceManager::autoCapture(CameraFeed *feed, const QString &triggerRef,
                                                                 bool force)
{
    const QString trigger = triggerRef;
    if (!m_armed)
        co_return std::nullopt;
    const QString kind = trigger.section(QLatin1Char(' '), 0, 0);
    // Cooldowns are durations: a step of the wall clock neither ends nor lengthens them.
    const qint64 now = platform.clock->steadyMs();
    CameraWatch::Captures &marks = feed->watch().captures;
    const auto found = marks.last.constFind(kind);
    const std::optional<CameraWatch::Captures::Mark> earlier =
        found == marks.last.constEnd() ? std::nullopt : std::optional(*found);
    const qint64 cooldownMs = qint64(cooldownSeconds(kind)) * 1000;
    if (!force && earlier && now - earlier->atMs <= cooldownMs)
        co_return std::nullopt;
    if (!force && marks.darkRetryAtMs.contains(kind) && now <= marks.darkRetryAtMs.value(kind))
        co_return std::nullopt;

    const FramePtr frame = feed->latestFrame();
    const std::vector<float> grid = CameraFeed::lumaGrid(frame);
    // One grid serves both gates (a feed without a frame measures 0 and 0).
    // A feed with pictures but none measured yet (a slow stream measures one
    // in five) has no brightness to judge: not known is not dark.
    const auto q = FrameMeasure::quality(grid);
    const bool judged = frame || feed->newestPicture().isNull();
    if (judged && !(q.luma > usableLuma && q.detail > usableDetail)) {
        // A dark frame holds the trigger back only briefly, so the first
        // usable frame after the lights come on is saved; the line is written
        // once per cooldown so a dark, loud room does not fill the log.
        marks.darkRetryAtMs.insert(kind, now + darkRetryMs);
        const auto lastLine = marks.darkLineAtMs.constFind(kind);
        if (lastLine == marks.darkLineAtMs.constEnd() || now - *lastLine > cooldownMs) {
            marks.darkLineAtMs.insert(kind, now);
            post(QStringLiteral("FRAME SKIPPED %1 — TOO DARK TO BE USEFUL (D%2)")
                     .arg(feed->shortCode())
                     .arg(int(std::trunc(q.detail))),
                 LogEntry::Level::warn);
        }
        co_return std::nullopt;
    }
    marks.darkRetryAtMs.remove(kind);

    const quint64 mine = ++m_captureCount;
    std::optional<CameraWatch::Captures::Grid> before;
    if (frame && !grid.empty()) {
        const QVector<float> fresh(grid.begin(), grid.end());
        const std::optional<CameraWatch::Captures::Grid> &old = marks.grid;
        if (!force && old && old->grid.size() == fresh.size()) {
            float sum = 0;
            for (qsizetype i = 0; i < fresh.size(); ++i)
                sum += std::fabs(fresh[i] - old->grid[i]);
            if (sum / float(fresh.size()) < changedEnough) {
                marks.last.insert(kind, {now, mine});
                post(QStringLiteral("FRAME SKIPPED %1 — NOTHING CHANGED SINCE THE LAST ONE").arg(feed->shortCode()),
                     LogEntry::Level::warn);
                co_return std::nullopt;
            }
        }
        before = old;
        marks.grid = CameraWatch::Captures::Grid{fresh, mine};
    }

    // The cooldown holds while the capture runs, so the same trigger does not
    // start a second one meanwhile.
    marks.last.insert(kind, {now, mine});
    const QPointer<DeviceManager> self(this);
    const QPointer<CameraFeed> target(feed);
    auto saving = capture(feed, trigger);
    std::optional<Snapshot> saved = co_await saving;
    if (!self)
        co_return std::nullopt;
    if (!saved && target) {
        // Nothing was saved: no cooldown silences the trigger (the next one
        // may find the fault gone), and this is no picture to compare the
        // next one with. What a capture wrote meanwhile stays.
        CameraWatch::Captures &left = target->watch().captures;
        if (left.grid && left.grid->capture == mine)
            left.grid = before;
        if (const auto it = left.last.find(kind); it != left.last.end() && it->capture == mine) {
            if (earlier)
                *it = *earlier;
            else
                left.last.erase(it);
        }
    }
    if (target)
        requestAnalysis(trigger, target, false, false);
    co_return saved;
}

QCoro::Task<std::optional<Snapshot>> DeviceManager::capture(CameraFeed *feed, const QString &triggerRef)
{
    const QString trigger = triggerRef;
    const QPointer<DeviceManager> self(this);
    const QString code = feed->shortCode();
    // Evidence is the full picture, whatever size the feed decodes at now.
    const FeedPicture picture = feed->newestPicture();
    const auto noFrame = [this, &code] {
        post(QStringLiteral("CAPTURE FAILED %1 — NO FRAME IN BUFFER").arg(code), LogEntry::Level::alert);
    };
    if (picture.isNull()) {
        noFrame();
        co_return std::nullopt;
    }

    // The scene values are those held at the moment of the request.
    EvidenceShot shot;
    shot.trigger = trigger;
    EvidenceFacts &facts = shot.facts;
    facts.aiReport = m_intel->aiReport().value_or(QString());
    // Named or not: an animal not yet named is on the evidence as one.
    facts.animals = m_intel->animalsInView();
    facts.audioDB = feed->audioDB();
    facts.cloudReport = m_analyst->report().value_or(QString());
    facts.cloudThreat = m_analyst->threat();
    facts.code = code;
    facts.device = feed->name();
    facts.humanCount = m_intel->humanCount();
    facts.humanPresent = m_intel->humanPresent();
    facts.luma = feed->luma();
    facts.motion = feed->motion();
    facts.nightVision = feed->nightOn();
    facts.resolution = feed->resolution();
    const bool measuredYet = feed->measuredYet();
    for (const SceneLabel &l : m_intel->labels())
        facts.sceneLabels.append({l.name, l.confidence});
    if (Vault::sealingEnabled())
        shot.seal = [](const QByteArray &plain) { return Vault::seal(plain); };

    const QString deviceName = facts.device;
    const bool night = feed->nightOn();
    if (const FramePtr ready = picture.decodedFull(); ready && wrapsAsIs(*ready, night)) {
        // Nothing to convert: the still borrows the frame's pixels, so a
        // round trip through the pool would cost more than the work.
        shot.frame = FrameImage::toImage(ready);
    } else {
        QFuture<QImage> making = QtConcurrent::run([picture, night] { return stillImageOf(picture.full(), night); });
        shot.frame = co_await making;
        if (!self)
            co_return std::nullopt;
    }
    if (shot.frame.isNull()) {
        noFrame();
        co_return std::nullopt;
    }
    // A feed that has measured none of its pictures yet (a stream measures
    // one in five) has no brightness or size to tell: the captured picture's
    // own are recorded, never a dark, sizeless one.
    if (!measuredYet) {
        const FramePtr measured = picture.continuous();
        facts.luma = measured ? CameraFeed::meanLuma(measured) : 0;
        if (facts.resolution == unmeasuredResolution) {
            const QSize size = picture.fullSize().isEmpty() ? shot.frame.size() : picture.fullSize();
            facts.resolution = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        }
    }

    setFlash(true);
    platform.delay->after(flashSeconds, this, [this] { setFlash(false); });

    auto saving = saveEvidence(shot);
    const EvidenceResult r = co_await saving;
    if (!self)
        co_return std::nullopt;
    if (!r.ok) {
        // Nothing was listed: the failure is said, never a saved frame.
        post(QStringLiteral("CAPTURE FAILED %1 — FRAME NOT SAVED: %2").arg(code, r.error),
             LogEntry::Level::alert);
        co_return std::nullopt;
    }

    Snapshot snap(r.date, r.path, r.thumbnail, deviceName, code, trigger);
    m_snapshots.prepend(snap);
    if (m_snapshots.size() > snapshotCap)
        m_snapshots.erase(m_snapshots.begin() + snapshotCap, m_snapshots.end());
    emit snapshotsChanged();
    post(QStringLiteral("SAVED %1 [%2] → %3").arg(code, trigger, r.fileName), LogEntry::Level::ok);
    // A frame sealed: clips kept plain for want of a key may be sealed now.
    if (Vault::sealingEnabled())
        lookAtKeptClips();

    checkSensitive(this, snap.id, r.thumbnail, r.fileName);

    co_return snap;
}

void DeviceManager::fireSiren()
{
    if (!m_sirenOn || platform.clock->msSince(m_lastSirenMs) <= sirenGapMs)
        return;
    m_lastSirenMs = platform.clock->steadyMs();
    // The siren sounds over the line that announces the event; like every
    // tone it still waits for a tone already playing.
    if (SoundKit::shared)
        SoundKit::shared->play(Tone::alert, 0, SoundKit::Speech::ignore);
}

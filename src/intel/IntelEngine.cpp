#include "intel/IntelEngine.h"
#include "feeds/CameraFeed.h"
#include "intel/IntelHost.h"
#include "intel/LocalModelServer.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <algorithm>
#include <cmath>

namespace {
const QString probing = QStringLiteral("PROBING…");
const QString noShield = QStringLiteral("UNAVAILABLE · NO SENSITIVE-CONTENT MODEL");
// A model server that hangs must not keep a report pending for ever.
constexpr double reportProbeSeconds = 5;
constexpr double reportReplySeconds = 25;
constexpr int absentScansToClear = 6;
constexpr qint64 sensitiveGapMs = 180 * 1000;

QString labelName(const QString &identifier)
{
    QString name = identifier;
    name.replace(u'_', u' ');
    return name.toUpper();
}

// The five surest whole-picture labels above 0.2.
QVector<std::pair<QString, double>> topLabels(const VisionBackend::Findings &f)
{
    QVector<std::pair<QString, double>> out;
    for (const VisionBackend::Label &l : f.labels) {
        if (out.size() == 5)
            break;
        if (float(l.confidence) > 0.2f)
            out.append({labelName(l.identifier), l.confidence});
    }
    return out;
}

QStringList animalsOf(const VisionBackend::Findings &f)
{
    QSet<QString> names;
    for (const VisionBackend::Animal &a : f.animals)
        for (const VisionBackend::Label &l : a.labels)
            names.insert(l.identifier.toUpper());
    return QStringList(names.begin(), names.end());
}

// Each animal by the name its mark shows, and one that has none yet as an animal.
QStringList animalsInViewOf(const VisionBackend::Findings &f)
{
    QStringList out;
    for (const VisionBackend::Animal &a : f.animals) {
        const QString name = a.labels.isEmpty() ? SceneReadings::unnamedAnimal() : a.labels.first().identifier.toUpper();
        if (!out.contains(name))
            out << name;
    }
    return out;
}
} // namespace

const QString IntelEngine::reportInstructions =
    QStringLiteral("You are KESTREL, a home surveillance AI. Reply with ONE terse upper-case situation report line, "
                   "max 16 words, no punctuation except periods.");

IntelEngine::IntelEngine(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), coreStatus(probing), shieldStatus(probing)
{
    // The backend looks at one picture at a time.
    visionPool.setMaxThreadCount(1);
}

IntelEngine::~IntelEngine()
{
    scanWork.waitForFinished();
    probeWork.waitForFinished();
    for (QFuture<void> &f : lookWork)
        f.waitForFinished();
}

double IntelEngine::iou(const QRectF &a, const QRectF &b)
{
    const QRectF inter = a.intersected(b);
    if (inter.isNull() || !(inter.width() > 0) || !(inter.height() > 0))
        return 0;
    const double interArea = inter.width() * inter.height();
    const double unionArea = a.width() * a.height() + b.width() * b.height() - interArea;
    if (!(unionArea > 0))
        return 0;
    return interArea / unionArea;
}

std::optional<std::pair<QString, double>> IntelEngine::classifyCrop(VisionBackend &backend, const QImage &frame,
                                                                    const QRectF &r)
{
    const double w = frame.width(), h = frame.height();
    const double left = r.left() * w, top = (1 - r.bottom()) * h;
    const double right = left + r.width() * w, bottom = top + r.height() * h;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return std::nullopt;
    // The smallest whole-pixel rectangle holding the box.
    const double x0 = std::floor(left), y0 = std::floor(top), x1 = std::ceil(right), y1 = std::ceil(bottom);
    if (x1 - x0 <= 24 || y1 - y0 <= 24)
        return std::nullopt;
    const QRectF wanted(x0, y0, x1 - x0, y1 - y0);
    const QRect cut = wanted.intersected(QRectF(frame.rect())).toAlignedRect();
    if (cut.isEmpty())
        return std::nullopt;
    const QImage crop = frame.copy(cut);
    if (crop.isNull())
        return std::nullopt;
    const QVector<VisionBackend::Label> found = backend.classify(crop);
    for (const VisionBackend::Label &l : found)
        if (float(l.confidence) > 0.15f)
            return std::make_pair(labelName(l.identifier), l.confidence);
    return std::nullopt;
}

IntelEngine::Outcome IntelEngine::look(VisionBackend *backend, const QImage &frame, VisionBackend::Camera &camera,
                                       const QDateTime &at)
{
    // An exception here would end the program: a failed analysis is an empty one.
    Outcome out;
    try {
        const VisionBackend::Findings f = backend->analyse(frame, camera, at);
        out.labels = topLabels(f);
        out.firstLook = f.firstLook;
        out.humanCount = int(f.people.size());
        out.animals = animalsOf(f);
        out.animalsInView = animalsInViewOf(f);
        out.unnamedAnimals = int(std::count_if(f.animals.begin(), f.animals.end(),
                                               [](const VisionBackend::Animal &a) { return a.labels.isEmpty(); }));

        for (qsizetype i = 0; i < f.people.size(); ++i)
            out.marks.append({QStringLiteral("human-%1").arg(i), f.people[i],
                              QString::asprintf("SUBJECT %02d", int(i + 1)), 1.0, SceneMark::Kind::human});
        for (qsizetype i = 0; i < f.animals.size(); ++i) {
            const VisionBackend::Animal &a = f.animals[i];
            const bool named = !a.labels.isEmpty();
            // Unnamed, it shows how sure the detector is of the animal itself.
            out.marks.append({QStringLiteral("animal-%1").arg(i), a.rect,
                              named ? a.labels.first().identifier.toUpper() : SceneReadings::unnamedAnimal(),
                              named ? a.labels.first().confidence : std::clamp(a.score, 0.0, 1.0),
                              SceneMark::Kind::animal});
        }
        int objects = 0;
        for (qsizetype i = 0; i < std::min<qsizetype>(3, f.salient.size()); ++i) {
            const QRectF box = f.salient[i];
            const bool covered = std::any_of(out.marks.begin(), out.marks.end(),
                                             [&](const SceneMark &m) { return iou(box, m.rect) > 0.45; });
            if (covered)
                continue;
            const auto named = classifyCrop(*backend, frame, box);
            if (!named)
                continue;
            out.marks.append({QStringLiteral("obj-%1").arg(objects++), box, named->first, named->second,
                              SceneMark::Kind::object});
        }
    } catch (...) {
        out = Outcome{};
    }
    return out;
}

std::optional<QString> IntelEngine::feedIDOf(const QString &sourceCode) const
{
    if (!host)
        return std::nullopt;
    for (const CameraFeed *f : host->feeds())
        if (f->shortCode() == sourceCode)
            return f->id();
    return std::nullopt;
}

QCoro::Task<> IntelEngine::scan(const QImage &frameRef, const QString &codeRef)
{
    const QImage frame = frameRef;
    const QString sourceCode = codeRef;
    if (scanning)
        co_return;
    scanned.append(sourceCode);
    if (scanned.size() > scannedKept)
        scanned.removeFirst();
    VisionBackend *backend = platform.vision;
    if (!backend || frame.isNull())
        co_return;
    scanning = true;
    // Taken now: the feed list may change while the frame is read.
    const std::optional<QString> feedID = feedIDOf(sourceCode);
    const QPointer<IntelEngine> self(this);
    // A camera looked at shows again, whether or not a pass saw it first.
    CameraFeed *feed = feedID ? feedOf(*feedID) : nullptr;
    if (feed && !feed->watch().showing())
        cameraBack(*feed);
    const quint64 stopsBefore = feed ? feed->watch().stops() : 0;
    // What the backend keeps of the camera is in its watch, lent to this
    // scan: a short code can pass to another camera, a watch cannot. Its
    // memory ages by steady time: a step of the wall clock is no time passing.
    const auto camera = std::make_shared<VisionBackend::Camera>();
    camera->id = feedID.value_or(QString());
    const QPointer<CameraFeed> lender(feed);
    const quint64 forgetsBefore = feed ? feed->watch().vision.forgets : 0;
    if (feed) {
        CameraWatch &watch = feed->watch();
        camera->memory = std::move(watch.vision.memory);
        camera->held = std::exchange(watch.vision.held, false);
        camera->usualGapMs = watch.usualLongestGapMs();
        // Scanned last, and sending since without a stop (a stop holds it):
        // however late this scan comes, the delay is the machine's.
        const qint64 now = platform.clock->steadyMs();
        camera->followed = marksFeed == feedID && watch.lastPictureMs() > watch.vision.scannedAtMs;
        watch.vision.scannedAtMs = now;
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(platform.clock->steadyMs());
    QFuture<Outcome> working = QtConcurrent::run(&visionPool, [backend, frame, camera, at] {
        return look(backend, frame, *camera, at);
    });
    scanWork = working;
    const Outcome found = co_await working;
    if (!self)
        co_return;
    // The memory goes back to its camera, unless the camera left or its
    // memory was dropped meanwhile.
    if (lender && lender->watch().vision.forgets == forgetsBefore && feedOf(lender->id()) == lender.data())
        lender->watch().vision.memory = std::move(camera->memory);
    // A scan that outlives its camera's stop, or the camera, is of a view gone.
    feed = feedID ? feedOf(*feedID) : nullptr;
    if (feedID && (!feed || feed->watch().stops() != stopsBefore || !feed->watch().showing())) {
        scanning = false;
        co_return;
    }

    // Presence belongs to the camera it was seen on: after a change of the
    // scanned camera it starts afresh, and the old camera's people are
    // neither cleared on nor carried over to the new one; nor held for it,
    // as a camera not scanned has no presence to hold.
    if (feedID != marksFeed) {
        if (CameraWatch *old = marksFeed ? watchOf(*marksFeed) : nullptr)
            old->hold.reset();
        absentStreak = 0;
        if (present) {
            present = false;
            emit humanPresentChanged();
        }
    }
    const bool wasPresent = present;
    publishScan(found, feedID);

    static const QStringList intimate = {QStringLiteral("ADULT"),    QStringLiteral("BRASSIERE"),
                                         QStringLiteral("UNDERWEAR"), QStringLiteral("LINGERIE"),
                                         QStringLiteral("NUDE"),     QStringLiteral("SWIMSUIT")};
    const bool intimateScene = std::any_of(sceneLabels.begin(), sceneLabels.end(), [](const SceneLabel &l) {
        return std::any_of(intimate.begin(), intimate.end(), [&](const QString &t) { return l.name.contains(t); });
    });
    const qint64 now = platform.clock->steadyMs();
    if (intimateScene && (!lastSensitiveNote || now - *lastSensitiveNote > sensitiveGapMs)) {
        lastSensitiveNote = now;
        if (host)
            host->requestAnalysis(QStringLiteral("INTIMATE SCENE"), nullptr, true, false);
    }

    // People held through a stop: the first scan back that could confirm
    // anyone settles them, as still there (no second arrival) or gone.
    bool resumed = false;
    if (feed && feed->watch().hold && feed->watch().hold->back) {
        if (present) {
            feed->watch().hold.reset();
            resumed = true;
        } else if (!found.firstLook) {
            holdEnds(*feed, false);
        }
    }
    if (self && present != wasPresent && !resumed) {
        if (present) {
            post(QStringLiteral("PERSON SEEN x%1 [%2]").arg(people).arg(sourceCode), LogEntry::Level::alert);
            if (host)
                host->onPresenceDetected(sourceCode);
            if (self)
                generateReport();
        } else {
            post(QStringLiteral("NO ONE IN VIEW [%1]").arg(sourceCode), LogEntry::Level::ok);
            if (host)
                host->onPresenceCleared(sourceCode);
        }
    }

    if (self)
        announceAnimals(feedID.value_or(QString()), found.unnamedAnimals, sourceCode);
    if (self)
        scanning = false;
}

// An animal counts before it can be named: it is announced at once as an
// animal, and its name follows in one line of its own once it settles, with
// nothing saved again for it. What was seen before is the same camera's: an
// animal on one camera says nothing of another's.
void IntelEngine::announceAnimals(const QString &feedID, int unnamed, const QString &sourceCode)
{
    CameraWatch *watch = watchOf(feedID);
    CameraWatch::Animals &was = watch ? watch->animals : strayAnimals;
    const QSet<QString> seen(animalNames.begin(), animalNames.end());
    QStringList fresh;
    for (const QString &name : animalNames)
        if (!was.last.contains(name))
            fresh << name;
    // Unnamed ones fewer than before were named, or left.
    const int settled = std::max(0, was.unnamed - unnamed);
    const int arrived = std::max(0, unnamed - was.unnamed);
    const int namedNow = std::min({settled, was.awaiting, int(fresh.size())});
    was.awaiting = std::max(0, was.awaiting - settled);
    was.last = seen;
    was.unnamed = unnamed;
    if (namedNow > 0) {
        const QStringList names = fresh.mid(0, namedNow);
        fresh = fresh.mid(namedNow);
        post(QStringLiteral("ANIMAL SEEN: %1 [%2]").arg(names.join(QStringLiteral(", ")), sourceCode),
             LogEntry::Level::warn);
        if (host)
            host->onFaunaNamed(sourceCode, names);
    }
    if (fresh.isEmpty() && arrived == 0)
        return;
    was.awaiting += arrived;
    QStringList all = animalNames;
    if (unnamed > 0)
        all << SceneReadings::unnamedAnimal();
    post(QStringLiteral("ANIMAL SEEN: %1 [%2]").arg(all.join(QStringLiteral(", ")), sourceCode), LogEntry::Level::warn);
    if (host)
        host->onFaunaDetected(sourceCode, all);
}

QCoro::Task<SceneReadings> IntelEngine::lookAt(const QImage &frameRef)
{
    const QImage frame = frameRef;
    VisionBackend *backend = platform.vision;
    if (!backend || frame.isNull())
        co_return SceneReadings{};
    QFuture<SceneReadings> looking = QtConcurrent::run(&visionPool, [backend, frame] {
        SceneReadings out;
        try {
            const VisionBackend::Findings f = backend->still(frame);
            for (const auto &[name, confidence] : topLabels(f)) {
                SceneLabel l;
                l.name = name;
                l.confidence = confidence;
                out.labels.append(l);
            }
            if (backend->abilities().people) {
                out.humanCount = int(f.people.size());
                out.animals = animalsInViewOf(f);
            }
        } catch (...) {
            out = SceneReadings{};
        }
        return out;
    });
    lookWork.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    lookWork.append(QFuture<void>(looking));
    const SceneReadings found = co_await looking;
    co_return found;
}

void IntelEngine::forgetCamera(CameraFeed *feed)
{
    if (!feed)
        return;
    // All else of it goes with its watch; its memory, which may be large, at once.
    feed->watch().vision.forget();
    endSightings(feed->id());
}

CameraFeed *IntelEngine::feedOf(const QString &feedID) const
{
    if (host)
        for (CameraFeed *f : host->feeds())
            if (f->id() == feedID)
                return f;
    return nullptr;
}

CameraWatch *IntelEngine::watchOf(const QString &feedID) const
{
    CameraFeed *feed = feedOf(feedID);
    return feed ? &feed->watch() : nullptr;
}

void IntelEngine::followCamera(CameraFeed *feed, bool shows)
{
    if (!feed)
        return;
    CameraWatch &watch = feed->watch();
    if (shows) {
        if (!watch.showing())
            cameraBack(*feed);
        return;
    }
    if (watch.showing()) {
        cameraStopped(*feed);
        return;
    }
    // Between a network camera's connection attempts, the wait is the
    // console's: only a failed attempt tells that the camera is still away.
    const bool waiting = feed->isNetwork() && feed->status() != CameraFeed::Status::live;
    if (watch.hold && watch.absenceSoFarMs(waiting) >= watch.graceMs())
        holdEnds(*feed, true);
}

void IntelEngine::cameraNotLive(const QString &feedID)
{
    CameraFeed *feed = feedOf(feedID);
    if (!feed) {
        endSightings(feedID);
        return;
    }
    if (feed->watch().showing())
        cameraStopped(*feed);
}

void IntelEngine::cameraStopped(CameraFeed &feed)
{
    const QString id = feed.id();
    CameraWatch &watch = feed.watch();
    watch.stopped(watch.lastPictureMs());
    if (present && marksFeed == id)
        watch.hold = CameraWatch::Hold{people, false};
    else if (watch.hold)
        watch.hold->back = false; // stopped again before a scan could settle them
    // Only the scanned camera's memory is of now: another's waits for no return.
    if (marksFeed == id)
        watch.vision.held = true;
    else
        watch.vision.forget();
    endSightings(id);
}

// From the camera's last picture to its first one back, less the console's
// own wait to ask again: how late the console reconnects or scans says
// nothing of the scene.
void IntelEngine::cameraBack(CameraFeed &feed)
{
    const QString id = feed.id();
    CameraWatch &watch = feed.watch();
    const bool within = watch.absenceMs() < watch.graceMs();
    watch.resumed();
    if (!within) {
        watch.vision.forget();
        watch.animals = {};
        if (watch.hold)
            holdEnds(feed, true);
        return;
    }
    if (!watch.hold)
        return;
    if (marksFeed == id) {
        watch.hold->back = true;
        return;
    }
    // Another camera is scanned now: this one has no presence to hold, and
    // whoever it shows when it is scanned again is looked at afresh.
    watch.hold.reset();
    watch.vision.forget();
}

void IntelEngine::holdEnds(CameraFeed &feed, bool notLive)
{
    feed.watch().hold.reset();
    const QString code = feed.shortCode();
    post(notLive ? QStringLiteral("NO ONE IN VIEW [%1] — CAMERA NOT LIVE").arg(code)
                 : QStringLiteral("NO ONE IN VIEW [%1]").arg(code),
         LogEntry::Level::ok);
    if (host)
        host->onPresenceCleared(code, notLive);
}

// What the camera showed ends; what the backend and the naming remember of
// it stays for its return.
void IntelEngine::endSightings(const QString &feedID)
{
    if (marksFeed != feedID)
        return;
    confirming = false;
    absentStreak = 0;
    if (present) {
        present = false;
        emit humanPresentChanged();
    }
    if (people != 0) {
        people = 0;
        emit humanCountChanged();
    }
    if (!animalNames.isEmpty() || !inViewAnimals.isEmpty()) {
        animalNames.clear();
        inViewAnimals.clear();
        emit animalsChanged();
    }
    if (!sceneLabels.isEmpty()) {
        sceneLabels.clear();
        emit labelsChanged();
    }
    if (!sceneMarks.isEmpty()) {
        sceneMarks.clear();
        emit marksChanged();
    }
}

void IntelEngine::publishScan(const Outcome &found, const std::optional<QString> &feedID)
{
    QVector<SceneLabel> labels;
    for (const auto &[name, confidence] : found.labels) {
        SceneLabel l;
        l.name = name;
        l.confidence = confidence;
        labels.append(l);
    }
    sceneLabels = labels;
    emit labelsChanged();
    confirming = !found.firstLook;
    if (people != found.humanCount) {
        people = found.humanCount;
        emit humanCountChanged();
    }
    if (found.humanCount > 0) {
        absentStreak = 0;
        if (!present) {
            present = true;
            emit humanPresentChanged();
        }
    } else if (++absentStreak >= absentScansToClear && present) {
        present = false;
        emit humanPresentChanged();
    }
    if (animalNames != found.animals || inViewAnimals != found.animalsInView) {
        animalNames = found.animals;
        inViewAnimals = found.animalsInView;
        emit animalsChanged();
    }
    // The camera first, so a view repainting on marksChanged never pairs new
    // marks with the previous camera.
    if (marksFeed != feedID) {
        marksFeed = feedID;
        emit marksFeedIDChanged();
    }
    sceneMarks = found.marks;
    emit marksChanged();
    lastScanAt = platform.clock->now();
    emit lastScanChanged();
}

void IntelEngine::post(const QString &text, LogEntry::Level level)
{
    if (host)
        host->post(text, level);
}

QCoro::Task<std::optional<bool>> IntelEngine::checkSensitive(const QImage &frame)
{
    // No sensitive-content analyser on this machine: the frame cannot be judged.
    Q_UNUSED(frame);
    co_return std::nullopt;
}

QString IntelEngine::visionLine(const std::optional<VisionBackend::Abilities> &can)
{
    if (!can)
        return QStringLiteral("UNAVAILABLE");
    QStringList kinds;
    if (can->classifier == VisionBackend::Classifier::ready)
        kinds << QStringLiteral("OBJECTS");
    if (can->people)
        kinds << QStringLiteral("PEOPLE");
    if (can->animals)
        kinds << QStringLiteral("ANIMALS");
    QString line = kinds.isEmpty() ? QStringLiteral("UNAVAILABLE") : QStringLiteral("ON · ") + kinds.join(" + ");
    if (can->classifier == VisionBackend::Classifier::missing)
        line += QStringLiteral(" · NO CLASSIFIER");
    else if (can->classifier == VisionBackend::Classifier::unreadable)
        line += QStringLiteral(" · CLASSIFIER UNREADABLE");
    if (can->detector == VisionBackend::Detector::modelMissing)
        line += QStringLiteral(" · CLASSIC DETECTORS — NANODET MODEL MISSING");
    else if (can->detector == VisionBackend::Detector::modelUnreadable)
        line += QStringLiteral(" · CLASSIC DETECTORS — NANODET MODEL UNREADABLE");
    return line;
}

void IntelEngine::probeStatus()
{
    // Runs on by itself; the task frees itself when it ends.
    probe();
}

QCoro::Task<> IntelEngine::probe()
{
    const QPointer<IntelEngine> self(this);
    const quint64 round = ++probeRound;
    // Loading the detectors and the classifier takes a moment: not on this thread.
    VisionBackend *backend = platform.vision;
    QFuture<std::optional<VisionBackend::Abilities>> checking =
        QtConcurrent::run(&visionPool, [backend]() -> std::optional<VisionBackend::Abilities> {
            if (!backend)
                return std::nullopt;
            try {
                return backend->abilities();
            } catch (...) {
                return std::nullopt;
            }
        });
    probeWork = checking;
    const LocalModelServer server(platform);
    auto asking = server.probe();
    const LocalModelServer::Probe found = co_await asking;
    const std::optional<VisionBackend::Abilities> can = co_await checking;
    // A later probe (the AI mode changed again) has the newer answer.
    if (!self || round != probeRound)
        co_return;
    setLocalModelProbe(LocalModelServer::statusText(found.state), found.model);
    setNsfwStatus(noShield);
    const QString vision = visionLine(can);
    post(QStringLiteral("INTEL CORE: ") + coreStatus,
         coreStatus.startsWith(u"ONLINE") ? LogEntry::Level::ok : LogEntry::Level::warn);
    post(QStringLiteral("NSFW SHIELD: ") + shieldStatus,
         shieldStatus.startsWith(u"ARMED") ? LogEntry::Level::ok : LogEntry::Level::warn);
    // The classic detectors miss much that the model finds: worth a warning.
    const bool whole = (vision.startsWith(u"ON · OBJECTS") || vision.contains(u"NO CLASSIFIER")) &&
                       !vision.contains(u"CLASSIC DETECTORS");
    post(QStringLiteral("ON-DEVICE VISION: ") + vision, whole ? LogEntry::Level::ok : LogEntry::Level::warn);
}

QString IntelEngine::reportPrompt(const QVector<SceneLabel> &labels, int humanCount, const QStringList &animals)
{
    QStringList names;
    for (const SceneLabel &l : labels)
        names << l.name;
    return QStringLiteral("Scene labels: %1. Humans visible: %2. Animals: %3.")
        .arg(names.join(QStringLiteral(", ")), QString::number(humanCount), animals.join(QStringLiteral(", ")));
}

void IntelEngine::generateReport()
{
    // The scan goes on at once; the line arrives when the model answers.
    report();
}

QCoro::Task<> IntelEngine::report()
{
    const QPointer<IntelEngine> self(this);
    const QString prompt = reportPrompt(sceneLabels, people, inViewAnimals);
    const LocalModelServer server(platform);
    auto probing = server.probe(reportProbeSeconds);
    const LocalModelServer::Probe found = co_await probing;
    if (!self || found.state != LocalModelServer::State::online)
        co_return;
    auto asking = server.complete(found.model, reportInstructions, prompt, reportReplySeconds);
    const std::optional<QString> reply = co_await asking;
    if (!self || !reply)
        co_return;
    // One line, whatever the model sends.
    const QString line = reply->simplified().toUpper();
    if (line.isEmpty())
        co_return;
    setAiReport(line);
    post(QStringLiteral("AI REPORT: ") + line, LogEntry::Level::warn);
}

void IntelEngine::setAiCoreStatus(const QString &v)
{
    if (coreStatus == v)
        return;
    coreStatus = v;
    emit aiCoreStatusChanged();
}

void IntelEngine::setNsfwStatus(const QString &v)
{
    if (shieldStatus == v)
        return;
    shieldStatus = v;
    emit nsfwStatusChanged();
}

void IntelEngine::setAiReport(const QString &v)
{
    if (report_ == v)
        return;
    report_ = v;
    emit aiReportChanged();
}

bool IntelEngine::presenceHeld() const
{
    if (present || !marksFeed)
        return false;
    const CameraWatch *watch = watchOf(*marksFeed);
    return watch && watch->hold;
}

int IntelEngine::heldCount() const
{
    return presenceHeld() ? watchOf(*marksFeed)->hold->people : 0;
}

bool IntelEngine::awaitingConfirmation(const QString &feedID) const
{
    if (!platform.vision)
        return false;
    return marksFeed != feedID || !confirming || (present && people == 0);
}

void IntelEngine::publish(const Results &r)
{
    confirming = true;
    if (present != r.humanPresent) {
        present = r.humanPresent;
        emit humanPresentChanged();
    }
    if (people != r.humanCount) {
        people = r.humanCount;
        emit humanCountChanged();
    }
    sceneLabels = r.labels;
    emit labelsChanged();
    if (marksFeed != r.marksFeedID) {
        marksFeed = r.marksFeedID;
        emit marksFeedIDChanged();
    }
    sceneMarks = r.marks;
    emit marksChanged();
    const QStringList inView = r.animalsInView.isEmpty() ? r.animals : r.animalsInView;
    if (animalNames != r.animals || inViewAnimals != inView) {
        animalNames = r.animals;
        inViewAnimals = inView;
        emit animalsChanged();
    }
    if (report_ != r.aiReport) {
        report_ = r.aiReport;
        emit aiReportChanged();
    }
}

void IntelEngine::setLocalModelProbe(const QString &status, const QString &model)
{
    coreModel = model;
    setAiCoreStatus(status);
}

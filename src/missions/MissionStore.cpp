/*
 * Keeps a library of watch missions, one of them active, and turns analyst verdicts into that
 * mission's count, duration clock and recent matches. A verdict enters through record, which rolls
 * the day first and then feeds the tally, the clock and the event list. Published fields change
 * through setters that emit their own signal, and the operations calling them then write the JSON
 * files. Missions are found by id, since edits and a finished auto-configuration may replace the
 * whole list. The library must be loaded before the saved tally, because that tally belongs to one
 * mission and one day.
 */
#include "missions/MissionStore.h"
#include "core/DeviceManager.h"
#include "intel/CloudAnalyst.h"
#include "intel/ModelCatalog.h"
#include "intel/SpendMeter.h"
#include "missions/MissionAutoConfig.h"
#include "missions/MissionFiles.h"
#include "missions/Words.h"
#include "platform/Clock.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SmallFile.h"
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Generous for hundreds of missions, still a bound on what is read.
constexpr qint64 maxLibraryBytes = 4 * 1024 * 1024;

// Signed overflow would be undefined behaviour, so a sum beyond the qint64 range becomes the
// largest value and a huge tally stays there instead of wrapping negative. The clamp goes to the
// upper end only, which suits record's deltas of at least 1.
qint64 saturatedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}
} // namespace

// load comes before loadState, which compares the stored mission with activeId; day is set in the
// initialiser list for the same comparison. manager is still null here, so a load failure waits in
// loadProblem until autoConfigurePending can post it.
MissionStore::MissionStore(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), meter(std::make_unique<SpendMeter>(platform)), cloud(platform),
      activeId(MissionSpec::fallback().id), watcher(ModelCatalog::defaultWatcher()),
      adjudicator(ModelCatalog::defaultAdjudicator()), day(today())
{
    load();
    loadModels();
    loadState();
}

// Defined here because the header only forward-declares SpendMeter, and unique_ptr needs the
// complete type to delete it.
MissionStore::~MissionStore() = default;

QString MissionStore::today() const { return platform.clock->now().toString(QStringLiteral("yyyyMMdd")); }

QString MissionStore::configPath(const char *name) const
{
    return platform.places->configFile(QString::fromLatin1(name));
}

// ---- published fields

void MissionStore::setMissions(const QList<MissionSpec> &list)
{
    // The comparison covers every field of every mission, so an edit to a single label is enough
    // to signal, while storing an identical list is silent.
    if (library != list) {
        library = list;
        emit missionsChanged();
    }
}

void MissionStore::setActiveID(const QString &id)
{
    if (activeId != id) {
        activeId = id;
        emit activeIDChanged();
    }
}

void MissionStore::setCount(qint64 value)
{
    if (tally != value) {
        tally = value;
        emit countChanged();
    }
}

void MissionStore::setSessionCount(qint64 value)
{
    if (sessionTally != value) {
        sessionTally = value;
        emit sessionCountChanged();
    }
}

void MissionStore::setDurationSeconds(double value)
{
    if (clockSeconds != value) {
        clockSeconds = value;
        emit durationSecondsChanged();
    }
}

void MissionStore::setRunningSince(std::optional<QDateTime> value)
{
    // The steady reading is taken together with the start time, so liveDuration is not disturbed
    // when the wall clock is adjusted. Passing the same start again leaves the reading alone, and
    // clearing the start zeroes it.
    if (running != value) {
        runningMs = value ? platform.clock->steadyMs() : 0;
        running = std::move(value);
        emit runningSinceChanged();
    }
}

void MissionStore::setLastMatch(std::optional<QDateTime> value)
{
    if (lastMatchAt != value) {
        lastMatchAt = std::move(value);
        emit lastMatchChanged();
    }
}

void MissionStore::setEvents(const QList<MissionEvent> &list)
{
    // Emits without comparing, unlike the other setters, so listeners are also told when an empty
    // list replaces an empty one.
    recent = list;
    emit eventsChanged();
}

void MissionStore::setWatcherModel(const QString &id)
{
    if (watcher != id) {
        watcher = id;
        emit watcherModelChanged();
    }
    saveModels();
}

void MissionStore::setAdjudicatorModel(const QString &id)
{
    if (adjudicator != id) {
        adjudicator = id;
        emit adjudicatorModelChanged();
    }
    saveModels();
}

void MissionStore::setUseAdjudicator(bool value)
{
    if (escalate != value) {
        escalate = value;
        emit useAdjudicatorChanged();
    }
    saveModels();
}

// ---- reading the active mission

MissionSpec MissionStore::active() const
{
    for (const MissionSpec &m : library)
        if (m.id == activeId)
            return m;
    return MissionSpec::fallback();
}

QString MissionStore::directive() const
{
    // active() returns a copy, and a directive of nothing but whitespace counts as empty after
    // trimming.
    const QString own = active().directive.trimmed();
    return own.isEmpty() ? MissionSpec::fallback().directive : own;
}

bool MissionStore::tracksAnimals() const
{
    const QString text = directive().toLower();
    // These are matched as substrings of the lowercased directive, so "dogs" is found through
    // "dog" without listing plurals.
    static const QStringList words{"pet", "animal", "dog", "cat", "puppy", "kitten", "bird",
                                   QStringLiteral("पालतू"), QStringLiteral("कुत्ता"), QStringLiteral("बिल्ली")};
    return std::any_of(words.cbegin(), words.cend(), [&](const QString &w) { return text.contains(w); });
}

QStringList MissionStore::alertKeywords() const
{
    static const QSet<QString> stop{"that", "this", "they", "them", "their", "there", "with", "what",
                                    "when", "where", "which", "while", "from", "into", "have", "here",
                                    "been", "does", "doing", "report", "watch", "space", "someone", "anyone",
                                    "anything", "everything", "normal", "priority", "count", "counted", "person", "people"};
    // Keeps the directive's word order and drops repeats, stop words and words under five
    // graphemes. "Watch the front door for packages" gives "front" and "packages": "watch" is a
    // stop word, and "door" has only four.
    QStringList kept;
    for (const QString &word : Words::split(directive().toLower()))
        if (Words::graphemes(word) >= 5 && !stop.contains(word) && !kept.contains(word))
            kept.append(word);
    // At most 14 keywords leave this method, the earliest in the directive.
    if (kept.size() >= 15)
        kept = kept.first(14);
    return kept;
}

// ---- library

void MissionStore::announceChange()
{
    emit missionChanged();
    if (manager && manager->analyst())
        manager->analyst()->missionChanged();
}

void MissionStore::activate(const QString &id)
{
    // Choosing the mission that is already active must not reach the resets below, which would
    // wipe its tally. An unknown id is ignored too, so activeId and the tally stay as they were.
    if (id == activeId)
        return;
    const auto found = std::find_if(library.cbegin(), library.cend(), [&](const MissionSpec &m) { return m.id == id; });
    if (found == library.cend())
        return;
    // The new id goes in first because saveState records the tally under activeId. The zeroed
    // tally is then saved for this mission, so a restart cannot restore the previous mission's
    // count.
    setActiveID(id);
    setSessionCount(0);
    setCount(0);
    setDurationSeconds(0);
    setRunningSince(std::nullopt);
    setEvents({});
    saveState();
    // The active id is stored in missions.json next to the missions, so switching has to rewrite
    // that file as well.
    save();
    if (!manager)
        return;
    const MissionSpec mission = active();
    manager->post(QStringLiteral("MISSION ARMED — ") + mission.name.toUpper(), LogEntry::Level::ok);
    manager->narrate(mission.countsThings()
                         ? QStringLiteral("Mission set: %1. Counting %2.").arg(mission.name, mission.countLabel->toLower())
                         : QStringLiteral("Mission set: %1. Watching continuously.").arg(mission.name),
                     LogEntry::Level::ok);
    announceChange();
}

// Replaces the mission with the same id in its place, or appends a new one. The tally and clock
// are left alone even when the active mission is edited; only the analyst is told to start afresh.
void MissionStore::upsert(const MissionSpec &mission)
{
    QList<MissionSpec> list = library;
    const auto found = std::find_if(list.begin(), list.end(), [&](const MissionSpec &m) { return m.id == mission.id; });
    if (found != list.end())
        *found = mission;
    else
        list.append(mission);
    setMissions(list);
    save();
    if (mission.id == activeId && manager) {
        manager->post(QStringLiteral("MISSION UPDATED — ") + mission.name.toUpper(), LogEntry::Level::ok);
        announceChange();
    }
}

void MissionStore::deleteMission(const QString &id)
{
    const auto found = std::find_if(library.cbegin(), library.cend(), [&](const MissionSpec &m) { return m.id == id; });
    if (found == library.cend() || found->builtIn)
        return;
    QList<MissionSpec> list = library;
    list.removeIf([&](const MissionSpec &m) { return m.id == id; });
    // The shortened list must be in place before activate runs, since activate looks up its target
    // there and saves the library. The save at the end covers deleting a mission that was not
    // active.
    setMissions(list);
    if (id == activeId)
        activate(list.isEmpty() ? MissionSpec::fallback().id : list.first().id);
    save();
}

std::optional<MissionSpec> MissionStore::duplicate(const QString &id)
{
    const auto found = std::find_if(library.cbegin(), library.cend(), [&](const MissionSpec &m) { return m.id == id; });
    if (found == library.cend())
        return std::nullopt;
    MissionSpec copy = *found;
    // The fresh id makes upsert append the copy instead of overwriting the source. Clearing
    // builtIn lets the operator delete the copy; autoConfigured is carried over as it was.
    copy.id = MissionSpec::newID();
    copy.name += QStringLiteral(" (copy)");
    copy.builtIn = false;
    upsert(copy);
    return copy;
}

void MissionStore::autoConfigure(const MissionSpec &mission, bool activate)
{
    // The returned task is dropped on purpose: a QCoro task starts at once, and the coroutine
    // carries on by itself after the caller has returned.
    configure(mission, activate);
}

QCoro::Task<> MissionStore::configure(const MissionSpec &missionRef, bool activateAfter)
{
    // A coroutine stores only the reference, and the caller's mission may be gone once it resumes,
    // so a copy is taken before the first suspension. The QPointer serves the same end for the
    // store: no member may be touched after the await until it has been checked.
    const MissionSpec asked = missionRef;
    const QPointer<MissionStore> self(this);
    auto deriving = MissionAutoConfig::derive(asked.directive, watcher, cloud);
    const MissionConfig config = co_await deriving;
    if (!self)
        co_return;
    // The operator may have deleted or rewritten the mission meanwhile: a
    // result for a directive that is gone must neither bring the mission back
    // nor overwrite what was edited since.
    const auto current = std::find_if(library.cbegin(), library.cend(), [&](const MissionSpec &m) { return m.id == asked.id; });
    if (current == library.cend() || current->directive != asked.directive)
        co_return;
    // Starts from the mission as stored now, so fields edited during the wait survive unless they
    // are assigned below.
    MissionSpec mission = *current;
    mission.name = config.name;
    mission.icon = config.icon;
    mission.readout = config.readout;
    mission.countLabel = config.label;
    // A rule that is already filled in wins over the derived one; only a blank rule is replaced.
    if (Words::trimBlanks(mission.countRule).isEmpty())
        mission.countRule = config.rule;
    // Makes needsAutoConfig false, so autoConfigurePending does not derive this mission again.
    mission.autoConfigured = true;
    // Must precede activate, which then announces the mission under its derived name and label. If
    // the mission is already active, activate does nothing and upsert has made the announcement.
    upsert(mission);
    if (activateAfter)
        activate(mission.id);
    if (manager) {
        QString line = QStringLiteral("MISSION CONFIGURED — ") + mission.name.toUpper();
        if (mission.readout != MissionSpec::Readout::none)
            line += QStringLiteral(" · ") + mission.countLabel.value_or(QString());
        manager->post(line, LogEntry::Level::ok);
    }
}

void MissionStore::autoConfigurePending()
{
    if (!loadProblem.isEmpty() && manager) {
        manager->post(loadProblem, LogEntry::Level::warn);
        loadProblem.clear();
    }
    // Iterates over a copy because a configuration that finishes early calls upsert, which
    // replaces library during the loop.
    for (const MissionSpec &m : QList<MissionSpec>(library))
        if (m.needsAutoConfig())
            autoConfigure(m, m.id == activeId);
}

// ---- tally and clock

void MissionStore::rollDayIfNeeded()
{
    const QString now = today();
    if (now == day)
        return;
    // Set before saveState, which writes the day beside the zeroed tally. A running timer is
    // stopped and its time so far dropped; the next match starts it again. The session count is
    // not touched, so it runs on across midnight.
    day = now;
    setCount(0);
    setDurationSeconds(0);
    setRunningSince(std::nullopt);
    saveState();
}

void MissionStore::record(bool matched, const QString &subject, int countDelta, int priority, const QString &source,
                          std::optional<QUuid> snapshotID)
{
    // Comes first so that a verdict arriving after midnight is counted on the new day rather than
    // added to the old total and then wiped.
    rollDayIfNeeded();
    const MissionSpec mission = active();
    // Counting does not depend on matched: a positive delta is added even when the verdict then
    // returns early without an event.
    if (countDelta >= 1 && mission.countsThings()) {
        setCount(saturatedAdd(tally, countDelta));
        setSessionCount(saturatedAdd(sessionTally, countDelta));
        saveState();
    }
    const QDateTime now = platform.clock->now();
    // Missions without a timer drop unmatched verdicts here. For a duration mission the first
    // match starts the timer, later matches leave it running, and the first miss closes it.
    if (mission.readout != MissionSpec::Readout::duration) {
        if (!matched)
            return;
    } else if (!matched) {
        if (!running)
            return;
        // liveDuration must be read before the start is cleared, or the interval would be lost.
        // With 120 s on the clock and 45.5 s running, 165.5 is stored and narrated as "2m 45s".
        setDurationSeconds(liveDuration());
        setRunningSince(std::nullopt);
        saveState();
        if (manager)
            manager->narrate(QStringLiteral("That's %1 of %2 today.").arg(formatDuration(clockSeconds), mission.name.toLower()),
                             LogEntry::Level::ok);
        return;
    } else if (!running) {
        setRunningSince(now);
        if (manager) {
            const QString label = mission.countLabel && !mission.countLabel->isEmpty() ? *mission.countLabel
                                                                                        : mission.name.toUpper();
            manager->post(QStringLiteral("TIMER STARTED — ") + label, LogEntry::Level::ok);
        }
    }
    setLastMatch(now);
    const QString trimmed = Words::trimBlanks(subject);
    QList<MissionEvent> list = recent;
    // Newest first, so trimming to maxEvents drops the oldest. A blank subject shows the mission's
    // name instead. Events are held in memory only; no state file contains them.
    list.prepend(MissionEvent{QUuid::createUuid(), now, trimmed.isEmpty() ? mission.name : trimmed, source, priority,
                              snapshotID});
    while (list.size() > maxEvents)
        list.removeLast();
    setEvents(list);
}

void MissionStore::resetTally()
{
    // Clears the session count as well, which a day change does not, and stops a running timer.
    // Recent events and the last match remain.
    setCount(0);
    setSessionCount(0);
    setDurationSeconds(0);
    setRunningSince(std::nullopt);
    saveState();
    if (manager) {
        const QString label = countLabel();
        manager->post(QStringLiteral("TALLY RESET — ") + (label.isEmpty() ? QStringLiteral("MISSION") : label),
                      LogEntry::Level::info);
    }
}

double MissionStore::liveDuration() const
{
    // clockSeconds holds closed intervals only; the open one is added on each call and never
    // stored here, so repeated calls do not count it twice.
    if (!running)
        return clockSeconds;
    return clockSeconds + platform.clock->msSince(runningMs) / 1000.0;
}

QString MissionStore::formatDuration(double seconds)
{
    // A hand-edited or runaway value must not reach the integer conversion.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // The cap keeps the cast within qint64, and the fraction is cut off, not rounded. 3725 s gives
    // "1h 2m", as seconds are left out from one hour upwards; 59.9 s gives "59s".
    const qint64 s = qint64(std::min(seconds, 1.0e15));
    if (s >= 3600)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
    if (s >= 60)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1s").arg(s);
}

// ---- files

void MissionStore::load()
{
    const QString path = configPath("missions.json");
    const QFileInfo info(path);
    // exists() is false for a link whose target is missing, so the link test keeps that case from
    // being taken for a first run and having the defaults saved over it.
    if (!info.exists() && !info.isSymLink()) {
        setMissions(MissionSpec::templates());
        setActiveID(MissionSpec::fallback().id);
        save();
        return;
    }
    const std::optional<QByteArray> bytes = info.isFile() ? readSmallFile(path, maxLibraryBytes) : std::nullopt;
    const std::optional<MissionFiles::Library> stored = bytes ? MissionFiles::decodeLibrary(*bytes) : std::nullopt;
    if (stored) {
        setMissions(stored->missions);
        setActiveID(stored->activeID);
        return;
    }
    // The operator's missions may still be in there: keep the file aside
    // and run on the built-in missions rather than write over it.
    setMissions(MissionSpec::templates());
    setActiveID(MissionSpec::fallback().id);
    const QString aside = path + QStringLiteral(".unreadable-") +
                          platform.clock->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::rename refuses to replace an existing file, so an earlier set-aside copy is never
    // overwritten. Only after a successful move is the path free for the built-in missions.
    if (QFile::rename(path, aside)) {
        loadProblem = QStringLiteral("MISSIONS FILE UNREADABLE — KEPT AS %1, USING BUILT-IN MISSIONS")
                          .arg(QFileInfo(aside).fileName());
        save();
    } else {
        librarySavable = false;
        loadProblem = QStringLiteral("MISSIONS FILE UNREADABLE — LEFT IN PLACE, MISSION CHANGES NOT SAVED THIS RUN");
    }
    qWarning("%s", qPrintable(loadProblem));
}

void MissionStore::save()
{
    if (librarySavable)
        writeFileAtomically(configPath("missions.json"), MissionFiles::encodeLibrary(library, activeId));
}

void MissionStore::loadModels()
{
    const std::optional<QByteArray> bytes = readSmallFile(configPath("models.json"));
    const std::optional<MissionFiles::Models> stored = bytes ? MissionFiles::decodeModels(*bytes) : std::nullopt;
    if (!stored)
        return;
    // All values were decoded before the first setter rewrites models.json, so that rewrite cannot
    // affect the ones still to be applied. An absent value leaves the default.
    if (stored->watcher)
        setWatcherModel(*stored->watcher);
    if (stored->adjudicator)
        setAdjudicatorModel(*stored->adjudicator);
    if (stored->useAdjudicator)
        setUseAdjudicator(*stored->useAdjudicator);
}

void MissionStore::saveModels()
{
    writeFileAtomically(configPath("models.json"), MissionFiles::encodeModels(watcher, adjudicator, escalate));
}

void MissionStore::loadState()
{
    const std::optional<QByteArray> bytes = readSmallFile(configPath("mission-state.json"));
    const std::optional<MissionFiles::State> stored = bytes ? MissionFiles::decodeState(*bytes) : std::nullopt;
    // A tally from another day or another mission is ignored and the fields stay at zero. The
    // session count is not in this file, so it starts at zero with each run.
    if (!stored || stored->day != day || stored->mission != activeId)
        return;
    setCount(stored->count);
    setDurationSeconds(stored->duration);
}

void MissionStore::saveState()
{
    // clockSeconds leaves out a timer that is still running; its time reaches the file once record
    // closes the interval.
    writeFileAtomically(configPath("mission-state.json"), MissionFiles::encodeState(day, tally, clockSeconds, activeId));
}

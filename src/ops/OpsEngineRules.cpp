// The operations settings, the per-second rules, panic and the digest.
#include "core/DeviceManager.h"
#include "feeds/Published.h"
#include "ops/OpsEngine.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include <QMap>
#include <cmath>

namespace {
constexpr qint64 noiseSpacingMs = 6000;
} // namespace

// Every call with false ends the current stay, even when the rule was already off. Clearing
// loiterFired along with presentSince lets the next stay raise its own alert.
void OpsEngine::setLoiterEnabled(bool on)
{
    // A presence timed before the rule went off must not fire the moment it
    // is back: the next sighting starts a new episode.
    if (!on) {
        presentSince.reset();
        loiterFired = false;
    }
    if (storeSwitch(platform.defaults, QStringLiteral("loiterEnabled"), loiterOn, on))
        emit loiterEnabledChanged();
}

void OpsEngine::setNoiseEnabled(bool on)
{
    if (storeSwitch(platform.defaults, QStringLiteral("noiseEnabled"), noiseOn, on))
        emit noiseEnabledChanged();
}

void OpsEngine::setScheduleEnabled(bool on)
{
    if (storeSwitch(platform.defaults, QStringLiteral("scheduleEnabled"), scheduleOn, on))
        emit scheduleEnabledChanged();
}

void OpsEngine::setOcrEnabled(bool on)
{
    if (storeSwitch(platform.defaults, QStringLiteral("ocrEnabled"), ocrOn, on))
        emit ocrEnabledChanged();
}

// The value is written to the settings even when it is unchanged, and it is taken as given.
// exportTimelapse() applies the lower limit of 3 s when it reads it.
void OpsEngine::setTimelapseSeconds(double seconds)
{
    if (platform.defaults)
        platform.defaults->set(QStringLiteral("timelapseSeconds"), seconds);
    if (assignChanged(lapseSeconds, seconds))
        emit timelapseSecondsChanged();
}

// Both are local hours, the start inside the window and the end outside it. Nothing is signalled:
// the next tick with the schedule on reads the new values.
void OpsEngine::setArmWindow(int start, int end)
{
    windowStart = start;
    windowEnd = end;
}

void OpsEngine::setSearchQuery(const QString &q)
{
    if (assignChanged(query, q))
        emit searchQueryChanged();
}

void OpsEngine::setTimelapseBusy(bool busy)
{
    if (assignChanged(lapseBusy, busy))
        emit timelapseBusyChanged();
}

// Occupancy is brought up to date first, whatever rules are on. The noise rule is skipped while
// audioTainted() holds, because the console's own speech in the microphone would otherwise raise a
// noise alert, which would speak again. checkSchedule() uses manager without testing it, so the
// test has to stay here.
void OpsEngine::tick(bool humanPresent, int humanCount, double audioDB, bool held)
{
    if (humanCount != people) {
        people = humanCount;
        emit currentPeopleChanged();
    }
    // The peak only rises here: with counts of 2, 5 and 3 it stays at 5, which is the figure
    // digestLine() reports.
    if (humanCount > peak) {
        peak = humanCount;
        emit peakPeopleChanged();
    }
    if (loiterOn)
        checkLoitering(humanPresent, held);
    if (noiseOn && !audioTainted())
        checkNoise(audioDB);
    if (scheduleOn && manager)
        checkSchedule();
}

// presentSince marks the start of a stay and loiterFired keeps it to one alert. A stay that starts
// at 10,000 ms is still silent at 39,999 ms and is reported by the first tick at or after 40,000
// ms that shows a person. A tick with nobody present and no hold clears both, so the next stay
// counts from zero.
void OpsEngine::checkLoitering(bool humanPresent, bool held)
{
    const qint64 now = platform.clock->steadyMs();
    // People held through their camera's short stop are still there: their
    // stay runs on, and no stay starts from a hold alone.
    if (!humanPresent && !(held && presentSince)) {
        presentSince.reset();
        loiterFired = false;
        return;
    }
    if (!presentSince) {
        presentSince = now;
        return;
    }
    // Said only of people a live picture shows: a stay whose time came
    // during a hold is told at the first scan back that confirms them.
    if (!humanPresent || loiterFired || (now - *presentSince) / 1000.0 < double(loiterSeconds()))
        return;
    // Set before anything is reported, so the following ticks of the same stay return early.
    loiterFired = true;
    if (manager) {
        manager->post(QStringLiteral("LOITERING — a person has stayed > %1s").arg(loiterSeconds()),
                      LogEntry::Level::warn);
        manager->narrate(QStringLiteral("Heads up — someone's been lingering in frame for a while."),
                         LogEntry::Level::warn);
    }
    speak(QStringLiteral("Loitering detected."), VoiceCategory::loiter);
}

// The level must be above the threshold: -16.0 is quiet, -15.9 is loud. Written as a negated
// comparison, the test also turns away NaN, for which every ordering comparison is false.
void OpsEngine::checkNoise(double audioDB)
{
    if (!(audioDB > noiseThresholdDB()))
        return;
    // At most one alert per spacing: after one at 20,000 ms, a spike at 26,000 ms is still dropped
    // and one at 26,001 ms is reported.
    if (platform.clock->msSince(lastNoiseMs) <= noiseSpacingMs)
        return;
    lastNoiseMs = platform.clock->steadyMs();
    if (manager) {
        // Truncation goes toward zero, so -12.7 is shown as -12.
        manager->post(QStringLiteral("LOUD NOISE — %1 dBFS spike").arg(qint64(std::trunc(audioDB))),
                      LogEntry::Level::warn);
        manager->narrate(QStringLiteral("Loud noise just spiked on the mic."), LogEntry::Level::warn);
    }
    speak(QStringLiteral("Loud noise detected."), VoiceCategory::noise);
}

void OpsEngine::checkSchedule()
{
    // Panic holds the console armed whatever the hour.
    if (latched)
        return;
    const int h = platform.clock->now().toLocalTime().time().hour();
    // A window whose start is later than its end runs past midnight. With 22 and 7, hours 23 and 3
    // are inside and hour 7 is outside. Equal hours take the first branch and give an empty
    // window, so the console counts as outside it all day.
    const bool inside = windowStart <= windowEnd ? (windowStart <= h && h < windowEnd)
                                                 : (h >= windowStart || h < windowEnd);
    // The state is compared on each tick, not just at the window's edges, so arming or disarming
    // by hand against the window lasts until the next tick unless the panic latch holds.
    if (manager->armed() == inside)
        return;
    manager->setArmed(inside);
    manager->post(QStringLiteral("SCHEDULE — auto-%1 at %2:00")
                      .arg(inside ? QStringLiteral("ARMED") : QStringLiteral("DISARMED"))
                      .arg(h, 2, 10, QLatin1Char('0')),
                  LogEntry::Level::ok);
}

void OpsEngine::panic()
{
    if (!manager)
        return;
    manager->setSirenOn(true);
    manager->setArmed(true);
    // A second panic while latched repeats the siren and the saved frames but must not connect the
    // handler again.
    if (!latched) {
        latched = true;
        // The operator's disarm, and only that, releases the latch: the
        // schedule no longer writes `armed` while it holds.
        const QPointer<DeviceManager> m = manager;
        connect(manager, &DeviceManager::armedChanged, this, [this, m] {
            if (latched && m && !m->armed()) {
                latched = false;
                // Drops the connection along with the latch, so the next panic can make a fresh
                // one without handlers piling up.
                disconnect(m, &DeviceManager::armedChanged, this, nullptr);
            }
        });
    }
    // Recording has only a toggle here, so calling it while a recording runs would stop that
    // recording.
    if (!manager->recording())
        manager->toggleRecording();
    manager->captureManual();
    manager->post(QStringLiteral("⚠ PANIC — SIREN + RECORDING + SAVING FRAMES ON EVERY CAMERA"), LogEntry::Level::alert);
    manager->narrate(QStringLiteral("Panic activated — alarm on, recording, and frames are being saved."),
                     LogEntry::Level::alert);
    speak(QStringLiteral("Panic activated."), VoiceCategory::system);
}

QString OpsEngine::digestLine() const
{
    if (!manager || manager->log().isEmpty())
        return QStringLiteral("DIGEST — no events yet.");
    int alerts = 0, warnings = 0;
    QMap<int, int> perHour;
    for (const LogEntry &e : manager->log()) {
        alerts += e.level == LogEntry::Level::alert;
        warnings += e.level == LogEntry::Level::warn;
        ++perHour[e.date.toLocalTime().time().hour()];
    }
    // Of equally busy hours the earliest is named.
    int busiest = -1, best = 0;
    // QMap walks its keys in ascending order and the comparison is strict, so with three events
    // each at 9 and at 14 the result is 09:00.
    for (auto it = perHour.cbegin(); it != perHour.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            busiest = it.key();
        }
    const QString hour = busiest < 0 ? QStringLiteral("—") : QStringLiteral("%1:00").arg(busiest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("DIGEST — %1 events · %2 alerts · %3 warnings · busiest %4 · occupancy peak %5")
        .arg(manager->log().size())
        .arg(alerts)
        .arg(warnings)
        .arg(hour)
        .arg(peak);
}

// The digest text is built before it is posted, so it does not count itself, and its own entry has
// level ok, which leaves the alert count below unchanged. Without a manager nothing is posted and
// the spoken count is 0.
void OpsEngine::runDigest()
{
    int alerts = 0;
    if (manager) {
        manager->post(digestLine(), LogEntry::Level::ok);
        for (const LogEntry &e : manager->log())
            alerts += e.level == LogEntry::Level::alert;
    }
    speak(QStringLiteral("Here's the digest. %1 alerts logged.").arg(alerts), VoiceCategory::system);
}

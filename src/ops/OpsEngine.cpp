/*
 * Holds the operator's switches and decides which console lines are spoken. The constructor loads
 * the switches from the defaults; the setters and toggleVoice() write changes back and signal
 * them. speak() drops a line when voice is off, its category is muted or it was spoken shortly
 * before, while speakNow() skips these checks. Both clean the text with speechClean() and pass
 * what is left to enqueueSpeech().
 */
#include "ops/OpsEngine.h"
#include "core/DeviceManager.h"
#include "feeds/Published.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/AudioOutput.h"
#include <QRegularExpression>

namespace {
const QString voiceAlertsKey = QStringLiteral("voiceAlerts");
const QString autoClipsKey = QStringLiteral("autoClips");
const QString voiceMutedKey = QStringLiteral("voiceMuted");
constexpr qint64 repeatWindowMs = 180'000;
// Longer than the repeat window, so pruning never forgets a line that must still be held back.
constexpr qint64 pruneAgeMs = 600'000;
constexpr int pruneAbove = 60;
} // namespace

OpsEngine::OpsEngine(const Platform &platform, QObject *parent) : QObject(parent), platform(platform)
{
    if (platform.defaults) {
        voice = platform.defaults->boolOr(voiceAlertsKey, false);
        clips = platform.defaults->boolOr(autoClipsKey, false);
        loiterOn = platform.defaults->boolOr(QStringLiteral("loiterEnabled"), true);
        noiseOn = platform.defaults->boolOr(QStringLiteral("noiseEnabled"), true);
        scheduleOn = platform.defaults->boolOr(QStringLiteral("scheduleEnabled"), false);
        ocrOn = platform.defaults->boolOr(QStringLiteral("ocrEnabled"), false);
        if (const std::optional<double> s = platform.defaults->doubleValue(QStringLiteral("timelapseSeconds")))
            lapseSeconds = *s;
        const QStringList stored = platform.defaults->stringList(voiceMutedKey).value_or(QStringList());
        muted = QSet<QString>(stored.begin(), stored.end());
    }
    if (platform.audio)
        connect(platform.audio, &AudioOutput::finished, this, &OpsEngine::speechFinished);
}

// These texts are also what the muted list stores in the defaults: changing one would orphan a
// category the user has muted.
QString OpsEngine::categoryText(VoiceCategory c)
{
    switch (c) {
    case VoiceCategory::motion: return QStringLiteral("MOTION");
    case VoiceCategory::noise: return QStringLiteral("NOISE");
    case VoiceCategory::loiter: return QStringLiteral("LOITER");
    case VoiceCategory::ai: return QStringLiteral("AI SCENES");
    case VoiceCategory::system: return QStringLiteral("SYSTEM");
    }
    return {};
}

std::optional<OpsEngine::VoiceCategory> OpsEngine::categoryFromText(const QString &raw)
{
    for (VoiceCategory c : {VoiceCategory::motion, VoiceCategory::noise, VoiceCategory::loiter, VoiceCategory::ai,
                            VoiceCategory::system})
        if (categoryText(c) == raw)
            return c;
    return std::nullopt;
}

// Takes out what makes no sense aloud. "Motion at gate (zone 2). Snapshot saved to ~/pics/a.jpg."
// becomes "Motion at gate."
QString OpsEngine::speechClean(const QString &line)
{
    static const QRegularExpression aside(QStringLiteral("\\([^)]*\\)"));
    static const QRegularExpression homePath(QStringLiteral("~/\\S+"));
    static const QRegularExpression snapshotClause(QStringLiteral("Snapshot saved[^.]*\\.?"));
    static const QRegularExpression viewClause(QStringLiteral("—[^—]*tap to view\\.?"));
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
    QString s = line;
    s.replace(aside, QString());
    // Paths go before the snapshot clause, which ends at the first full stop: the dot in "a.jpg"
    // would otherwise leave "jpg." to be spoken.
    s.replace(homePath, QString());
    s.replace(snapshotClause, QString());
    s.replace(viewClause, QString());
    s.replace(spaces, QStringLiteral(" "));
    // Closes the gap a removed aside leaves before a full stop.
    s.replace(QStringLiteral(" ."), QStringLiteral("."));
    // Blanks and tabs only: line breaks stay.
    qsizetype start = 0, end = s.size();
    while (start < end && (s[start] == ' ' || s[start] == '\t'))
        ++start;
    while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    return s.mid(start, end - start);
}

void OpsEngine::setVoiceAlerts(bool on)
{
    if (storeSwitch(platform.defaults, voiceAlertsKey, voice, on))
        emit voiceAlertsChanged();
}

void OpsEngine::setAutoClips(bool on)
{
    if (storeSwitch(platform.defaults, autoClipsKey, clips, on))
        emit autoClipsChanged();
}

void OpsEngine::toggleVoice(VoiceCategory c)
{
    const QString raw = categoryText(c);
    // remove() returns false when the category was not muted, so one call both tests and unmutes.
    if (!muted.remove(raw))
        muted.insert(raw);
    if (platform.defaults)
        platform.defaults->set(voiceMutedKey, QStringList(muted.begin(), muted.end()));
    emit voiceMutedChanged();
}


void OpsEngine::speak(const QString &line, VoiceCategory category)
{
    if (!voice || !voiceOn(category))
        return;
    const QString clean = speechClean(line);
    if (clean.isEmpty())
        return;
    // Runs of digits count as equal: "3 people at gate 12" and "5 people at gate 2" share the key
    // "# people at gate #", so the second is held back.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QString key = clean.toLower().replace(digits, QStringLiteral("#"));
    const qint64 now = platform.clock->steadyMs();
    const auto seen = recentSpeech.constFind(key);
    // A line held back does not renew its time, so one that keeps coming is heard again three
    // minutes after it was last spoken.
    if (seen != recentSpeech.constEnd() && now - *seen < repeatWindowMs)
        return;
    recentSpeech.insert(key, now);
    // Only entries of ten minutes or older go, so the table can stay above 60 while lines are
    // recent.
    if (recentSpeech.size() > pruneAbove)
        recentSpeech.removeIf([&](const auto &entry) { return now - entry.value() >= pruneAgeMs; });
    enqueueSpeech(clean);
}

// Leaves recentSpeech alone, so the same line sent through speak() right after is not taken for a
// repeat.
void OpsEngine::speakNow(const QString &line)
{
    const QString clean = speechClean(line);
    if (!clean.isEmpty())
        enqueueSpeech(clean);
}


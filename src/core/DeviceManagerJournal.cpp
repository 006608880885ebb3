#include "core/DeviceManager.h"
#include "core/DiskLog.h"
#include "links/Uplink.h"
#include "links/WhatsAppRelay.h"
#include "ops/Notifier.h"
#include "ops/OpsEngine.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include <QRegularExpression>
#include <vector>

namespace {
constexpr qsizetype logCap = 300;
constexpr qsizetype activityCap = 250;

struct HindiRow
{
    QRegularExpression pattern;
    QString templ;
};

// Whole English sentences and their Hindi narration; the first match wins.
const std::vector<HindiRow> &hindiTable()
{
    static const std::vector<HindiRow> rows = [] {
        const std::pair<const char *, const char *> source[] = {
            {R"(Movement started on the (.+?)\.( Snapshot saved — tap to view\.)?)", "$1 पर हलचल शुरू हुई।${2:+}"},
            {R"(Movement on the (.+?) settled after (\d+)s\.)", "$1 पर हलचल $2 सेकंड बाद रुक गई।"},
            {R"(A person entered the frame on the (.+?)\..*)", "$1 पर एक बंदा frame में आया। Snapshot सेव हो गया।"},
            {R"(No one is visible anymore on the (.+?)\.)", "$1 पर अब कोई नहीं दिख रहा।"},
            {R"(Loud sound near the (.+?)\..*)", "$1 के पास तेज़ आवाज़ आई।"},
            {R"(Night vision activated on the (.+?)\.)", "$1 पर night vision ऑन हो गया।"},
            {R"(Night vision deactivated on the (.+?)\.)", "$1 पर night vision ऑफ़ हो गया।"},
            {R"(Camera connected: (.+?)\.)", "कैमरा जुड़ गया: $1।"},
            {R"(Network camera linked: (.+?)\.)", "Network कैमरा जुड़ा: $1।"},
            {R"(Recording saved to .+)", "Recording सेव हो गई — ~/Videos/Kestrel में।"},
            {R"(Recording the (.+?) now\.)", "$1 की recording शुरू।"},
            {R"(Auto-save armed — .+)", "Auto-save armed — कुछ भी हुआ तो evidence अपने आप सेव होगा।"},
            {R"(Auto-save on standby — .+)", "Auto-save standby पर — auto evidence capture रुका हुआ है।"},
            {R"(Heads up — someone's been lingering in frame for a while\.)", "देखो — कोई काफ़ी देर से frame में है।"},
            {R"(Loud noise just spiked on the mic\.)", "Mic पर अचानक तेज़ आवाज़ आई।"},
            {R"(The (.+?) view went dark — .+)", "$1 का view डार्क हो गया — light बंद है या lens ढका हुआ।"},
            {R"(The (.+?) view brightened — .+)", "$1 का view रोशन हो गया — lights ऑन हैं।"},
            {R"(Stopped watching the (.+?)\..*)", "$1 को अब नहीं देख रहा — System tab से वापस ऑन करो।"},
            {R"(Auto-linked (.+?)'s camera over Wi-Fi \((.+?)\).*)", "$1 का कैमरा Wi-Fi पर जुड़ गया ($2)।"},
            {R"(Android phone left the network — .+)", "Android phone network से चला गया — उसका stream हटा दिया।"},
        };
        std::vector<HindiRow> out;
        for (const auto &[pattern, templ] : source) {
            QRegularExpression re("^" + QString::fromUtf8(pattern) + "$");
            if (re.isValid())
                out.push_back({re, QString::fromUtf8(templ)});
        }
        return out;
    }();
    return rows;
}

// Template expansion: $n is capture group n, a backslash escapes the next
// character, anything else is literal.
QString expand(const QString &templ, const QRegularExpressionMatch &match)
{
    QString out;
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c == '\\' && i + 1 < templ.size()) {
            out += templ[++i];
        } else if (c == '$' && i + 1 < templ.size() && templ[i + 1].isDigit()) {
            int group = templ[++i].digitValue();
            while (i + 1 < templ.size() && templ[i + 1].isDigit()
                   && group * 10 + templ[i + 1].digitValue() <= match.lastCapturedIndex())
                group = group * 10 + templ[++i].digitValue();
            out += match.captured(group);
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

QString DeviceManager::hinglish(const QString &text)
{
    for (const HindiRow &row : hindiTable()) {
        const QRegularExpressionMatch match = row.pattern.match(text);
        if (match.hasMatch())
            return expand(row.templ, match).remove(QStringLiteral("${2:+}"));
    }
    return text;
}

void DeviceManager::appendDiskLog(const QString &kind, const QString &text, LogEntry::Level level,
                                  const std::optional<QString> &source) const
{
    m_diskLog->append(kind, text, level, source);
}

void DeviceManager::flushDiskLog() const { m_diskLog->flush(); }

void DeviceManager::addLogEntry(const QString &text, LogEntry::Level level)
{
    m_log.prepend(LogEntry(text, level, platform.clock->now()));
    if (m_log.size() > logCap)
        m_log.erase(m_log.begin() + logCap, m_log.end());
    emit logChanged();
}

void DeviceManager::post(const QString &text, LogEntry::Level level)
{
    addLogEntry(text, level);
    appendDiskLog(QStringLiteral("SYSTEM"), text, level, std::nullopt);
}

void DeviceManager::narrate(const QString &original, LogEntry::Level level, const std::optional<QString> &source,
                            const std::optional<QUuid> &snapshotID, bool isAI, bool notify, bool forceSpeak)
{
    // Analyst lines are asked for in Hindi, never rewritten.
    const QString text = (m_narration == Narration::hindi && !isAI) ? hinglish(original) : original;

    m_activity.prepend(ActivityEntry(text, level, source, snapshotID, isAI, platform.clock->now()));
    if (m_activity.size() > activityCap)
        m_activity.erase(m_activity.begin() + activityCap, m_activity.end());
    emit activityChanged();

    if (level != LogEntry::Level::info) {
        m_lastEventDate = platform.clock->now();
        m_lastEventMs = platform.clock->steadyMs();
    }

    if (forceSpeak) {
        m_ops->speakNow(text);
    } else if (level == LogEntry::Level::alert) {
        const bool sound = text.contains(QStringLiteral("sound"), Qt::CaseInsensitive)
                           || text.contains(QStringLiteral("noise"), Qt::CaseInsensitive);
        m_ops->speak(text, sound ? OpsEngine::VoiceCategory::noise : OpsEngine::VoiceCategory::motion);
    } else if (isAI) {
        m_ops->speak(text, OpsEngine::VoiceCategory::ai);
    }

    appendDiskLog(QStringLiteral("ACTIVITY"), text, level, source);
    m_uplink->sendEvent(text, level, source);
    if (level == LogEntry::Level::alert)
        m_whatsapp->alert(text, source, isAI);

    if (!m_ops->voiceAlerts())
        return;
    const bool isAlert = level == LogEntry::Level::alert;
    if (!isAlert && (!notify || level == LogEntry::Level::ok))
        return;
    std::optional<QString> picture;
    if (snapshotID)
        for (const Snapshot &s : m_snapshots)
            if (s.id == *snapshotID) {
                picture = s.url;
                break;
            }
    if (!Notifier::shared)
        return;
    const QString code = source.value_or(QString());
    Notifier::shared->push(QStringLiteral("Kestrel — ") + (source ? code : QStringLiteral("EVENT")), text,
                           (isAlert ? QStringLiteral("alert-") : QStringLiteral("event-"))
                               + (source ? code : QStringLiteral("x")),
                           isAlert ? 60 : 20, picture);
}

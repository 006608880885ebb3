/*
 * Turns plain values into the words and colours the sheets display. The functions keep no state
 * between calls and look up only model prices and names in the catalogue and colours in the theme,
 * so the same input gives the same text while those stand. Odd input, such as a missing run time,
 * a number that is not finite or an empty list, is settled here and not in the widgets.
 */
#include "ui/screens/SheetTexts.h"
#include "intel/ModelCatalog.h"
#include "ui/kit/Theme.h"
#include <cmath>

namespace SheetTexts {

// With a watcher at $0.001 a call and an adjudicator at $0.01, this gives 3.60 + 1.80 = $5.40;
// without escalation it stays at $3.60.
double dailyEstimate(const QString &watcher, const QString &adjudicator, bool escalate)
{
    double usd = ModelCatalog::option(watcher).callCost() * 3600;
    if (escalate)
        usd += ModelCatalog::option(adjudicator).callCost() * 180;
    return usd;
}

QString estimateLine(double usd)
{
    // One call every 8 seconds is 3600 / 8 = 450 an hour. The figure is fixed text and does not
    // follow the call counts in dailyEstimate(), whose 3600 calls are eight such hours.
    return QString::asprintf("≈ $%.2f/day at a busy 8-second cadence (%s calls/hr)", usd, "450");
}

QString capText(double usd, const QLocale &locale)
{
    if (!std::isfinite(usd))
        usd = 0;
    // The shortest digits that read back as the same number, so 2.5 is not padded with zeros.
    // parseCap() needs the same locale to understand the decimal sign.
    return locale.toString(usd, 'g', QLocale::FloatingPointShortest);
}

// Empty text counts as no number. Zero and negative numbers come back as typed, so a lower limit
// is up to the caller.
std::optional<double> parseCap(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const double v = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QColor spendColour(bool overCap)
{
    return overCap ? Theme::amber : Theme::faint;
}

QString spendTooltip(int calls, const QString &watcher, const QString &adjudicator, bool escalate)
{
    // Both names are filled in by one arg() call, so a percent marker inside the first cannot be
    // taken for the place of the second.
    return QStringLiteral("Cloud AI spend today — %1 calls.\nWatcher: %2\nAdjudicator: %3")
        .arg(calls)
        .arg(ModelCatalog::option(watcher).name,
             escalate ? ModelCatalog::option(adjudicator).name : QStringLiteral("off"));
}

// Counts in steps of 1000: 1234567 bytes become 1234.567, then 1.234567, and read "1.2 MB".
QString byteSize(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1000)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double v = double(bytes) / 1000.0;
    int u = 0;
    // The limit lies below 1000 because of the rounding to one decimal: 999.96 MB would read
    // "1000.0 MB" and moves on to "1 GB" instead. Stopping at 4 keeps the index inside the table,
    // so PB takes whatever is larger.
    while (v >= 999.95 && u < 4) {
        v /= 1000.0;
        ++u;
    }
    // KB without decimals, larger units with one, as the file browser shows them.
    QString figure = u == 0 ? QString::number(std::llround(v)) : QString::number(v, 'f', 1);
    if (figure.endsWith(QLatin1String(".0")))
        figure.chop(2);
    return figure + u' ' + QLatin1String(units[u]);
}

QString storageCounts(qsizetype frames, int clips)
{
    return QStringLiteral("%1 FRAMES · %2 CLIPS").arg(frames).arg(clips);
}

Line timelapse(qsizetype frames, double seconds)
{
    if (frames < 4)
        return {QStringLiteral("NEED 4+ SAVED FRAMES (HAVE %1)").arg(frames), Theme::amber};
    const double s = std::isfinite(seconds) ? seconds : 0;
    // The rate divides by at least 3 seconds, so a length of zero cannot divide by zero: 60 frames
    // give 5.0 FPS over 12 seconds and 20.0 over none.
    return {QString::asprintf("%lld FRAMES → %llds CLIP · %.1f FPS", qlonglong(frames), qlonglong(s),
                              double(frames) / std::max(s, 3.0)),
            Theme::accent};
}

QString schedule(int start, int end)
{
    return QString::asprintf("ARMED %02d:00 – %02d:00", start, end);
}

QString readText(const QStringList &lines)
{
    // At most three lines are shown; mid() copes with a shorter list.
    return QStringLiteral("READ · ") + lines.mid(0, 3).join(QStringLiteral("  ·  "));
}

QString occupancy(int now, int peak)
{
    return QStringLiteral("NOW %1  ·  PEAK %2").arg(now).arg(peak);
}

QColor tier(int threat)
{
    return Theme::priority(threat);
}

QString priorityText(int threat)
{
    return QString::number(threat) + QStringLiteral("/10");
}

QString stamp(bool busy, const std::optional<QDateTime> &lastRun)
{
    // A run in progress hides the time of the last one.
    if (busy)
        return QStringLiteral("ANALYZING…");
    if (!lastRun)
        return QStringLiteral("///");
    return lastRun->toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// Compares only the beginning, so a status may carry details after the word; the case has to
// match.
bool engineOk(const QString &status)
{
    return status.startsWith(QLatin1String("ONLINE")) || status.startsWith(QLatin1String("ON-DEVICE"));
}

QString changeLine(const std::optional<QString> &changes)
{
    // Nothing reported, an empty report and the exact word NONE all give an empty line.
    if (!changes || changes->isEmpty() || *changes == QLatin1String("NONE"))
        return {};
    return QStringLiteral("Δ ") + *changes;
}

QString tagLine(const QStringList &tags)
{
    QStringList out;
    for (const QString &t : tags)
        out << u'[' + t + u']';
    return out.join(u' ');
}

// Anything that sends data out is named; the uplink alone being off does
// not make the console local.
Row privacyRow(const Privacy &p)
{
    // The row reads ALL LOCAL only if this list stays empty, so a new way of sending data out must
    // add its entry before that check. A stored key is named only when the analyst is not in the
    // cloud already, since the frames entry then stands in its place.
    QStringList leaves;
    if (p.uplink)
        leaves << (p.uplinkStatus.isEmpty() ? QStringLiteral("UPLINK ON") : p.uplinkStatus);
    if (p.cloudAnalyst)
        leaves << QStringLiteral("FRAMES TO CLOUD AI");
    else if (p.keyStored)
        leaves << QStringLiteral("CHAT + MISSION SETUP TO CLOUD AI");
    if (p.remoteView)
        leaves << QStringLiteral("REMOTE VIEW");
    if (p.phoneAlerts)
        leaves << QStringLiteral("PHONE ALERTS");
    if (p.cloudVoice)
        leaves << QStringLiteral("CLOUD VOICE");
    if (leaves.isEmpty())
        return {QStringLiteral("PRIVACY"), QStringLiteral("ALL LOCAL — NOTHING LEAVES THIS COMPUTER"), true};
    return {QStringLiteral("PRIVACY"), leaves.join(QStringLiteral(" · ")), false};
}

Row engineRow(bool local, const QString &status)
{
    // The mark follows the status text alone; whether the engine is local changes only the key.
    return {local ? QStringLiteral("ON-DEVICE") : QStringLiteral("CLOUD AI"), status, engineOk(status)};
}

} // namespace SheetTexts

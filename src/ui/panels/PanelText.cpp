/*
 * Turns camera readings, counts and status strings into the short texts and colours that the side
 * panels show. Whole numbers go through one padding helper, which drops the fraction and swaps
 * unprintable values for a placeholder. The colour rules test for NaN so that a broken reading
 * comes out red. Nothing here keeps state, so a panel can ask again at each repaint.
 */
#include "ui/panels/PanelText.h"
#include "ui/kit/Format.h"
#include "ui/kit/Theme.h"
#include "ui/panels/ThreatScale.h"
#include <cmath>

namespace PanelText {

QString padded(double v, int width)
{
    // Converting a double outside int's range is undefined, so NaN, infinities and magnitudes
    // above 1e9 stop here, well inside the 2.1e9 or so that a 32-bit int holds.
    if (!std::isfinite(v) || std::fabs(v) > 1e9)
        return Format::placeholder;
    // The width counts the minus sign: -7.9 at width 3 is cut to -7 and prints "-07"; 4.6 at width
    // 2 prints "04".
    return QString::asprintf("%0*d", width, int(std::trunc(v)));
}

QString fps(double v)
{
    if (!std::isfinite(v))
        return Format::placeholder + QStringLiteral(" FPS");
    // This one rounds to a decimal instead of cutting, and the point counts in the width of four:
    // 7.5 prints "07.5" and 29.97 prints "30.0".
    return QString::asprintf("%04.1f FPS", v);
}

QString rate(const CameraFeed &feed) { return fps(feed.shownStatus() == CameraFeed::Status::live ? feed.fps() : 0.0); }

QString lum(double luma) { return QStringLiteral("LUM ") + padded(luma * 100, 3) + QStringLiteral("%"); }
QString motionPercent(double motion) { return padded(motion * 100, 2) + QStringLiteral("%"); }
QString audioLevel(double db) { return padded(db, 3); }

QString statusWord(CameraFeed::Status s)
{
    switch (s) {
    case CameraFeed::Status::live:
        return QStringLiteral("LIVE");
    case CameraFeed::Status::fault:
        return QStringLiteral("FAULT");
    case CameraFeed::Status::standby:
        break;
    }
    return QStringLiteral("STANDBY");
}

// A reading that is not a number is shown as a fault, never as calm.
QColor lumColor(double luma) { return !(luma >= 0.01) ? Theme::red : Theme::accent; }
QColor lumColor(const CameraFeed &feed) { return feed.measuredYet() ? lumColor(feed.luma()) : Theme::dim; }
// The limit itself is calm: 0.18 stays accent, 0.19 is red. NaN fails the comparison, hence its
// own test.
QColor motionColor(double motion) { return motion > 0.18 || std::isnan(motion) ? Theme::red : Theme::accent; }
QColor audioColor(double db) { return db > -18 || std::isnan(db) ? Theme::red : Theme::accent; }

QString removeHelp(bool network)
{
    return network ? QStringLiteral("Remove this network camera") : QStringLiteral("Disable this camera");
}

QString camerasHeader(int count) { return QStringLiteral("CAMERAS · %1").arg(count); }
QString levels(double luma, double motion)
{
    return QStringLiteral("L") + padded(luma * 100, 2) + QStringLiteral(" M") + padded(motion * 100, 2);
}
QString footerDB(double db) { return padded(db, 3) + QStringLiteral("dB"); }
QColor footerMotionColor(double motion) { return motion > 0.18 || std::isnan(motion) ? Theme::red : Theme::dim; }
QColor footerAudioColor(double db) { return db > -18 || std::isnan(db) ? Theme::red : Theme::dim; }
QString hideMenuItem(bool hidden) { return hidden ? QStringLiteral("SHOW IN GRID") : QStringLiteral("HIDE FROM GRID"); }
QString removeMenuItem(bool network)
{
    return network ? QStringLiteral("REMOVE CAMERA") : QStringLiteral("HIDE THIS CAMERA");
}
QString hideHelp(bool hidden)
{
    return hidden ? QStringLiteral("Show this camera in the grid") : QStringLiteral("Hide from grid (keeps monitoring)");
}

QString restoreLabel(int hidden)
{
    // The empty result is what tells the rail to leave the restore button out.
    if (hidden < 1)
        return {};
    return QStringLiteral("RESTORE %1 HIDDEN CAMERA").arg(hidden) + (hidden == 1 ? QString() : QStringLiteral("S"));
}

// Only the beginning counts, and in capitals, so a status may carry more words after ONLINE.
bool coreHealthy(const QString &status) { return status.startsWith(QStringLiteral("ONLINE")); }
bool shieldHealthy(const QString &status) { return status.startsWith(QStringLiteral("ARMED")); }
QString peopleText(bool present, int count)
{
    // The flag decides, not the count: with present false, a count of 3 still reads CLEAR.
    return present ? QStringLiteral("HUMAN x") + QString::asprintf("%02d", count) : QStringLiteral("CLEAR");
}
QString sweepText(const std::optional<QDateTime> &lastScan)
{
    if (!lastScan || !lastScan->isValid())
        return QStringLiteral("///");
    return QStringLiteral("SWEEP ") + lastScan->toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString trimBlanks(const QString &s)
{
    qsizetype a = 0, b = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // The bound matters for a string of blanks alone: a reaches b and the result is empty.
    while (a < b && blank(s[a]))
        ++a;
    while (b > a && blank(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

QList<ActivityEntry> shownActivity(const QList<ActivityEntry> &filtered, const QString &query)
{
    const QString q = trimBlanks(query);
    // A query of blanks alone filters nothing.
    if (q.isEmpty())
        return filtered;
    QList<ActivityEntry> out;
    for (const ActivityEntry &e : filtered)
        if (e.text.contains(q, Qt::CaseInsensitive))
            out << e;
    return out;
}

QString emptyNotice(const QString &query)
{
    if (query.isEmpty())
        return QStringLiteral("Watching… everything I notice will be described here in plain language.");
    return QStringLiteral("No activity matches “") + query + QStringLiteral("”.");
}

Chip priorityChip(int threat)
{
    const QString text = ThreatScale::tier(threat).label + QStringLiteral(" %1/10").arg(threat);
    // Tested from the top down: 6 and up is red, 3 to 5 amber, the rest black. Amber takes black
    // ink, the other two white.
    if (threat >= 6)
        return {text, Theme::red, Qt::white};
    if (threat >= 3)
        return {text, Theme::amber, Qt::black};
    return {text, Qt::black, Qt::white};
}

} // namespace PanelText

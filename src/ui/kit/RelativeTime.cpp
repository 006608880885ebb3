/*
 * Picks a phrase for an age by testing ever larger limits in order. Each test relies on the
 * earlier ones having returned, so their order matters.
 */
#include "ui/kit/RelativeTime.h"

namespace RelativeTime {

namespace {
QString ago(qint64 n, const char *unit)
{
    return n == 1 ? QStringLiteral("1 %1 ago").arg(QLatin1String(unit))
                  : QStringLiteral("%1 %2s ago").arg(n).arg(QLatin1String(unit));
}
} // namespace

QString text(const QDateTime &date, const QDateTime &now)
{
    // Invalid dates also end here, so the arithmetic below has two valid dates and at least two
    // seconds between them.
    if (!date.isValid() || !now.isValid() || date > now.addSecs(-2))
        return QStringLiteral("just now");
    const qint64 s = date.secsTo(now);
    if (s < 60)
        return ago(s, "second");
    if (s < 3600)
        return ago(s / 60, "minute");
    if (s < 86400)
        return ago(s / 3600, "hour");
    const qint64 days = s / 86400;
    // Counts elapsed time, not calendar days: 20 hours ago stays in hours even across midnight.
    if (days <= 1)
        return QStringLiteral("yesterday");
    if (days < 7)
        return ago(days, "day");
    if (days < 14)
        return QStringLiteral("last week");
    if (days < 31)
        return ago(days / 7, "week");
    // Calendar months, ignoring the day: 31 January to 5 March counts as 2.
    const qint64 months = (now.date().year() - date.date().year()) * 12 + now.date().month() - date.date().month();
    if (months <= 1)
        return QStringLiteral("last month");
    if (months < 12)
        return ago(months, "month");
    const qint64 years = months / 12;
    return years == 1 ? QStringLiteral("last year") : ago(years, "year");
}

} // namespace RelativeTime

/*
 * Turns doubles into short display strings. Each formatter first checks its input with finite() or
 * fitsInteger() and returns the placeholder on failure, so the integer casts further down stay in
 * range. The functions share no changing state and can be called in any order.
 */
#include "ui/kit/Format.h"
#include <climits>
#include <cmath>

namespace Format {

bool finite(double v)
{
    return std::isfinite(v);
}

namespace {
// The bound is about 2^62, half the qint64 range, so rounding or flooring afterwards cannot
// overflow the cast.
bool fitsInteger(double v)
{
    return finite(v) && std::fabs(v) < double(LLONG_MAX) / 2;
}
} // namespace

QString fixed(double v, int decimals)
{
    if (!finite(v))
        return placeholder;
    return QString::number(v, 'f', std::max(0, decimals));
}

QString whole(double v)
{
    if (!fitsInteger(v))
        return placeholder;
    return QString::number(qint64(std::llround(v)));
}

QString percent(double fraction, int decimals)
{
    // The product is checked here because fixed() would otherwise return a bare placeholder and
    // the sign would be added to it.
    if (!finite(fraction) || !fitsInteger(fraction * 100))
        return placeholder;
    return fixed(fraction * 100, decimals) + QLatin1Char('%');
}

QString bytes(double count)
{
    if (!finite(count) || count < 0)
        return placeholder;
    static const char *units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    // 1536 is divided once and gives "1.5 KB". The unit < 5 test stops at PB, the last array
    // entry, so larger counts just grow in PB.
    while (count >= 1024 && unit < 5) {
        count /= 1024;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 B").arg(qint64(count));
    return QStringLiteral("%1 %2").arg(count, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString clock(double seconds)
{
    if (!fitsInteger(seconds))
        return placeholder;
    // Floor keeps a second from showing before it is complete: 59.9 reads 0:59. 3725 gives h 1, m
    // 2, s 5, so "1:02:05".
    const qint64 total = std::max<qint64>(0, qint64(std::floor(seconds)));
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

QString twoDigits(double v)
{
    if (!fitsInteger(v))
        return placeholder;
    return QStringLiteral("%1").arg(qint64(std::llround(v)), 2, 10, QChar('0'));
}

} // namespace Format

/*
 * Turns raw values and camera names into what small widgets draw: points, widths, shortened names
 * and badges. Each function works from its arguments alone and brings awkward input, such as
 * not-a-number or a name made of platform words, to a usable result.
 */
#include "ui/wall/WidgetRules.h"
#include <algorithm>
#include <cmath>

namespace WidgetRules {

QList<QPointF> sparklinePoints(const QVector<double> &values, double w, double h)
{
    QList<QPointF> out;
    const qsizetype n = values.size();
    if (n < 2)
        return out;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = std::isnan(values[i]) ? 0.0 : std::clamp(values[i], 0.0, 1.0);
        // At least two values keep n - 1 above zero. The values 0, 0.5 and 1 in a 100 x 20 box
        // give (0, 20), (50, 10) and (100, 0).
        out.append(QPointF(w * double(i) / double(n - 1), h * (1 - v)));
    }
    return out;
}

double meterWidth(double trackWidth, double value)
{
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    return std::max(3.0, std::max(trackWidth, 0.0) * v);
}

namespace {
QString trimmedBlanks(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
        --b;
    return s.mid(a, b - a);
}
} // namespace

QString strippedName(const QString &name)
{
    QString s = name;
    for (const char *word : {"ANDROID", "Android", "android", "IPHONE", "iPhone", "IPAD", "iPad"})
        s.remove(QLatin1String(word), Qt::CaseSensitive);
    s = trimmedBlanks(s);
    return s.isEmpty() ? name : s;
}

Badge nameBadge(const QString &name)
{
    // Upper case first, so mixed spellings match too; a name with both platforms' words is
    // android.
    const QString upper = name.toUpper();
    if (upper.contains(QLatin1String("ANDROID")))
        return Badge::android;
    if (upper.contains(QLatin1String("IPHONE")) || upper.contains(QLatin1String("IPAD")))
        return Badge::apple;
    return Badge::none;
}

} // namespace WidgetRules

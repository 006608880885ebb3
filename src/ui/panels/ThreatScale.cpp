/*
 * Turns a priority number into a colour, a tier or a directive word; the two tables must stay in
 * ascending order, because the first match wins.
 */
#include "ui/panels/ThreatScale.h"
#include <cmath>

const QList<ThreatScale::Stop> ThreatScale::stops = {
    {1, 34, 197, 94}, {4, 234, 179, 8}, {6, 249, 115, 22}, {8, 239, 68, 68}, {10, 185, 28, 28},
};

const QList<ThreatScale::Tier> ThreatScale::tiers = {
    {2, QStringLiteral("ROUTINE"), QStringLiteral("Nothing needs you right now")},
    {4, QStringLiteral("NOTABLE"), QStringLiteral("Worth a glance when you can")},
    {6, QStringLiteral("ELEVATED"), QStringLiteral("Something is happening — check it")},
    {8, QStringLiteral("URGENT"), QStringLiteral("Needs your attention now")},
    {10, QStringLiteral("CRITICAL"), QStringLiteral("Act on this immediately")},
};

// Not-a-number is replaced first, since no comparison with it holds. For 5, halfway between the
// stops at 4 and 6, the result is (241.5, 147, 15).
QColor ThreatScale::color(double v)
{
    const double p = std::isnan(v) ? 1.0 : std::clamp(v, 1.0, 10.0);
    for (qsizetype i = 0; i + 1 < stops.size(); ++i) {
        const Stop &a = stops[i];
        const Stop &b = stops[i + 1];
        if (a.position <= p && p <= b.position) {
            const double t = (p - a.position) / (b.position - a.position);
            return QColor::fromRgbF(float((a.red + t * (b.red - a.red)) / 255.0),
                                    float((a.green + t * (b.green - a.green)) / 255.0),
                                    float((a.blue + t * (b.blue - a.blue)) / 255.0));
        }
    }
    return QColor::fromRgbF(185 / 255.0f, 28 / 255.0f, 28 / 255.0f);
}

// max is inclusive: 2 is ROUTINE, 3 is NOTABLE. Values above 10 get the last tier.
ThreatScale::Tier ThreatScale::tier(int p)
{
    for (const Tier &t : tiers)
        if (t.max >= p)
            return t;
    return tiers.last();
}

// The bands follow the tier limits: ROUTINE gives MONITOR, NOTABLE and ELEVATED give REVIEW, the
// rest RESPOND.
QString ThreatScale::directive(int p)
{
    if (p < 3)
        return QStringLiteral("MONITOR");
    if (p <= 6)
        return QStringLiteral("REVIEW");
    return QStringLiteral("RESPOND");
}

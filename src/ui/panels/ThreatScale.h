#pragma once
#include <QColor>
#include <QList>
#include <QString>

// The one priority scale of the console, 0 to 10: tiers with their words, a
// colour ramp and the directive word.
class ThreatScale final
{
public:
    ThreatScale() = delete;

    struct Stop
    {
        double position;
        double red, green, blue;
    };
    struct Tier
    {
        int max;
        QString label;
        QString sub;
    };
    static const QList<Stop> stops;
    static const QList<Tier> tiers;

    // Linear on the ramp; below 1, above 10 and not-a-number clamp.
    static QColor color(double v);
    static Tier tier(int p);
    static QString directive(int p);
};

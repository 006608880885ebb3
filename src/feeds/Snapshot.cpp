/*
 * Picks a snapshot's colour: exactly "MANUAL" gives the accent, anything else red.
 */
#include "feeds/Snapshot.h"
#include "ui/kit/Theme.h"

QColor Snapshot::triggerColor() const
{
    return trigger == QLatin1String("MANUAL") ? Theme::accent : Theme::red;
}

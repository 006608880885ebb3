/*
 * Picks a clip's trigger colour: red for exactly "AUTO", otherwise the accent.
 */
#include "feeds/Clip.h"
#include "ui/kit/Theme.h"

QColor Clip::triggerColor() const
{
    return trigger == QLatin1String("AUTO") ? Theme::red : Theme::accent;
}

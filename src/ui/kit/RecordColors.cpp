/*
 * Maps record levels and trigger strings to theme colours, with no state. Both color() overloads
 * share levelColor(), so a changed level colour shows in both lists.
 */
#include "ui/kit/RecordColors.h"
#include "feeds/ActivityEntry.h"
#include "feeds/Clip.h"
#include "feeds/LogEntry.h"
#include "feeds/Snapshot.h"
#include "ui/kit/Theme.h"

namespace {

QColor levelColor(LogEntry::Level level)
{
    switch (level) {
    case LogEntry::Level::info: return Theme::dim;
    case LogEntry::Level::ok: return Theme::accent;
    case LogEntry::Level::warn: return Theme::amber;
    case LogEntry::Level::alert: return Theme::red;
    }
    // Reached only by a value outside the four levels. Without a default case, compilers can warn
    // when a new level is not handled.
    return Theme::dim;
}

} // namespace

namespace RecordColors {

QColor color(const LogEntry &entry)
{
    return levelColor(entry.level);
}

QColor color(const ActivityEntry &entry)
{
    return entry.level == LogEntry::Level::info ? Theme::text : levelColor(entry.level);
}

QColor triggerColor(const Snapshot &snapshot)
{
    return snapshot.trigger == QLatin1String("MANUAL") ? Theme::accent : Theme::red;
}

// An empty or unknown trigger gives accent here but red for a snapshot, so the two tests are not
// interchangeable.
QColor triggerColor(const Clip &clip)
{
    return clip.trigger == QLatin1String("AUTO") ? Theme::red : Theme::accent;
}

} // namespace RecordColors

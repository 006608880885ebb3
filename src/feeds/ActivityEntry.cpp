#include "feeds/ActivityEntry.h"
#include "ui/kit/Theme.h"

QColor ActivityEntry::color() const
{
    // Differs from the system log only for info: activity info is body text.
    return level == LogEntry::Level::info ? Theme::text : LogEntry(QString(), level, date).color();
}

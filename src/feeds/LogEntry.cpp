#include "feeds/LogEntry.h"
#include "ui/kit/Theme.h"

QColor LogEntry::color() const
{
    switch (level) {
    case Level::info: return Theme::dim;
    case Level::ok: return Theme::accent;
    case Level::warn: return Theme::amber;
    case Level::alert: return Theme::red;
    }
    return Theme::dim;
}

QString LogEntry::levelName(Level level)
{
    switch (level) {
    case Level::info: return QStringLiteral("info");
    case Level::ok: return QStringLiteral("ok");
    case Level::warn: return QStringLiteral("warn");
    case Level::alert: return QStringLiteral("alert");
    }
    return QStringLiteral("info");
}

/*
 * Turns a log level into its lowercase name, with info for a value outside the enum.
 */
#include "feeds/LogEntry.h"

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

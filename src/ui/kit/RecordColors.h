#pragma once
#include <QColor>

struct ActivityEntry;
struct Clip;
struct LogEntry;
struct Snapshot;

// The colours the views give the engine's records. The records stay plain;
// how they look is decided here.
namespace RecordColors {

// A system log line's colour by its level.
QColor color(const LogEntry &entry);
// An activity line's colour: as the log, except that info reads as body text.
QColor color(const ActivityEntry &entry);
// A frame's trigger badge: accent for exactly "MANUAL", red for anything else.
QColor triggerColor(const Snapshot &snapshot);
// A clip's trigger badge: red for exactly "AUTO", accent for anything else.
QColor triggerColor(const Clip &clip);

} // namespace RecordColors

#pragma once
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

// The small shared widgets' rules, without pixels.
namespace WidgetRules {

// Sparkline points across a w x h box; values clamped to 0...1, a value that
// is not a number on the bottom edge; nothing for fewer than two values.
QList<QPointF> sparklinePoints(const QVector<double> &values, double w, double h);

// The filled width of a level bar: at least a 3 px pill, at most the track.
double meterWidth(double trackWidth, double value);

// A camera name without platform words ("ANDROID", "iPhone" ...), trimmed of
// spaces and tabs; the whole name when nothing would be left.
QString strippedName(const QString &name);
enum class Badge { none, android, apple };
Badge nameBadge(const QString &name);

} // namespace WidgetRules

#pragma once
#include "feeds/Clip.h"
#include "feeds/Snapshot.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// One entry of the evidence timeline: a saved frame or a saved clip.
struct TimelineItem
{
    enum class Kind { all, motion, audio, presence, manual, clips };

    std::variant<Snapshot, Clip> payload;

    const QUuid &id() const;
    const QDateTime &date() const;
    const QString &code() const;
    const QString &trigger() const;
    bool isClip() const { return std::holds_alternative<Clip>(payload); }
    const Snapshot *snapshot() const { return std::get_if<Snapshot>(&payload); }
    const Clip *clip() const { return std::get_if<Clip>(&payload); }
    Kind kind() const;

    static QList<Kind> allCases();
    static QString rawValue(Kind kind);
    static std::optional<Kind> fromRaw(const QString &raw);
};

// What the strip shows, worked out without pixels.
namespace TimelineModel {
using Kind = TimelineItem::Kind;

// Frames then clips, newest first; equal dates keep that order.
QList<TimelineItem> allItems(const QList<Snapshot> &snapshots, const QList<Clip> &clips);
QList<TimelineItem> filtered(const QList<TimelineItem> &all, Kind kind, const std::optional<QString> &camera);
QStringList cameraCodes(const QList<TimelineItem> &all);
// The camera filter after the item list changed: a camera none of whose
// items remain would hide every new frame behind chips that are gone.
std::optional<QString> keptCamera(const std::optional<QString> &camera, const QStringList &codes);

QString bucket(const QDateTime &date);
// Positions of `items` that open a new minute.
QList<bool> minuteHeaders(const QList<TimelineItem> &items);

QString emptyText(bool armed, bool anyItems, Kind kind, const std::optional<QString> &camera);
QString caption(bool armed);
QString countText(qsizetype shown);
// "AUTO 12S": a clip's trigger and whole seconds.
QString clipBadge(const Clip &clip);
QString kindTooltip(Kind kind);

// A wheel turn over the row: the new horizontal offset, or none when the
// platform's own scrolling handles the event (a precise device, no delta).
std::optional<double> wheelOffset(double offset, double contentWidth, double visibleWidth, double deltaX,
                                  double deltaY, bool precise);
constexpr double wheelStep = 22;
} // namespace TimelineModel

/*
 * Merges saved frames and clips into one list, newest first, and works out the filters, minute
 * headers and texts for the strip. A TimelineItem wraps either record, and its accessors read the
 * fields both have in common. allItems() gives the full list, from which cameraCodes() and
 * filtered() derive the chips and the visible part, and minuteHeaders() expects the list in the
 * order it will be drawn.
 */
#include "ui/screens/TimelineModel.h"
#include <algorithm>
#include <cmath>
#include <set>

// The reference points into the payload, so it lasts only as long as the item does. Without the
// written return type the lambda would return a copy, and the reference would dangle.
const QUuid &TimelineItem::id() const
{
    return std::visit([](const auto &r) -> const QUuid & { return r.id; }, payload);
}

const QDateTime &TimelineItem::date() const
{
    return std::visit([](const auto &r) -> const QDateTime & { return r.date; }, payload);
}

const QString &TimelineItem::code() const
{
    return std::visit([](const auto &r) -> const QString & { return r.code; }, payload);
}

const QString &TimelineItem::trigger() const
{
    return std::visit([](const auto &r) -> const QString & { return r.trigger; }, payload);
}

// The first match wins, so the order of the tests decides: a clip is a clip whatever set it off,
// and a trigger naming both AUDIO and PERSON counts as audio. Case does not matter. An empty or
// unknown trigger falls to motion, and Kind::all is never returned because it is only a filter.
TimelineItem::Kind TimelineItem::kind() const
{
    if (isClip())
        return Kind::clips;
    const QString t = trigger().toUpper();
    if (t.contains(QLatin1String("MANUAL")))
        return Kind::manual;
    if (t.contains(QLatin1String("AUDIO")))
        return Kind::audio;
    if (t.contains(QLatin1String("PERSON")) || t.contains(QLatin1String("HUMAN")) || t.contains(QLatin1String("PRESENCE")))
        return Kind::presence;
    return Kind::motion;
}

QList<TimelineItem::Kind> TimelineItem::allCases()
{
    return {Kind::all, Kind::motion, Kind::audio, Kind::presence, Kind::manual, Kind::clips};
}

// These words also serve as the keys fromRaw() looks for, so rewording one changes which stored or
// passed texts are still recognised.
QString TimelineItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::all: return QStringLiteral("ALL");
    case Kind::motion: return QStringLiteral("MOTION");
    case Kind::audio: return QStringLiteral("SOUND");
    case Kind::presence: return QStringLiteral("PEOPLE");
    case Kind::manual: return QStringLiteral("BY HAND");
    case Kind::clips: return QStringLiteral("CLIPS");
    }
    return {};
}

std::optional<TimelineItem::Kind> TimelineItem::fromRaw(const QString &raw)
{
    // The text has to match exactly, case included; anything else gives no kind.
    for (Kind k : allCases())
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

namespace TimelineModel {

QList<TimelineItem> allItems(const QList<Snapshot> &snapshots, const QList<Clip> &clips)
{
    QList<TimelineItem> all;
    all.reserve(snapshots.size() + clips.size());
    for (const Snapshot &s : snapshots)
        all.append(TimelineItem{s});
    for (const Clip &c : clips)
        all.append(TimelineItem{c});
    // Frames were appended first, and the stable sort keeps them ahead of clips of the same date.
    // The comparison must stay strict, as std::stable_sort requires: with >= two equal dates would
    // each come before the other.
    std::stable_sort(all.begin(), all.end(),
                     [](const TimelineItem &a, const TimelineItem &b) { return a.date() > b.date(); });
    return all;
}

// An item must pass both filters; Kind::all and an absent camera let everything through. The order
// of the list is kept.
QList<TimelineItem> filtered(const QList<TimelineItem> &all, Kind kind, const std::optional<QString> &camera)
{
    QList<TimelineItem> out;
    for (const TimelineItem &i : all)
        if ((kind == Kind::all || i.kind() == kind) && (!camera || *camera == i.code()))
            out.append(i);
    return out;
}

QStringList cameraCodes(const QList<TimelineItem> &all)
{
    // The set drops duplicates and sorts, so the order of the codes does not shift as new items
    // arrive.
    std::set<QString> codes;
    for (const TimelineItem &i : all)
        codes.insert(i.code());
    return QStringList(codes.begin(), codes.end());
}

std::optional<QString> keptCamera(const std::optional<QString> &camera, const QStringList &codes)
{
    if (camera && !codes.contains(*camera))
        return std::nullopt;
    return camera;
}

QString bucket(const QDateTime &date)
{
    return date.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QList<bool> minuteHeaders(const QList<TimelineItem> &items)
{
    // The minute of the local day stands for its "HH:mm" text without
    // formatting every date on each rebuild.
    auto minute = [](const QDateTime &d) {
        const QTime t = d.timeSpec() == Qt::LocalTime ? d.time() : d.toLocalTime().time();
        // A date without a valid time gives -1, which no real minute can equal, since those run
        // from 0 to 1439.
        return t.isValid() ? t.hour() * 60 + t.minute() : -1;
    };
    QList<bool> out;
    out.reserve(items.size());
    // Matches no result of minute(). Items at 14:05, 14:05 and 14:04 give true, false, true.
    int previous = -2;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int m = minute(items[i].date());
        out.append(i == 0 || m != previous);
        previous = m;
    }
    return out;
}

QString emptyText(bool armed, bool anyItems, Kind kind, const std::optional<QString> &camera)
{
    // Auto-save being off is told first, even if items exist under another filter; the filter is
    // named only when there is something it could be hiding.
    if (!armed)
        return QStringLiteral("AUTO-SAVE IS OFF — PRESS [S] TO SAVE A FRAME YOURSELF");
    if (!anyItems)
        return QStringLiteral("AUTO-SAVE IS ON — FRAMES SAVE THEMSELVES ON MOTION, PEOPLE OR SOUND");
    return QStringLiteral("NOTHING SAVED UNDER ") + TimelineItem::rawValue(kind)
        + (camera ? QStringLiteral(" ON ") + *camera : QString());
}

QString caption(bool armed)
{
    return QStringLiteral("[S] · AUTO ON ") + (armed ? QStringLiteral("MOTION + SOUND + PEOPLE") : QStringLiteral("—"));
}

QString countText(qsizetype shown)
{
    return QString::number(shown);
}

QString clipBadge(const Clip &clip)
{
    // A length that is not a finite, representable number of seconds reads 0.
    const double d = clip.duration;
    // The range is tested before the cast, because converting a double that does not fit the
    // integer type is undefined. The fraction is cut, not rounded: 12.9 reads 12S.
    const long long seconds = std::isfinite(d) && d >= 0 && d < 1e15 ? static_cast<long long>(d) : 0;
    return clip.trigger + QLatin1Char(' ') + QString::number(seconds) + QLatin1Char('S');
}

QString kindTooltip(Kind kind)
{
    return QStringLiteral("Show only what was saved as ") + TimelineItem::rawValue(kind).toLower();
}

std::optional<double> wheelOffset(double offset, double contentWidth, double visibleWidth, double deltaX,
                                  double deltaY, bool precise)
{
    if (precise)
        return std::nullopt;
    // A sideways delta takes precedence; otherwise the ordinary vertical wheel moves the row.
    const double d = deltaX != 0 ? deltaX : deltaY;
    if (d == 0 || !std::isfinite(d))
        return std::nullopt;
    const double largest = std::max(0.0, contentWidth - visibleWidth);
    // A positive delta moves towards the start: from offset 100, a delta of 1 leads to 78. When
    // the content is narrower than the view, the largest offset is 0 and the row stays at its
    // start.
    return std::clamp(offset + d * -wheelStep, 0.0, largest);
}

} // namespace TimelineModel

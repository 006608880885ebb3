/*
 * Translates the manager's watched set into the chip's text and the list's rows, and applies a
 * chosen row back to it. Throughout, an empty set stands for all cameras.
 */
#include "ui/wall/SourceDropdownModel.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"

QString SourceDropdownModel::chipText(const DeviceManager &manager)
{
    const QSet<QString> watched = manager.watchedIDs();
    if (watched.isEmpty())
        return QStringLiteral("ALL");
    QStringList codes;
    // Walks the feeds rather than the set, because a QSet has no stable order. Watched ids without
    // a current feed add nothing to the text.
    for (const CameraFeed *feed : manager.feeds())
        if (watched.contains(feed->id()))
            codes << feed->shortCode();
    return codes.join(QLatin1Char('+'));
}

QList<SourceRow> SourceDropdownModel::rows(const DeviceManager &manager)
{
    QList<SourceRow> out;
    out << SourceRow{QStringLiteral("ALL CAMERAS"), std::nullopt, manager.watchedIDs().isEmpty(), std::nullopt};
    for (const CameraFeed *feed : manager.feeds())
        out << SourceRow{feed->shortCode() + QStringLiteral(" — ") + feed->humanName(), feed->humanName(),
                         manager.isWatched(feed), feed->id()};
    return out;
}

void SourceDropdownModel::choose(DeviceManager &manager, const SourceRow &row)
{
    // A row without a feed id is the "all" row, and clearing the set selects it.
    if (!row.feedID) {
        manager.setWatchedIDs({});
        return;
    }
    for (CameraFeed *feed : manager.feeds())
        if (feed->id() == *row.feedID) {
            // Toggles the first match and stops; an id that no longer has a feed changes nothing.
            manager.toggleWatched(feed);
            return;
        }
}

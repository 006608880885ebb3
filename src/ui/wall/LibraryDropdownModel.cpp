/*
 * Supplies the data and colours for the library popup. count asks the manager for each section's
 * files, and rows joins those numbers with names, icons and a detail line. Keeping the two apart
 * lets a caller hold on to one count while building rows from it.
 */
#include "ui/wall/LibraryDropdownModel.h"
#include "ui/kit/Theme.h"
#include <QDir>

QString LibraryDropdownModel::chipHelp()
{
    return QStringLiteral("Everything Kestrel has saved — recordings, images and audio-event stills, each in its own "
                          "place");
}

LibraryCounts LibraryDropdownModel::count(const DeviceManager &manager)
{
    LibraryCounts counts;
    for (DeviceManager::LibraryKind kind : DeviceManager::allCases<DeviceManager::LibraryKind>())
        counts.insert(kind, int(manager.libraryFiles(kind).size()));
    return counts;
}

QList<LibraryRow> LibraryDropdownModel::rows(const DeviceManager &manager, const LibraryCounts &counts)
{
    using Kind = DeviceManager::LibraryKind;
    // Only counts supplies numbers here; the manager is asked just for folders, so no files are
    // listed again.
    QList<LibraryRow> out;
    for (Kind kind : DeviceManager::allCases<Kind>()) {
        LibraryRow r;
        r.kind = kind;
        r.label = DeviceManager::rawValue(kind);
        r.count = counts.value(kind, 0);
        switch (kind) {
        case Kind::recordings:
            r.icon = QStringLiteral("film.fill");
            r.detail = homeRelative(manager.libraryFolder(kind));
            break;
        case Kind::images:
            r.icon = QStringLiteral("photo.fill");
            r.detail = homeRelative(manager.libraryFolder(kind));
            break;
        case Kind::audio:
            r.icon = QStringLiteral("waveform");
            // A fixed description, where the other two sections show their folder.
            r.detail = QStringLiteral("sound-spike captures");
            break;
        }
        out << r;
    }
    return out;
}

QString LibraryDropdownModel::badgeText(int count)
{
    return QString::number(count);
}

QColor LibraryDropdownModel::badgeContent(int count)
{
    // For whole numbers this switches at the same point as badgeFill, so black text always sits on
    // the solid fill and dim text on the faint one.
    return count >= 1 ? QColor(Qt::black) : Theme::dim;
}

QColor LibraryDropdownModel::badgeFill(int count)
{
    QColor faint = Theme::accent;
    faint.setAlphaF(0.12f);
    return count > 0 ? Theme::accent : faint;
}

QString LibraryDropdownModel::homeRelative(const QString &path)
{
    // Both sides are cleaned so that doubled or trailing slashes do not spoil the comparison.
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString clean = QDir::cleanPath(path);
    if (clean == home)
        return QStringLiteral("~");
    // The added slash stops a mere name prefix from matching: with home /home/kim, /home/kimono/a
    // stays whole, while /home/kim/Videos becomes ~/Videos.
    if (clean.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + clean.mid(home.size());
    return clean;
}

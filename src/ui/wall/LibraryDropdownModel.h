#pragma once
#include "core/DeviceManager.h"
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

// One section of the evidence library as its list shows it.
struct LibraryRow
{
    DeviceManager::LibraryKind kind = DeviceManager::LibraryKind::recordings;
    QString label;
    QString icon;
    QString detail;
    int count = 0;

    bool operator==(const LibraryRow &) const = default;
};

using LibraryCounts = QHash<DeviceManager::LibraryKind, int>;

// The library chip's list without pixels. Counts are taken when the chip is
// clicked and kept as they were while the list stays open.
class LibraryDropdownModel final
{
public:
    LibraryDropdownModel() = delete;

    static constexpr qreal popoverWidth = 265;

    static QString chipHelp();
    // Files per section, read now (synchronously, as a click does).
    static LibraryCounts count(const DeviceManager &manager);
    // The three sections in their order; a missing count reads 0.
    static QList<LibraryRow> rows(const DeviceManager &manager, const LibraryCounts &counts);
    static QString badgeText(int count);
    static QColor badgeContent(int count);
    static QColor badgeFill(int count);
    // Where a folder is, written from the home folder ("~/Videos/Kestrel").
    static QString homeRelative(const QString &path);
};

#pragma once
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

class CameraFeed;
class DeviceManager;

// What a row of the tile menu does to its camera.
enum class TileMenuAction {
    addFeed, setPrimary, capture, describe, frontLens, backLens, fullScreen, rename,
    rotate, flipH, flipV, night, fill, resetZoom, hide, remove
};

// One line of the tile menu: a separator rule or an operation row.
struct TileMenuRow
{
    bool separator = false;
    TileMenuAction action = TileMenuAction::addFeed;
    QString icon;
    QString label;
    bool accent = false;
    bool destructive = false;
    bool checked = false;
    bool enabled = true;

    bool operator==(const TileMenuRow &) const = default;
};

// The tile menu without pixels: which rows it shows for a camera, where it
// sits in the window, and what each row does.
class TileMenuModel final
{
public:
    TileMenuModel() = delete;

    static constexpr qreal width = 270;
    // Height assumed until the menu has been measured.
    static constexpr qreal fallbackHeight = 480;
    static constexpr qreal margin = 4;

    // Rows and separators, top to bottom; conditions are read afresh on every call.
    static QList<TileMenuRow> rows(const CameraFeed &feed, bool isPrimary);
    // Top-left corner of the menu for a click at `point` in an area of `area`;
    // a zero `menuSize` component falls back to the unmeasured size.
    static QPointF placement(QSizeF area, QPointF point, QSizeF menuSize);
    // Runs one row's operation; closing the menu is the caller's part.
    static void run(DeviceManager &manager, CameraFeed &feed, TileMenuAction action);
};

/*
 * Decides which entries a camera's menu holds, where the menu goes and what each action does.
 * rows() reads the feed's current state and returns plain values, so a caller must ask again after
 * a change; run() takes the action of a chosen row and passes it to the manager or the feed.
 * Labels and run() belong together: a row named after a coming state relies on run() switching to
 * that state.
 */
#include "ui/wall/TileMenuModel.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include <algorithm>

QList<TileMenuRow> TileMenuModel::rows(const CameraFeed &feed, bool isPrimary)
{
    QList<TileMenuRow> out;
    // Returns a reference into out so that a caller can set a flag on the new row at once. The
    // next append may move the elements, so the reference must not be kept.
    const auto row = [&out](TileMenuAction action, const QString &icon, const QString &label) -> TileMenuRow & {
        TileMenuRow r;
        r.action = action;
        r.icon = icon;
        r.label = label;
        out << r;
        return out.last();
    };
    const auto sep = [&out] {
        TileMenuRow r;
        r.separator = true;
        out << r;
    };

    row(TileMenuAction::addFeed, QStringLiteral("plus.viewfinder"), QStringLiteral("Add New Camera Feed")).accent = true;
    sep();
    // The number of rows varies with the state: a primary camera loses this row, a network camera
    // gains two lens rows and a zoom above 1.0 adds a reset.
    if (!isPrimary)
        row(TileMenuAction::setPrimary, QStringLiteral("viewfinder"), QStringLiteral("Set as Primary"));
    row(TileMenuAction::capture, QStringLiteral("camera"), QStringLiteral("Capture Still"));
    row(TileMenuAction::describe, QStringLiteral("sparkles"), QStringLiteral("AI Describe Now"));
    if (feed.isNetwork()) {
        row(TileMenuAction::frontLens, QStringLiteral("camera.rotate"), QStringLiteral("Use Front Camera"));
        row(TileMenuAction::backLens, QStringLiteral("camera"), QStringLiteral("Use Back Camera"));
    }
    row(TileMenuAction::fullScreen, QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Full Screen"));
    row(TileMenuAction::rename, QStringLiteral("pencil"), QStringLiteral("Rename Camera…"));
    sep();
    row(TileMenuAction::rotate, QStringLiteral("rotate.right"), QStringLiteral("Rotate 90°"));
    row(TileMenuAction::flipH, QStringLiteral("arrow.left.and.right"), QStringLiteral("Flip Horizontal")).checked = feed.flipH();
    row(TileMenuAction::flipV, QStringLiteral("arrow.up.and.down"), QStringLiteral("Flip Vertical")).checked = feed.flipV();
    sep();
    row(TileMenuAction::night, feed.nightOn() ? QStringLiteral("moon.fill") : QStringLiteral("moon"),
        QStringLiteral("Night Vision: ") + CameraFeed::nightModeText(feed.nightMode()));
    // The label names what a click will do, not the present state: a filled picture offers the
    // fit.
    if (feed.fillMode())
        row(TileMenuAction::fill, QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("Fit Full Frame"));
    else
        row(TileMenuAction::fill, QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Fill Panel (Crop)"));
    if (feed.zoom() > 1.0)
        row(TileMenuAction::resetZoom, QStringLiteral("1.magnifyingglass"), QStringLiteral("Reset Zoom"));
    sep();
    // Both labels carry the same action, since run() makes one toggle call for either.
    if (feed.hiddenFromGrid())
        row(TileMenuAction::hide, QStringLiteral("eye"), QStringLiteral("Show in Grid"));
    else
        row(TileMenuAction::hide, QStringLiteral("eye.slash"), QStringLiteral("Hide from Grid (Keep Monitoring)"));
    row(TileMenuAction::remove, QStringLiteral("trash"), QStringLiteral("Delete Camera")).destructive = true;
    return out;
}

// Each axis clamps the point between the margin and the last position that still fits. With an
// area 1000 wide, a menu of 200 and a margin of, say, 10, a click at 950 gives min(790, 950) =
// 790. A size of zero or less is replaced by the defaults.
QPointF TileMenuModel::placement(QSizeF area, QPointF point, QSizeF menuSize)
{
    const qreal w = menuSize.width() > 0 ? menuSize.width() : width;
    const qreal h = menuSize.height() > 0 ? menuSize.height() : fallbackHeight;
    // The left and top margins win when the window is smaller than the menu.
    return {std::min(std::max(area.width() - w - margin, margin), std::max(point.x(), margin)),
            std::min(std::max(area.height() - h - margin, margin), std::max(point.y(), margin))};
}

void TileMenuModel::run(DeviceManager &manager, CameraFeed &feed, TileMenuAction action)
{
    switch (action) {
    case TileMenuAction::addFeed:
        manager.setShowAddFeed(true);
        return;
    case TileMenuAction::setPrimary:
        manager.setPrimaryID(feed.id());
        return;
    case TileMenuAction::capture:
        // Runs on by itself; the menu has no use for the frame.
        manager.capture(&feed, QStringLiteral("MANUAL"));
        return;
    case TileMenuAction::describe:
        manager.requestAnalysis(QStringLiteral("MANUAL ") + feed.shortCode(), &feed, true, true);
        return;
    case TileMenuAction::frontLens:
        feed.setPrismLens(true);
        return;
    case TileMenuAction::backLens:
        feed.setPrismLens(false);
        return;
    case TileMenuAction::fullScreen:
        manager.setFullscreenID(feed.id());
        return;
    case TileMenuAction::rename:
        manager.setRenamingFeed(&feed);
        return;
    case TileMenuAction::rotate:
        // Steps through quarter turns and wraps: 270 + 90 = 360 becomes 0.
        feed.setRotation((feed.rotation() + 90) % 360);
        // Saving follows the setter, so the feed handed over already holds the new rotation; the
        // flips keep the same order.
        manager.saveTransform(&feed);
        return;
    case TileMenuAction::flipH:
        feed.setFlipH(!feed.flipH());
        manager.saveTransform(&feed);
        return;
    case TileMenuAction::flipV:
        feed.setFlipV(!feed.flipV());
        manager.saveTransform(&feed);
        return;
    case TileMenuAction::night:
        feed.cycleNight();
        return;
    case TileMenuAction::fill:
        feed.setFillMode(!feed.fillMode());
        return;
    case TileMenuAction::resetZoom:
        feed.resetZoom();
        return;
    case TileMenuAction::hide:
        manager.toggleHidden(&feed);
        return;
    case TileMenuAction::remove:
        // TileContextMenu::choose() touches only its manager pointer afterwards, so it doesn't
        // depend on the feed outliving this call.
        manager.disableFeed(&feed);
        return;
    }
}

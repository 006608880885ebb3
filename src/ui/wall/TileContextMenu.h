#pragma once
#include "ui/wall/TileMenuModel.h"
#include <QPointer>
#include <QWidget>

class CameraFeed;
class DeviceManager;
class RootView;

// The menu of one camera's operations, drawn by the console over the whole
// window at the point of the right click. A click outside the menu or Escape
// closes it; a row runs its operation and then closes it. Closing clears the
// controller's menu feed and nothing else.
class TileContextMenu final : public QWidget
{
    Q_OBJECT
public:
    TileContextMenu(DeviceManager *manager, CameraFeed *feed, QWidget *parent = nullptr);

    // Has the root build the menu whenever the controller opens one, with
    // Escape bound in the menu's key layer.
    static void mount(RootView &root);

    // The rows as shown now, and the menu's rectangle in this layer.
    QList<TileMenuRow> rows() const;
    QRectF menuRect() const;
    // The rectangle of the n-th entry (row or separator) in this layer.
    QRectF entryRect(int index) const;
    QSizeF menuSize() const;

    void dismiss();
    void choose(TileMenuAction action);

    static constexpr qreal padding = 6;
    static constexpr qreal spacing = 1;
    static constexpr qreal rowHeight = 30;
    static constexpr qreal separatorHeight = 7;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int entryAt(QPointF p) const;

    QPointer<DeviceManager> manager;
    QPointer<CameraFeed> feed;
    int hover = -1;
    int pressed = -1;
};

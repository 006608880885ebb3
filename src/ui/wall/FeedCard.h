#pragma once
#include "ui/kit/Ticker.h"
#include "ui/kit/Tween.h"
#include "ui/wall/HUDOverlay.h"
#include "ui/wall/HeatmapOverlay.h"
#include "ui/wall/ObjectMarkOverlay.h"
#include "ui/wall/TileRows.h"
#include "ui/wall/TileRules.h"
#include "ui/wall/VideoGeometry.h"
#include <QPointer>
#include <QWidget>
#include <functional>

class CameraFeed;
class DeviceManager;
class IntelEngine;
class QMimeData;

// One camera as a tile: its picture turned, mirrored, zoomed and panned, the
// overlays riding with it, the alarms, and the header and footer rows. It
// keeps no state of its own beyond animation: everything lives on the feed
// and the controller, so two tiles of one camera agree.
class FeedCard final : public QWidget
{
    Q_OBJECT
public:
    FeedCard(CameraFeed *feed, DeviceManager *manager, bool isPrimary, IntelEngine *intel = nullptr,
             QWidget *parent = nullptr);
    ~FeedCard() override;

    CameraFeed *feed() const { return m_feed; }
    bool isPrimary() const { return m_primary; }
    void setPrimary(bool primary);
    void setIntel(IntelEngine *intel);
    // A grid cell carries an outline: accent and 2 px on the primary camera.
    void setGridCell(bool on);

    // Stage hooks: a click, a double click, and how a reorder drag is run
    // (the platform drag by default; tests replace it).
    std::function<void()> onTap;
    std::function<void()> onDoubleTap;
    std::function<void(QMimeData *)> runDrag;

    // The wall's drag of this tile: marks it, runs the drag, and clears the
    // mark unless a drop already did (a cancelled drag leaves nothing behind).
    void startReorderDrag();

    // Picture pose as painted now (animated values; pan clamped to this tile).
    VideoPose pose() const;
    TileRules::Layers layers() const;
    QList<TileRows::Placed> controlRects() const;
    // The header row as laid out for this tile's width.
    const TileRows::Header &header() const { return m_header; }
    // The object marks' labels as painted now, in the tile's coordinates;
    // an empty rectangle for a label with no room.
    QList<QRectF> markLabelRects() const;
    void press(TileRules::Control::Action action);
    // Scale of the entrance (1.04 -> 1) when a tile springs into the spotlight.
    void playEntrance();

    QSize viewerPixels() const;
    // "NO LIGHT / LENS OBSCURED" is painted over the picture.
    bool showsDarkBanner() const;
    // How much "◉ MOTION EVENT" shows now, 0 to 1 (it fades in and out).
    double motionLabelShown() const;
    QRectF motionLabelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF marksRoom(const QTransform &turn, const QRectF &content) const;
    ObjectMarkOverlay::Pose marksPose() const;
    void wire();
    void reportSize();
    void withdrawHover();
    void relayout();
    void animate(Tween &tween, double target, const Animation &motion);
    static double now();
    void syncMarks();
    double seconds() const;
    // Where the picture is blitted unscaled this paint; empty when it is scaled.
    QRectF blitTarget() const;
    void paintVideo(QPainter &p, const QRectF &blit);
    void paintAlarms(QPainter &p);

    QPointer<CameraFeed> m_feed;
    QPointer<DeviceManager> m_manager;
    QPointer<IntelEngine> m_intel;
    bool m_primary = false;
    bool m_gridCell = false;

    // Animated picture pose, read at the moment of the shared clock.
    Tween m_rotation, m_scaleX{1}, m_scaleY{1}, m_zoom{1}, m_panX, m_panY;
    Tween m_marksProgress{1};
    Tween m_entrance{1};
    Tween m_alarmLabel;
    bool m_zoomJustChanged = false;
    Ticker *m_motion = nullptr;

    // Continuous motion, phased from when the tile was first shown on the
    // shared clock; repaints only what moves, at most 30 times a second.
    double m_shownAt = -1;
    double m_lastPicture = -1;
    bool m_picturePending = false;
    void beat(double now);
    // Whether a picture was shown so lately that the next will repaint the tile soon.
    bool picturesComing(double now) const;
    void pictureArrived();
    HeatmapOverlay m_heat;
    HUDOverlay m_hud;
    ObjectMarkOverlay m_marks;
    TileRows::Header m_header;
    bool m_drawerOpen = false; // the folded controls of a narrow tile are shown
    // The rows as last painted; redrawn only when what they show changes.
    QPixmap m_headerCache, m_footerCache;
    bool m_chromeDirty = true;
    bool m_footerDirty = true;
    QString m_footerSaid;         // the read-outs the footer shows
    qint64 m_footerSecond = -1;   // the second its clock shows, since the epoch
    bool m_alarmOutline = false;  // the motion outline as last asked for
    void paintChrome(QPainter &p);
    void chromeChanged();
    void readoutsChanged();

    // Pointer gesture in progress.
    QPointF m_pressAt;
    bool m_pressed = false;
    bool m_panning = false;
    bool m_dragging = false;
};

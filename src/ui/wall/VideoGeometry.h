#pragma once
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

// Where a picture lies inside its panel, and how a tile turns, mirrors,
// zooms and pans it. Overlays in the picture's normalised coordinates map
// through videoContentRect so they land on the picture, not on the bars.
QRectF videoContentRect(QSizeF frame, QSizeF panel, bool fill);

// The picture's pose in a tile, as painted at one moment (the animated values).
struct VideoPose
{
    double rotation = 0; // degrees, clockwise
    double scaleX = 1;   // -1 mirrored horizontally
    double scaleY = 1;   // -1 mirrored vertically
    double zoom = 1;
    QPointF pan;         // screen pixels, applied after the zoom
};

// Rotation, then mirroring, then zoom about the tile's centre, then the pan.
QTransform videoTransform(QSizeF tile, const VideoPose &pose);

// How far a picture zoomed by `zoom` may move before black shows beyond it:
// half the overflow on each axis, each axis from its own length.
QPointF panBound(QSizeF tile, double zoom);
// A pan kept inside this tile's bound; zero at zoom 1 or less.
QPointF clampPan(QPointF pan, QSizeF tile, double zoom);

// The inverse turn and mirror of a label riding on a transformed picture,
// about the label's own centre, so its text stays upright and unmirrored.
QTransform uprightLabelTransform(QPointF labelCentre, double rotation, bool flipH, bool flipV);

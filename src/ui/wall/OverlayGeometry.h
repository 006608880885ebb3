#pragma once
#include "intel/SceneMark.h"
#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QVector>

// Shapes of the layers drawn over a picture, computed without a painter.
namespace OverlayGeometry {

inline constexpr int heatColumns = 24;
inline constexpr int heatRows = 14;

// One soft spot of the heat map, before the blur.
struct HeatBlob
{
    QRectF ellipse;
    QColor color;
};
// Cells strictly above 0.08, grown by 35 % per side; nothing unless the grid
// holds exactly 24 x 14 values.
QList<HeatBlob> heatBlobs(const QVector<float> &grid, QRectF content);

// One object mark in tile coordinates.
struct MarkBox
{
    QRectF box;
    QColor color;
    double lineWidth = 1;
    bool crosshair = false;
    QString label;
    SceneMark::Kind kind = SceneMark::Kind::object;
    // Whole-mark opacity at rest and at the top of the pulse (equal unless pulsing).
    double opacityLow = 0.9;
    double opacityHigh = 0.9;
};
// A vision rectangle (normalised, origin bottom-left) inside the content rectangle.
QRectF markRect(QRectF normalised, QRectF content);
QString markLabel(const SceneMark &mark);
MarkBox markBox(const SceneMark &mark, QRectF content);
// Where a mark's label goes and what it says; an empty rectangle when the
// label has no free place left.
struct LabelPlace
{
    QRectF rect;
    QString text;
};
// The labels of `marks`, in their order, in the coordinates they are read
// in (upright): each 13 px above its box's top-left corner while that lies
// inside `room` (the picture, below the tile's header row) and clear of the
// labels placed before it; else in one of the top rows inside its box, no
// wider than the box. At each place a label is shortened with "…" (to no
// fewer than four letters) before it tries the next; with no place left it
// is not drawn. People's labels are placed before animals', animals' before
// objects'.
inline constexpr int minLabelLetters = 4;
inline constexpr int insideRows = 3;
QList<LabelPlace> placeLabels(const QList<MarkBox> &marks, QRectF room, const QFont &font);

// The person crosshair's two segments, 7 px each side of the box centre.
QList<QLineF> crosshair(QRectF box);

// Four L-shaped corners with 18 px arms, top-left, top-right, bottom-right,
// bottom-left; arms are never shortened, even when they cross.
QList<QPolygonF> bracketPolylines(QRectF r);
QPainterPath cornerBrackets(QRectF r);

// Ruler ticks along the edges of a W x H canvas, every 30 px; 8 px long at
// multiples of 150 on the top and bottom edges, else 4.
QList<QRectF> rulerTicks(QSizeF canvas);
// Scan lines: 1 px every 3 px from the top.
QList<double> scanlineRows(double height);
// The sweep band's top at `seconds` into its 4.5 s loop.
double sweepOffset(double height, double seconds);

} // namespace OverlayGeometry

#pragma once
#include <QList>
#include <QRectF>
#include <QSizeF>

class CameraFeed;

// How the wall lays its tiles out, without widgets.
namespace StageLayout {

// The feeds that take a cell: the controller's order without hidden ones.
QList<CameraFeed *> visibleFeeds(const QList<CameraFeed *> &feeds);

// 1 column for one feed, 2 for two to four, 3 for five or more.
int gridColumns(int visible);

// Grid cells of 16:9 inside the columns, 1 px apart and 1 px from the edges,
// top-aligned. When the rows are taller than the viewport, contentHeight
// exceeds it and the grid scrolls instead of cutting tiles off.
struct Grid
{
    int columns = 1;
    QList<QRectF> cells;
    double contentHeight = 0;
};
Grid grid(int visible, QSizeF viewport);

// The spotlight strip: the stored fraction of the stage, at most 55 %,
// never under 110 px.
double stripHeight(double stageHeight, double fraction);
// The fraction during a handle drag: from the fraction at the drag's start,
// dragging up grows the strip; kept within 0.14 ... 0.55.
double dragFraction(double base, double translationY, double stageHeight);

inline constexpr double defaultStripFraction = 0.24;
inline constexpr double handleHeight = 12;

// The spotlight's areas for a stage: primary on top, then the handle and the
// strip when other cameras exist.
struct Spotlight
{
    QRectF primary;
    QRectF handle;
    QRectF strip;
    QList<QRectF> stripCells;
};
Spotlight spotlight(QSizeF stage, double fraction, int others);

} // namespace StageLayout

/*
 * Computes tile rectangles from counts and sizes alone, as a grid or as one large picture above a
 * strip. grid() picks its columns with gridColumns(), and spotlight() takes its strip height from
 * stripHeight(), whose fraction dragFraction() can supply. No state is kept between calls.
 */
#include "ui/wall/StageLayout.h"
#include "feeds/CameraFeed.h"
#include <algorithm>
#include <cmath>

namespace StageLayout {

QList<CameraFeed *> visibleFeeds(const QList<CameraFeed *> &feeds)
{
    QList<CameraFeed *> out;
    for (CameraFeed *f : feeds)
        if (!f->hiddenFromGrid())
            out.append(f);
    return out;
}

int gridColumns(int visible)
{
    if (visible <= 1)
        return 1;
    return visible <= 4 ? 2 : 3;
}

Grid grid(int visible, QSizeF viewport)
{
    constexpr double pad = 1, gap = 1;
    Grid g;
    g.columns = gridColumns(visible);
    // The floor of 10 keeps cells from vanishing in a narrow viewport. Five feeds at width 1000
    // give 3 columns of (1000 - 2 - 2) / 3 = 332 and 2 rows.
    const double cellW = std::max(10.0, (viewport.width() - 2 * pad - (g.columns - 1) * gap) / g.columns);
    const double cellH = cellW * 9.0 / 16.0;
    const int rows = (visible + g.columns - 1) / g.columns;
    // Cells fill the columns left to right; a short last row starts at the left.
    for (int i = 0; i < visible; ++i) {
        const int row = i / g.columns, col = i % g.columns;
        g.cells.append(QRectF(pad + col * (cellW + gap), pad + row * (cellH + gap), cellW, cellH));
    }
    g.contentHeight = rows > 0 ? 2 * pad + rows * cellH + (rows - 1) * gap : 0;
    return g;
}

double stripHeight(double stageHeight, double fraction)
{
    const double f = std::isfinite(fraction) ? fraction : defaultStripFraction;
    // The 110 floor is applied last and wins on a low stage: at height 150 the cap of 82.5 gives
    // way to 110.
    return std::max(std::min(stageHeight * f, stageHeight * 0.55), 110.0);
}

double dragFraction(double base, double translationY, double stageHeight)
{
    const double f = base - translationY / std::max(stageHeight, 1.0);
    // std::clamp lets NaN through, so the default replaces it first. Dragging up 100 on a stage of
    // 800 takes 0.24 to 0.365.
    return std::clamp(std::isfinite(f) ? f : defaultStripFraction, 0.14, 0.55);
}

Spotlight spotlight(QSizeF stage, double fraction, int others)
{
    Spotlight s;
    const double W = stage.width(), H = stage.height();
    if (others <= 0) {
        s.primary = QRectF(0, 0, W, H);
        return s;
    }
    constexpr double gap = 1;
    const double strip = stripHeight(H, fraction);
    // A stage of 800 at 0.24 gives a strip of 192 and a primary of 800 - 192 - 12 - 2 = 594.
    const double primaryH = std::max(0.0, H - strip - handleHeight - 2 * gap);
    s.primary = QRectF(0, 0, W, primaryH);
    s.handle = QRectF(0, primaryH + gap, W, handleHeight);
    s.strip = QRectF(0, s.handle.bottom() + gap, W, strip);
    // Strip cells share the width equally.
    const double cellW = std::max(0.0, (W - (others - 1) * gap) / others);
    double x = 0;
    for (int i = 0; i < others; ++i) {
        s.stripCells.append(QRectF(x, s.strip.top(), cellW, strip));
        x += cellW + gap;
    }
    return s;
}

} // namespace StageLayout

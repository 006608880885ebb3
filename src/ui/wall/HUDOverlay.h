#pragma once
#include <QPixmap>
#include <QRegion>
#include <QSize>
#include <utility>
#include <vector>

class QPainter;

// Thirds grid, edge rulers and the fixed outer circle (cached per size), and
// the ring that turns once every 16 s.
class HUDOverlay final
{
public:
    static constexpr double turnSeconds = 16;
    // `seconds` since the overlay was first shown.
    static double ringAngle(double seconds);
    void paint(QPainter &p, QSize size, double seconds);

    // The parts that never move, for a tile of `size`, and the turning ring.
    static QPixmap stillFor(QSize size);
    static void paintRing(QPainter &p, QSize size, double seconds);

private:
    QSize stillSize;
    // The parts that never move, kept only where they have ink, as pieces
    // that do not overlap: drawing just these leaves every other pixel of the
    // tile untouched, exactly as the whole transparent pixmap would, without
    // blending it all or keeping a tile-sized image for a few lines.
    std::vector<std::pair<QPoint, QPixmap>> pieces;
};

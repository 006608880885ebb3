#pragma once
#include <QPixmap>
#include <QSize>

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

private:
    QPixmap still;
};

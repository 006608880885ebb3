#pragma once
#include "feeds/CameraFeed.h"
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The instrument chrome of a tile: status badge, corner brackets, scan lines
// and the sweep band. Painted into the tile's own pass; none takes input.
class TileDecorations final
{
public:
    TileDecorations() = delete;

    static QColor statusColor(CameraFeed::Status s);
    // Dot and status word, left edge at `left`, vertically centred on `midY`;
    // `dotOpacity` is the breathing dot's current opacity. Returns the width.
    static double badgeWidth(CameraFeed::Status s);
    enum BadgePart { dot = 1, word = 2, whole = 3 };
    static void paintBadge(QPainter &p, double left, double midY, CameraFeed::Status s, double dotOpacity,
                           int parts = whole);

    static void paintBrackets(QPainter &p, const QRectF &r, const QColor &colour, double width);

    // 1 px black lines every 3 px at 0.16, cached per size.
    static const QPixmap &scanlines(QSize size);
    // A camera picture drawn into `target` exactly as one drawImage draws it,
    // for less CPU when it is scaled.
    static void paintPicture(QPainter &p, const QRectF &target, const QImage &picture);

    // A network camera before its first picture: black with "CONNECTING…"
    // centred, as every surface that shows a feed draws it.
    static void paintConnecting(QPainter &p, const QRectF &area);

    // The 110 px band whose top is at `offset`.
    static void paintSweep(QPainter &p, const QRectF &area, double offset);
};

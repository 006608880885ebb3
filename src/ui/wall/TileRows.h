#pragma once
#include "ui/wall/TileRules.h"
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>

class QPainter;
class CameraFeed;

// The tile's header row (code, name, pills and chips, status) and footer row
// (clock and read-outs), painted over the picture.
class TileRows final
{
public:
    TileRows() = delete;

    struct Placed
    {
        TileRules::Control control;
        QRectF rect;          // the whole capsule is the hit area
        bool captioned = true; // false: the symbol alone
        bool operator==(const Placed &) const = default;
    };
    struct Header
    {
        QRectF row; // the row, and under it the drawer while open
        QRectF tag;
        QRectF name;
        QRectF note; // "♪", empty without audio
        QList<Placed> controls;
        QRectF badge;        // empty when not even the dot fits
        bool badgeWord = true;
        QRectF drawer;        // backing of the folded controls while open
        QList<TileRules::Control> folded; // behind the "more" control
    };
    // One row, whatever the width. As it narrows: the name gives way, then
    // the pills and chips show their symbols alone (the night pill keeps
    // its caption), then the row's air
    // tightens and the name goes; below that the controls that do not fit
    // fold behind a "more" capsule that opens them in a drawer under the
    // row in one order at every width: the layer chips and the expand
    // control, the zoom steps, the night pill's moon, the fill pill, the
    // zoom level, then the status word (its dot stays), at last the night
    // pill. The short-code tag never gives way.
    static Header layoutHeader(const CameraFeed &feed, const QList<TileRules::Control> &controls, double width,
                               bool drawerOpen = false);
    static double headerHeight();
    static double footerHeight();
    static QSizeF capsuleSize(const TileRules::Control &c, bool captioned = true, double pad = 9);
    // Whether a capsule shows its caption on a row whose captions are (or
    // are not) shown. The zoom level has nothing else; the night pill's
    // moon alone cannot tell OFF from AUTO nor ON from AUTO·ON.
    static bool showsCaption(const TileRules::Control &c, bool captioned);
    static TileRules::Control moreControl(bool open);

    // Everything of the rows that changes only with the feed's published
    // state; the tile caches it. The breathing badge dot and the running
    // clock are painted on top, every time.
    static void paintHeader(QPainter &p, const Header &h, const CameraFeed &feed);
    static void paintBadge(QPainter &p, const Header &h, const CameraFeed &feed, double badgeOpacity);
    static void paintFooter(QPainter &p, const QRectF &row, const CameraFeed &feed, bool isPrimary);
    struct Placement
    {
        QString text;
        QColor colour;
        QRectF rect;
    };
    // The footer's read-outs after the clock. A narrow tile lets the
    // resolution go, then the frame rate; the motion and sound figures stay,
    // and none is ever cut in half.
    static QList<Placement> footerReadouts(const QRectF &row, const CameraFeed &feed, bool isPrimary);
    // What the footer's read-outs say, colours included: equal texts paint equal.
    static QString footerText(const CameraFeed &feed);
    static void paintClock(QPainter &p, const QRectF &row, const QDateTime &now);
    // The clock's rectangle: the only part redrawn every second.
    static QRectF clockRect(const QRectF &row);
    static void paintCapsule(QPainter &p, const QRectF &r, const TileRules::Control &c, bool captioned = true);
    // "HH:mm:ss", one formatter for every tile.
    static QString stamp(const QDateTime &now);
};

#pragma once
#include "ui/kit/Tween.h"
#include "ui/screens/TimelineModel.h"
#include <QHash>
#include <QImage>
#include <QWidget>
#include <functional>

class Clock;
class Ticker;

// The row of tiles: minute headers and 104 × 58 pictures, painted. Pictures
// are scaled off the main thread once per item and kept by the item's id, so
// a rebuild with the same items touches no pixels.
class TimelineRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize thumbSize{104, 58};
    static constexpr int headerWidth = 38 + 2;
    static constexpr int tileGap = 8;
    static constexpr int padX = 12;
    static constexpr int padY = 8;

    explicit TimelineRow(const Clock *clock, QWidget *parent = nullptr);

    // New items that were not shown before enter with the tile transition
    // when `animated`.
    void setItems(const QList<TimelineItem> &items, bool animated);
    const QList<TimelineItem> &items() const { return m_items; }
    void setOpen(std::function<void(const TimelineItem &)> open) { m_open = std::move(open); }

    // The tile rectangle of an item (for clicks and tests): at least the
    // picture's width, wider when its footer line is.
    QRect tileRect(qsizetype index) const;
    // The footer line under an item's picture as laid out: the camera code,
    // then the item's age, whole.
    QString captionText(qsizetype index) const;
    QRectF captionRect(qsizetype index) const;
    // Whether the picture of an item has been scaled yet.
    bool hasThumb(const QUuid &id) const { return m_thumbs.contains(id); }
    qsizetype pendingThumbs() const { return m_pending.size(); }
    qsizetype leavingTiles() const { return m_ghosts.size(); }
    // The cropped, filled 104 × 58 picture of an image (a null image stays null).
    static QImage thumbnail(const QImage &source);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Caption
    {
        QString code, age;
        double codeWidth = 0, width = 0;
    };
    void requestThumbs();
    // Places the tiles from their footer lines; true when a width changed.
    bool layoutTiles();
    void fitToView();
    void paintTile(QPainter &p, const TimelineItem &item, const QRect &tile, const Caption &caption, const QImage &thumb);

    const Clock *m_clock;
    QList<TimelineItem> m_items;
    QList<bool> m_headers;
    QList<int> m_x;
    QList<int> m_w;
    QList<Caption> m_captions;
    static QRectF captionLine(const QRect &tile, const Caption &caption);
    QHash<QUuid, QImage> m_thumbs;
    QHash<QUuid, bool> m_pending;
    QHash<QUuid, Tween> m_entry;
    // Tiles that left in an animated change, fading out where they were.
    struct Ghost
    {
        TimelineItem item;
        QImage thumb;
        int x;
        int w;
        Caption caption;
        Tween opacity;
    };
    QList<Ghost> m_ghosts;
    Ticker *m_ticker;
    std::function<void(const TimelineItem &)> m_open;
};

/*
 * Draws the strip of saved frames and clips, with minute headers, captions and short motions as
 * items come and go. setItems() replaces the list, lays out the tiles, starts the tweens and asks
 * for missing thumbnails, which are scaled on the thread pool and handed back on the application's
 * thread. Positions, widths and captions sit in lists parallel to the items, so layoutTiles() must
 * run after each change of the items and before anything is painted or hit-tested. A shared beat
 * works the ages out again, and the ticker drives repaints while something moves.
 */
#include "ui/screens/TimelineRow.h"
#include "platform/Clock.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/RecordColors.h"
#include "ui/kit/RelativeTime.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/wall/RelativeStamp.h"
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

namespace {
constexpr int footerHeight = 12;

// Made once and used for measuring as well as drawing; with different fonts the captions would no
// longer fit the tiles laid out for them.
const QFont &captionFont()
{
    static const QFont f = Theme::mono(7);
    return f;
}

// The point is the badge's top left corner, or its bottom right one with fromRight. The fill
// reaches 3 beyond the text at each side and 1 above and below.
void badge(QPainter &p, const QString &text, const QColor &fill, const QColor &ink, QPointF at, bool fromRight = false)
{
    const QFont f = Theme::mono(7, QFont::Bold);
    const QFontMetricsF fm(f);
    const QSizeF size(fm.horizontalAdvance(text) + 6, fm.height() + 2);
    QRectF r(at, size);
    if (fromRight)
        r.moveBottomRight(at);
    p.fillRect(r, fill);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, text);
}
} // namespace

TimelineRow::TimelineRow(const Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock),
      m_ticker(new Ticker(this, [this](double now) {
          // Reports whether anything still moves. Ghosts are cleared only once the entries have
          // settled, and an entry's tween stays in the map until its item leaves.
          for (const Tween &t : std::as_const(m_entry))
              if (!t.settled(now))
                  return true;
          m_ghosts.removeIf([now](const Ghost &g) { return g.opacity.settled(now); });
          return !m_ghosts.isEmpty();
      }))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Ages are worked out when painted; the shared beat repaints the band
    // under the pictures where they are written.
    RelativeStamp::onBeat(this, [this] {
        if (m_items.isEmpty())
            return;
        // A grown age may need a wider tile, and every tile after it moves.
        if (layoutTiles()) {
            fitToView();
            update();
        } else {
            // All tiles share one top and height, so the first tile gives the band for the whole
            // row: the gap of 3, the footer and one pixel to spare.
            update(0, tileRect(0).top() + thumbSize.height(), width(), 3 + footerHeight + 1);
        }
    });
}

// Scales until the picture covers the whole thumb and cuts the overhang evenly, so a wide source
// loses strips at its left and right. It touches no member, which lets it run on a worker thread,
// and the premultiplied format spares a conversion at each paint.
QImage TimelineRow::thumbnail(const QImage &source)
{
    if (source.isNull())
        return {};
    const QImage filled = source.scaled(thumbSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return filled.copy((filled.width() - thumbSize.width()) / 2, (filled.height() - thumbSize.height()) / 2,
                       thumbSize.width(), thumbSize.height())
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TimelineRow::setItems(const QList<TimelineItem> &items, bool animated)
{
    const double now = AnimationClock::shared().now();
    // The ids shown before and the ids in the new list are compared to tell arrivals from
    // departures.
    QHash<QUuid, bool> shown;
    for (const TimelineItem &i : std::as_const(m_items))
        shown.insert(i.id(), true);
    QHash<QUuid, bool> staying;
    for (const TimelineItem &i : items)
        staying.insert(i.id(), true);
    if (animated)
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (!staying.contains(m_items[i].id())) {
                Tween fade(1);
                fade.animate(0, Animation::easeOut(0.2), now);
                // Has to happen before the items and the layout are replaced: the ghost copies its
                // picture, place and caption from the old lists, so it fades where it stood while
                // the others move.
                m_ghosts.append({m_items[i], m_thumbs.value(m_items[i].id()), m_x.value(i), m_w.value(i),
                                 m_captions.value(i), fade});
            }
    m_items = items;
    // The headers come before the layout, which leaves room in front of each tile that opens a
    // minute.
    m_headers = TimelineModel::minuteHeaders(m_items);
    layoutTiles();
    QHash<QUuid, bool> present;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QUuid id = m_items[i].id();
        present.insert(id, true);
        // Only ids not shown before get a tween, so a motion already under way is not started over
        // when the list changes again.
        if (animated && !shown.contains(id)) {
            Tween t(0);
            t.animate(1, Animation::spring(0.3, 0.8), now);
            m_entry.insert(id, t);
        }
    }
    // Forget pictures and motions of items that left.
    for (auto it = m_thumbs.begin(); it != m_thumbs.end();)
        it = present.contains(it.key()) ? std::next(it) : m_thumbs.erase(it);
    for (auto it = m_entry.begin(); it != m_entry.end();)
        it = present.contains(it.key()) ? std::next(it) : m_entry.erase(it);
    requestThumbs();
    fitToView();
    if (!m_entry.isEmpty() || !m_ghosts.isEmpty())
        m_ticker->start();
    update();
}

// Makes the row as wide as its tiles or its parent, whichever is wider: 1500 of tiles in a view of
// 900 gives 1500, while 400 gives 900. A parent that has no height yet leaves the row at its own
// hint.
void TimelineRow::fitToView()
{
    updateGeometry();
    if (QWidget *view = parentWidget())
        resize(std::max(sizeHint().width(), view->width()), view->height() > 0 ? view->height() : sizeHint().height());
}

// Works out captions, positions and widths afresh and tells whether any tile moved or changed
// width, so that the beat can get by with a small repaint when none did. Without a clock the
// captions carry no age.
bool TimelineRow::layoutTiles()
{
    const QFontMetricsF fm(captionFont());
    const QList<int> oldX = m_x, oldW = m_w;
    m_captions.clear();
    m_x.clear();
    m_w.clear();
    int x = padX;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        Caption c{m_items[i].code(), m_clock ? RelativeTime::text(m_items[i].date(), m_clock->now()) : QString()};
        c.codeWidth = fm.horizontalAdvance(c.code);
        // The 4 is the gap between code and age; paintTile() leaves the same gap, and the two must
        // change together.
        c.width = c.codeWidth + (c.age.isEmpty() ? 0 : 4 + fm.horizontalAdvance(c.age));
        if (m_headers.value(i))
            x += headerWidth;
        // The tile grows with its caption, rounded up so no part of the text is lost: were the
        // picture 100 wide, a caption of 110.2 would make the tile 111.
        const int w = std::max(thumbSize.width(), int(std::ceil(c.width)));
        m_x.append(x);
        m_w.append(w);
        m_captions.append(c);
        x += w + tileGap;
    }
    return m_x != oldX || m_w != oldW;
}

// Shared by painting and captionRect(), so the reported place is the one drawn. The line is
// centred in the tile and starts 3 below the picture.
QRectF TimelineRow::captionLine(const QRect &tile, const Caption &caption)
{
    const double height = QFontMetricsF(captionFont()).height();
    return QRectF(tile.left() + (tile.width() - caption.width) / 2, tile.top() + thumbSize.height() + 3, caption.width,
                  height);
}

QString TimelineRow::captionText(qsizetype index) const
{
    // An index out of range gives an empty caption and so an empty text.
    const Caption c = m_captions.value(index);
    return c.age.isEmpty() ? c.code : c.code + QLatin1Char(' ') + c.age;
}

QRectF TimelineRow::captionRect(qsizetype index) const
{
    return captionLine(tileRect(index), m_captions.value(index));
}

// Starts at most one job at a time for an id: finished pictures are in m_thumbs, running ones in
// m_pending. An item without a source gets an empty entry, so it is not looked at again on the
// next call.
void TimelineRow::requestThumbs()
{
    for (const TimelineItem &item : std::as_const(m_items)) {
        const QUuid id = item.id();
        if (m_thumbs.contains(id) || m_pending.contains(id))
            continue;
        // QImage shares its pixels between copies, so the job keeps them alive even if the item
        // leaves the list meanwhile.
        const QImage source = item.isClip() ? item.clip()->poster : item.snapshot()->image;
        if (source.isNull()) {
            m_thumbs.insert(id, {});
            continue;
        }
        m_pending.insert(id, true);
        // The row may be deleted while the job runs. The worker only carries this pointer along;
        // it is tested and used in the queued call.
        QPointer<TimelineRow> self(this);
        QThreadPool::globalInstance()->start([self, id, source] {
            QImage thumb = thumbnail(source);
            // Posted to the application object and not to the row, which may no longer exist. The
            // queued call runs on the application's thread, where the row's members may be
            // touched.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, thumb = std::move(thumb)] {
                    if (!self)
                        return;
                    self->m_pending.remove(id);
                    // The item may have left during the scaling; its picture is then dropped, so
                    // m_thumbs keeps no entry for it. An item that left and came back in the
                    // meantime is still pending, and this one result serves it.
                    for (const TimelineItem &i : std::as_const(self->m_items))
                        if (i.id() == id) {
                            self->m_thumbs.insert(id, thumb);
                            self->update();
                            break;
                        }
                },
                Qt::QueuedConnection);
        });
    }
}

QSize TimelineRow::sizeHint() const
{
    // Relies on the layout being current: with items present, m_x and m_w must not be empty.
    const int w = m_items.isEmpty() ? 2 * padX : m_x.last() + m_w.last() + tileGap + padX;
    return {w, padY + thumbSize.height() + 3 + footerHeight + padY};
}

// Centres the tile in the row's height but never above the top padding. An index without a tile
// gives left 0 and the picture's width, which is why ghosts can take their top and height from
// tile 0 even when the list is empty.
QRect TimelineRow::tileRect(qsizetype index) const
{
    const int top = std::max(padY, (height() - (thumbSize.height() + 3 + footerHeight)) / 2);
    return {m_x.value(index), top, m_w.value(index, thumbSize.width()), thumbSize.height() + 3 + footerHeight};
}

void TimelineRow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const double now = AnimationClock::shared().now();
    const QFont stampFont = Theme::mono(7, QFont::Bold);
    // Ghosts are painted first, so the remaining tiles slide over them.
    for (const Ghost &g : std::as_const(m_ghosts)) {
        const double o = std::clamp(g.opacity.value(now), 0.0, 1.0);
        // A ghost that has faded out may still be listed while an entry is moving.
        if (o <= 0)
            continue;
        p.save();
        p.setOpacity(o);
        QRect tile = tileRect(0);
        tile.moveLeft(g.x);
        tile.setWidth(g.w);
        paintTile(p, g.item, tile, g.caption, g.thumb);
        p.restore();
    }
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QRect tile = tileRect(i);
        if (tile.right() < event->rect().left() - headerWidth || tile.left() > event->rect().right())
            continue;
        if (m_headers[i]) {
            // The header stands in the room layoutTiles() left before the tile: the minute on top,
            // a thin line below it down to the padding.
            const QRect head(tile.left() - headerWidth, padY, headerWidth - 2, height() - 2 * padY);
            p.setFont(stampFont);
            p.setPen(Theme::accent);
            const int textH = QFontMetrics(stampFont).height();
            p.drawText(QRect(head.left(), head.top(), head.width(), textH), Qt::AlignHCenter | Qt::AlignTop,
                       TimelineModel::bucket(m_items[i].date()));
            p.fillRect(QRect(head.center().x(), head.top() + textH + 2, 1, head.height() - textH - 2), Theme::line);
        }
        const auto e = m_entry.constFind(m_items[i].id());
        // An item without a tween is drawn at rest. The spring may run past 1, but the transform
        // applies only below 1, so the overshoot looks the same as rest.
        const double k = e == m_entry.cend() ? 1.0 : std::clamp(e->value(now), 0.0, 1.2);
        p.save();
        if (k < 1.0) {
            // Grows from 0.9 anchored at its leading edge, fading and sliding in.
            p.setOpacity(std::clamp(k, 0.0, 1.0));
            // Moves the anchor to the origin, scales and moves it back, which Qt applies in
            // reverse order of the calls. At k = 0.5 the tile is half opaque, at 0.95 of its size
            // and 12 to the left.
            p.translate(tile.left() - (1 - k) * 24, tile.center().y());
            p.scale(0.9 + 0.1 * k, 0.9 + 0.1 * k);
            p.translate(-tile.left(), -tile.center().y());
        }
        paintTile(p, m_items[i], tile, m_captions.value(i), m_thumbs.value(m_items[i].id()));
        p.restore();
    }
}

// Draws live tiles and ghosts alike, which is why the caption and the picture are passed in and
// not looked up by index. The picture is centred, as a long caption can make the tile wider. Until
// its thumbnail is ready the box is a plain fill.
void TimelineRow::paintTile(QPainter &p, const TimelineItem &item, const QRect &tile, const Caption &caption,
                            const QImage &thumb)
{
    const QRect box(QPoint(tile.left() + (tile.width() - thumbSize.width()) / 2, tile.top()), thumbSize);
    QColor outline;
    if (item.isClip()) {
        const Clip &c = *item.clip();
        if (thumb.isNull())
            p.fillRect(box, Qt::black);
        else
            p.drawImage(box, thumb);
        // The play glyph with its soft shadow.
        const QRectF glyph(box.center().x() - 8, box.center().y() - 8, 16, 16);
        // The shadow is the same glyph in translucent black, half a pixel lower, and has to be
        // drawn first.
        Symbols::paint(p, glyph.translated(0, 0.5), QStringLiteral("play.fill"), 14, QColor(0, 0, 0, 160));
        Symbols::paint(p, glyph, QStringLiteral("play.fill"), 14, Qt::white);
        badge(p, TimelineModel::clipBadge(c), RecordColors::triggerColor(c), Qt::black, box.topLeft() + QPointF(3, 3));
        QColor stroke = Theme::accent;
        stroke.setAlphaF(0.6);
        outline = stroke;
    } else {
        const Snapshot &s = *item.snapshot();
        if (thumb.isNull())
            p.fillRect(box, Theme::inset);
        else
            p.drawImage(box, thumb);
        badge(p, s.trigger, RecordColors::triggerColor(s), Qt::black, box.topLeft() + QPointF(3, 3));
        const bool flagged = s.flagged.value_or(false);
        if (flagged)
            badge(p, QStringLiteral("NSFW"), Theme::red, Qt::white, QPointF(box.right() + 1 - 3, box.bottom() + 1 - 3), true);
        outline = flagged ? Theme::red : Theme::line;
    }
    // A 1-point outline as four fills: a stroked rectangle goes through the
    // antialiasing stroker, which costs more than the whole picture.
    p.fillRect(QRect(box.left(), box.top(), box.width(), 1), outline);
    p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), outline);
    // The side fills leave out the corners, which the top and bottom ones cover already. A clip's
    // outline is translucent, and corners painted twice would stand out.
    p.fillRect(QRect(box.left(), box.top() + 1, 1, box.height() - 2), outline);
    p.fillRect(QRect(box.right(), box.top() + 1, 1, box.height() - 2), outline);

    // Footer: the camera code and the item's age, centred under the picture,
    // never cut: the tile was laid out as wide as the line.
    const QRectF line = captionLine(tile, caption);
    p.setFont(captionFont());
    p.setPen(Theme::accent);
    // Uses the width measured at layout time; TextDontClip keeps a small rounding difference from
    // cutting the last letter.
    p.drawText(QRectF(line.left(), line.top(), caption.codeWidth, line.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, caption.code);
    if (!caption.age.isEmpty()) {
        p.setPen(Theme::dim);
        p.drawText(QRectF(line.left() + caption.codeWidth + 4, line.top(), line.width() - caption.codeWidth - 4,
                          line.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, caption.age);
    }
}

// Opens the tile under a left click, its caption included; gaps and minute headers do nothing.
void TimelineRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (tileRect(i).contains(event->position().toPoint())) {
            if (m_open)
                m_open(m_items[i]);
            // Leaves the loop right after the handler, which may have changed the items the loop
            // runs over.
            return;
        }
}

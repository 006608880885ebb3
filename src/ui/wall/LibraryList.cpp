/*
 * Shows the library rows in a popup and reports what the user does with it. rowRect is the single
 * source of row geometry: the size, the hit test and the painting all use it, so they stay in
 * agreement. A left release on a row emits chosen, and hiding for whatever reason emits closed;
 * the list neither opens folders nor deletes itself, leaving both to its owner.
 */
#include "ui/wall/LibraryList.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/wall/WallPaint.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal outer = 6;
// Space above, text height and space below, 21 in all; paintEvent places the title by the same 6
// and 11.
constexpr qreal titleHeight = 6 + 11 + 4;
constexpr qreal rowHeight = 7 + 26 + 7;
constexpr qreal spacing = 1;
} // namespace

LibraryList::LibraryList(const QList<LibraryRow> &rows, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_rows(rows)
{
    setObjectName(QStringLiteral("libraryList"));
    // Keeps the press that dismisses the popup from being passed on to the widget beneath, where a
    // press on the chip would open the list again.
    setAttribute(Qt::WA_NoMouseReplay);
    // Without tracking, move events arrive only while a button is held and rows would not light up
    // on hover.
    setMouseTracking(true);
    resize(sizeHint());
}

QRectF LibraryList::rowRect(int index) const
{
    // Row 0 starts at 6 + 21 + 1 = 28 and each next one 41 lower, so row 2 spans 110 to 150.
    return {outer, outer + titleHeight + spacing + index * (rowHeight + spacing), LibraryDropdownModel::popoverWidth - 2 * outer,
            rowHeight};
}

QSize LibraryList::sizeHint() const
{
    // Three rows give 150 + 6 = 156. With no rows, index -1 yields a bottom of 27, just under the
    // title, and a height of 33.
    return QSizeF(LibraryDropdownModel::popoverWidth, rowRect(int(m_rows.size()) - 1).bottom() + outer).toSize();
}

int LibraryList::rowAt(QPointF p) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (rowRect(i).contains(p))
            return i;
    // Also the answer for the 1 px gaps between rows.
    return -1;
}

void LibraryList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::bg);
    p.setPen(QPen(Theme::line, 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(Theme::tracked(Theme::mono(8, QFont::Bold), 2));
    p.setPen(Theme::dim);
    p.drawText(QRectF(outer + 8, outer + 6, width() - 2 * outer - 16, 11), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("SAVED MEDIA"));

    const QFont labelFont = Theme::tracked(Theme::mono(10, QFont::Bold), 1);
    const QFont detailFont = Theme::mono(8);
    const QFont badgeFont = Theme::mono(10, QFont::Bold);
    for (int i = 0; i < m_rows.size(); ++i) {
        const LibraryRow &r = m_rows[i];
        const QRectF box = rowRect(i);
        if (i == hover) {
            QPainterPath path;
            path.addRoundedRect(box, 8, 8);
            p.fillPath(path, WallPaint::at(Theme::accent, 0.14));
        }
        const QRectF content = box.adjusted(8, 7, -8, -7);
        Symbols::paint(p, QRectF(content.left(), content.top(), 18, content.height()), r.icon, 14, Theme::accent);

        const QString badge = LibraryDropdownModel::badgeText(r.count);
        const QFontMetricsF bm(badgeFont);
        // The badge is measured before the text because a longer number takes width from the label
        // and detail.
        const QRectF badgeBox(content.right() - bm.horizontalAdvance(badge) - 12, content.center().y() - 8,
                              bm.horizontalAdvance(badge) + 12, 16);
        p.fillRect(badgeBox, LibraryDropdownModel::badgeFill(r.count));
        p.setFont(badgeFont);
        p.setPen(LibraryDropdownModel::badgeContent(r.count));
        p.drawText(badgeBox, Qt::AlignCenter, badge);

        const qreal textLeft = content.left() + 18 + 9;
        const qreal textWidth = badgeBox.left() - 10 - textLeft;
        p.setFont(labelFont);
        p.setPen(Theme::text);
        p.drawText(QRectF(textLeft, content.top(), textWidth, 14), Qt::AlignLeft | Qt::AlignVCenter, r.label);
        p.setFont(detailFont);
        p.setPen(Theme::dim);
        // Eliding in the middle keeps both the start of a path and its last folder readable.
        p.drawText(QRectF(textLeft, content.top() + 16, textWidth, 10), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(detailFont).elidedText(r.detail, Qt::ElideMiddle, textWidth));
    }
}

void LibraryList::mouseMoveEvent(QMouseEvent *event)
{
    const int now = rowAt(event->position());
    // Repaints only when the pointer crosses into another row or out of them, not on every move.
    if (now != hover) {
        hover = now;
        update();
    }
}

void LibraryList::leaveEvent(QEvent *)
{
    hover = -1;
    update();
}

void LibraryList::mouseReleaseEvent(QMouseEvent *event)
{
    const int i = rowAt(event->position());
    // Kept as the last step, since a receiver may hide the list during the signal.
    if (event->button() == Qt::LeftButton && i >= 0)
        emit chosen(m_rows[i].kind);
}

void LibraryList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Sent from here so that a choice, an outside click and a call to hide() all reach the owner
    // the same way.
    emit closed();
}

/*
 * Draws a popup of switchable sources and turns left clicks into calls on SourceDropdownModel. The
 * widget keeps no copy of the rows: sizing, painting and hit testing fetch them again through
 * rows(), and rowRect() gives the geometry to all three. Controller signals lead to refresh(),
 * which sizes the window anew and repaints it. Hiding the popup emits closed(), so listeners learn
 * that it is gone.
 */
#include "ui/wall/SourceList.h"
#include "core/DeviceManager.h"
#include "ui/kit/Symbols.h"
#include "ui/wall/WallPaint.h"
#include "ui/kit/Theme.h"
#include "ui/wall/DeviceName.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Vertical positions come from these sums: a title block of 21, rows of 27 (13 of content between
// paddings of 7) and a rule block of 7. paintEvent() repeats the paddings as literals, so change
// both together.
constexpr qreal outer = 6;
constexpr qreal titleHeight = 6 + 11 + 4;
constexpr qreal rowHeight = 7 + 13 + 7;
constexpr qreal ruleHeight = 3 + 1 + 3;
constexpr qreal spacing = 1;
} // namespace

SourceList::SourceList(DeviceManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), manager(manager)
{
    setObjectName(QStringLiteral("sourceList"));
    // Without this, the press that closes the popup would be replayed to the widget beneath it,
    // where it could count as a fresh click.
    setAttribute(Qt::WA_NoMouseReplay);
    setMouseTracking(true);
    // A feed that comes or goes while the list is open shows up or goes at once.
    if (manager) {
        connect(manager, &DeviceManager::feedsChanged, this, &SourceList::refresh);
        connect(manager, &DeviceManager::watchedIDsChanged, this, &SourceList::refresh);
    }
    resize(sizeHint());
}

void SourceList::refresh()
{
    resize(sizeHint());
    update();
}

QList<SourceRow> SourceList::rows() const
{
    return manager ? SourceDropdownModel::rows(*manager) : QList<SourceRow>{};
}

// Row 0 spans y 28 to 55, row 1 starts at 64 because the rule block lies between them, and later
// rows follow 28 apart.
QRectF SourceList::rowRect(int index) const
{
    const qreal w = SourceDropdownModel::popoverWidth - 2 * outer;
    qreal y = outer + titleHeight + spacing;
    if (index == 0)
        return {outer, y, w, rowHeight};
    y += rowHeight + spacing + ruleHeight + spacing;
    return {outer, y + (index - 1) * (rowHeight + spacing), w, rowHeight};
}

QSize SourceList::sizeHint() const
{
    const qsizetype n = rows().size();
    // With no manager the list is empty, yet row 0 still sets the height, so index -1 is never
    // asked for. One row or none also reserves the rule block: 55 + 6 + 8 = 69.
    const QRectF last = rowRect(int(std::max<qsizetype>(n, 1)) - 1);
    qreal h = last.bottom() + outer;
    if (n <= 1)
        h += spacing + ruleHeight;
    return QSizeF(SourceDropdownModel::popoverWidth, h).toSize();
}

int SourceList::rowAt(QPointF p) const
{
    const qsizetype n = rows().size();
    for (int i = 0; i < n; ++i)
        if (rowRect(i).contains(p))
            return i;
    return -1;
}

void SourceList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::bg);
    p.setPen(QPen(Theme::line, 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    p.setFont(Theme::tracked(Theme::mono(8, QFont::Bold), 2));
    p.setPen(Theme::dim);
    p.drawText(QRectF(outer + 8, outer + 6, width() - 2 * outer - 16, 11), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("LIVE ACTIVITY SOURCES"));

    const QList<SourceRow> list = rows();
    const QRectF rule(outer + 6, rowRect(0).bottom() + spacing + 3, width() - 2 * outer - 12, 1);
    p.fillRect(rule, WallPaint::at(Theme::line, 0.6));

    const QFont font = Theme::mono(10, QFont::Bold);
    for (int i = 0; i < list.size(); ++i) {
        const SourceRow &r = list[i];
        const QRectF box = rowRect(i);
        // hover is an index, so one left from a longer list matches no row here.
        if (i == hover) {
            QPainterPath path;
            path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.fillPath(path, WallPaint::at(Theme::accent, 0.14));
            p.setPen(QPen(WallPaint::at(Theme::accent, 0.4), 1));
            p.drawPath(path);
        }
        const QRectF content = box.adjusted(8, 7, -8, -7);
        const qreal icon = 13;
        Symbols::paint(p, QRectF(content.left(), content.center().y() - icon / 2, icon, icon),
                       r.checked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), icon,
                       r.checked ? Theme::accent : Theme::dim);
        // A phone's platform word becomes its badge.
        const QRectF textBox(content.left() + icon + 7, content.top(), content.width() - icon - 7, content.height());
        DeviceName::paint(p, textBox, r.label, font, r.checked ? Theme::text : Theme::dim, 10);
    }
}

void SourceList::mouseMoveEvent(QMouseEvent *event)
{
    const int now = rowAt(event->position());
    if (now != hover) {
        hover = now;
        update();
    }
}

void SourceList::leaveEvent(QEvent *)
{
    hover = -1;
    update();
}

void SourceList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !manager)
        return;
    const int i = rowAt(event->position());
    // A local copy keeps the row alive while choose() changes the set, even if that brings on
    // refresh().
    const QList<SourceRow> list = rows();
    // The list stays open so several cameras can be switched in one visit.
    if (i >= 0 && i < list.size())
        SourceDropdownModel::choose(*manager, list[i]);
}

void SourceList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit closed();
}

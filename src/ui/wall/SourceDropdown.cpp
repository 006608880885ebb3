/*
 * Draws a chip whose text comes from the manager's watched cameras and opens or closes a list on a
 * left click. A new list is created at each opening and discarded when it reports that it has
 * closed. Both the manager and the list are held through QPointer, so either may disappear first;
 * without a manager the chip reads ALL.
 */
#include "ui/wall/SourceDropdown.h"
#include "core/DeviceManager.h"
#include "ui/kit/Symbols.h"
#include "ui/wall/WallPaint.h"
#include "ui/kit/Theme.h"
#include "ui/wall/SourceList.h"
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr qreal padX = 6;
constexpr qreal padY = 3;
constexpr qreal gap = 4;
constexpr qreal boxIcon = 10;
constexpr qreal chevron = 9;
} // namespace

SourceDropdown::SourceDropdown(DeviceManager *manager, QWidget *parent) : QWidget(parent), manager(manager)
{
    setObjectName(QStringLiteral("sourceDropdown"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    if (manager) {
        // The chip's width follows its text, so a change in the watched set or the feeds needs a
        // new layout as well as a repaint.
        const auto refit = [this] {
            updateGeometry();
            update();
        };
        connect(manager, &DeviceManager::watchedIDsChanged, this, refit);
        connect(manager, &DeviceManager::feedsChanged, this, refit);
    }
}

SourceDropdown::~SourceDropdown()
{
    delete list.data();
}

bool SourceDropdown::isOpen() const
{
    // A list that still exists but is hidden counts as closed.
    return list && list->isVisible();
}

SourceList *SourceDropdown::popover() const
{
    return list.data();
}

void SourceDropdown::setOpen(bool open)
{
    if (open == isOpen())
        return;
    // Past the test above, closing means isOpen() was true, so `list` is not null here.
    if (!open) {
        list->hide();
        return;
    }
    // A hidden list may still be around; removing it first keeps this chip to one list at a time.
    delete list.data();
    list = new SourceList(manager, this);
    // The signal comes from the list itself, so it is deleted later rather than while its own code
    // is running. The pointer is cleared at once, so isOpen() is already false when the chevron is
    // repainted.
    connect(list, &SourceList::closed, this, [this] {
        if (list)
            list->deleteLater();
        list = nullptr;
        update();
    });
    // Opens below the chip, its arrow edge on the chip's bottom.
    list->move(mapToGlobal(QPoint(0, height() + 4)));
    list->show();
    update();
}

QSize SourceDropdown::sizeHint() const
{
    const QString text = manager ? SourceDropdownModel::chipText(*manager) : QStringLiteral("ALL");
    const QFontMetricsF fm(Theme::mono(8, QFont::Bold));
    // The sum follows the order in which paintEvent advances x, and the two must change together.
    // A text 30 wide gives 6 + 10 + 4 + 30 + 4 + 9 + 6 = 69.
    const qreal w = padX + boxIcon + gap + fm.horizontalAdvance(text) + gap + chevron + padX;
    return QSizeF(w, padY * 2 + std::max<qreal>(fm.height(), boxIcon)).toSize();
}

void SourceDropdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::accent);
    const QString text = manager ? SourceDropdownModel::chipText(*manager) : QStringLiteral("ALL");
    const QFont font = Theme::mono(8, QFont::Bold);
    const QFontMetricsF fm(font);
    qreal x = padX;
    const qreal cy = height() / 2.0;
    Symbols::paint(p, QRectF(x, cy - boxIcon / 2, boxIcon, boxIcon), QStringLiteral("checkmark.square.fill"),
                   boxIcon, Qt::black);
    x += boxIcon + gap;
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(x, 0, fm.horizontalAdvance(text) + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += fm.horizontalAdvance(text) + gap;
    p.save();
    // The origin moves to the chevron's centre so that the half turn for an open list spins it in
    // place.
    p.translate(x + chevron / 2, cy);
    if (isOpen())
        p.rotate(180);
    Symbols::paint(p, QRectF(-chevron / 2, -chevron / 2, chevron, chevron), QStringLiteral("chevron.down"), chevron,
                   Qt::black);
    p.restore();
}

void SourceDropdown::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setOpen(!isOpen());
}

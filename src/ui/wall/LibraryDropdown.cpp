/*
 * Draws the library chip and owns the popup it opens. A left press goes through click, which
 * counts files and then toggles setOpen; opening builds a new LibraryList from those counts.
 * Closing always runs through the list's closed signal, whose handler drops the list and repaints
 * the chip, whether the chip, a chosen row or the popup itself started it.
 */
#include "ui/wall/LibraryDropdown.h"
#include "core/DeviceManager.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/wall/LibraryList.h"
#include "ui/wall/WallPaint.h"
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr qreal padX = 9;
constexpr qreal padY = 4;
constexpr qreal gap = 5;
constexpr qreal folder = 11;
constexpr qreal chevron = 9;
const QString label = QStringLiteral("LIBRARY");

QFont chipFont()
{
    return Theme::tracked(Theme::mono(10, QFont::Bold), 1);
}
} // namespace

LibraryDropdown::LibraryDropdown(DeviceManager *manager, QWidget *parent) : QWidget(parent), manager(manager)
{
    setObjectName(QStringLiteral("libraryDropdown"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(LibraryDropdownModel::chipHelp());
}

LibraryDropdown::~LibraryDropdown()
{
    // Deleted here while this object's members still exist; Qt's own child cleanup would run only
    // after they are gone.
    delete list.data();
}

bool LibraryDropdown::isOpen() const
{
    return list && list->isVisible();
}

LibraryList *LibraryDropdown::popover() const
{
    return list.data();
}

void LibraryDropdown::click()
{
    // Counted on the main thread at every click; nothing is counted while
    // the list is merely shown.
    if (manager)
        m_counts = LibraryDropdownModel::count(*manager);
    // Comes after the count, because setOpen builds the rows from m_counts. With the manager gone,
    // the list opens without rows.
    setOpen(!isOpen());
}

void LibraryDropdown::setOpen(bool open)
{
    // Also protects the close path below: past this check with open false, list is non-null and
    // visible.
    if (open == isOpen())
        return;
    if (!open) {
        // Hiding emits closed at once, so list is already null when this call returns.
        list->hide();
        return;
    }
    delete list.data();
    list = new LibraryList(manager ? LibraryDropdownModel::rows(*manager, m_counts) : QList<LibraryRow>{}, this);
    connect(list, &LibraryList::chosen, this, [this](DeviceManager::LibraryKind kind) {
        if (manager)
            manager->revealLibrary(kind);
        // Does nothing if revealing the folder has already made the popup close.
        setOpen(false);
    });
    connect(list, &LibraryList::closed, this, [this] {
        if (list)
            list->deleteLater();
        list = nullptr;
        update();
    });
    // Lines up the right edges, 4 px below the chip: a chip 100 wide puts the 265 wide list at x =
    // -165. The list's width is already final, as its constructor resizes it.
    const QPoint below = mapToGlobal(QPoint(width() - list->width(), height() + 4));
    list->move(below);
    list->show();
    update();
}

QSize LibraryDropdown::sizeHint() const
{
    const QFontMetricsF fm(chipFont());
    return QSizeF(padX + folder + gap + fm.horizontalAdvance(label) + gap + chevron + padX,
                  padY * 2 + std::max<qreal>(fm.height(), folder))
        .toSize();
}

int LibraryDropdown::compactWidth()
{
    // 9 + 11 + 5 + 9 + 9 = 43, the same positions paintEvent uses when it leaves out the word.
    return int(std::ceil(padX + folder + gap + chevron + padX));
}

void LibraryDropdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool open = isOpen();
    const QColor content = open ? QColor(Qt::black) : Theme::dim;
    p.fillRect(rect(), open ? Theme::accent : WallPaint::at(Theme::accent, 0.12));
    p.setPen(QPen(WallPaint::at(Theme::accent, 0.4), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const qreal cy = height() / 2.0;
    qreal x = padX;
    Symbols::paint(p, QRectF(x, cy - folder / 2, folder, folder), QStringLiteral("folder.fill"), folder, content);
    x += folder + gap;
    // The word is drawn whole or not at all; at smaller widths the chevron moves up next to the
    // folder.
    if (width() >= sizeHint().width()) {
        const QFont font = chipFont();
        const qreal w = QFontMetricsF(font).horizontalAdvance(label);
        p.setFont(font);
        p.setPen(content);
        p.drawText(QRectF(x, 0, w + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        x += w + gap;
    }
    p.save();
    // The origin moves to the chevron's centre so that the half turn keeps it in place.
    p.translate(x + chevron / 2, cy);
    if (open)
        p.rotate(180);
    Symbols::paint(p, QRectF(-chevron / 2, -chevron / 2, chevron, chevron), QStringLiteral("chevron.down"), chevron,
                      content);
    p.restore();
}

void LibraryDropdown::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        click();
}

/*
 * Draws a menu at the controller's stored point on a nearly clear layer and carries out the row
 * that is clicked. rows() asks TileMenuModel for the entries on each call; menuSize(), menuRect()
 * and entryRect() build on it, and painting and hit testing share those rectangles. A press notes
 * an entry, a left release on the same one goes to choose(), and choose() ends in dismiss(), which
 * clears the controller's menu feed rather than hiding the widget itself. mount() gives RootView
 * the builder that creates the menu.
 */
#include "ui/wall/TileContextMenu.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/RootView.h"
#include "ui/wall/WallPaint.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TileContextMenu::TileContextMenu(DeviceManager *manager, CameraFeed *feed, QWidget *parent)
    : QWidget(parent), manager(manager), feed(feed)
{
    setObjectName(QStringLiteral("tileContextMenu"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Conditional rows, checks and labels follow the camera while the menu is open.
    const auto refresh = [this] { update(); };
    if (feed) {
        // A braced list needs one type for its elements, so a signal with another signature has to
        // be connected apart from it.
        for (auto signal : {&CameraFeed::flipHChanged, &CameraFeed::flipVChanged, &CameraFeed::fillModeChanged,
                            &CameraFeed::hiddenFromGridChanged, &CameraFeed::zoomChanged, &CameraFeed::nightOnChanged,
                            &CameraFeed::nameChanged})
            connect(feed, signal, this, refresh);
        connect(feed, &CameraFeed::nightModeChanged, this, refresh);
    }
    if (manager) {
        connect(manager, &DeviceManager::primaryIDChanged, this, refresh);
        connect(manager, &DeviceManager::ctxMenuPointChanged, this, refresh);
    }
}

void TileContextMenu::mount(RootView &root)
{
    // The builder holds root by reference, so it must not outlive root. It creates the menu
    // without a parent, leaving the receiver to adopt it.
    root.setContextMenu([&root](CameraFeed *feed) -> QWidget * {
        auto *menu = new TileContextMenu(root.manager(), feed);
        root.keys().bind(menu, KeyLayer::contextMenu, Qt::Key_Escape, [menu] { menu->dismiss(); }, true);
        return menu;
    });
}

QList<TileMenuRow> TileContextMenu::rows() const
{
    // Both pointers turn null when their object dies; the menu then has no entries and menuSize()
    // falls to the padding alone, 12 high.
    if (!feed || !manager)
        return {};
    return TileMenuModel::rows(*feed, manager->primaryID() == feed->id());
}

QSizeF TileContextMenu::menuSize() const
{
    const QList<TileMenuRow> list = rows();
    qreal h = 2 * padding;
    // Spacing goes between entries, not before the first: 13 rows and 4 separators take 12 + 390 +
    // 28 + 16 = 446.
    for (int i = 0; i < list.size(); ++i)
        h += (list[i].separator ? separatorHeight : rowHeight) + (i > 0 ? spacing : 0);
    return {TileMenuModel::width, h};
}

QRectF TileContextMenu::menuRect() const
{
    const QSizeF size = menuSize();
    const QPointF point = manager ? manager->ctxMenuPoint() : QPointF();
    // The position is worked out again on each call, since a row that comes or goes changes the
    // height and can shift the clamped corner.
    return {TileMenuModel::placement(QSizeF(this->size()), point, size), size};
}

// Separators count towards the index, so it is the same index as in rows(). An index outside the
// list yields an empty rectangle.
QRectF TileContextMenu::entryRect(int index) const
{
    const QList<TileMenuRow> list = rows();
    const QRectF menu = menuRect();
    qreal y = menu.top() + padding;
    for (int i = 0; i < list.size(); ++i) {
        const qreal h = list[i].separator ? separatorHeight : rowHeight;
        if (i == index)
            return {menu.left() + padding, y, menu.width() - 2 * padding, h};
        y += h + spacing;
    }
    return {};
}

// Separators and the 1 px gaps answer -1, so they neither light up nor run anything.
int TileContextMenu::entryAt(QPointF p) const
{
    const QList<TileMenuRow> list = rows();
    for (int i = 0; i < list.size(); ++i)
        if (!list[i].separator && entryRect(i).contains(p))
            return i;
    return -1;
}

void TileContextMenu::dismiss()
{
    if (manager)
        manager->setCtxMenuFeed(nullptr);
}

void TileContextMenu::choose(TileMenuAction action)
{
    // The feed may have left the wall while the menu was open.
    if (manager && feed && manager->feeds().contains(feed.data()))
        TileMenuModel::run(*manager, *feed, action);
    // Reached even when the action was skipped, so a stale menu still closes.
    dismiss();
}

void TileContextMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Almost invisible, but it is what a click outside the menu lands on.
    p.fillRect(rect(), QColor(0, 0, 0, 5));

    const QRectF menu = menuRect();
    // Shadow: black at 0.55, radius 18, 6 below.
    for (int i = 18; i > 0; i -= 3) {
        // Six nested rectangles shrink towards the menu and their alphas build up: the outermost,
        // i = 18, has 0, i = 15 has 3 and i = 3 has 19 of 255.
        const qreal a = 0.55 * (1.0 - qreal(i) / 18.0) / 6.0;
        p.fillRect(menu.translated(0, 6).adjusted(-i, -i, i, i), QColor(0, 0, 0, int(255 * a)));
    }
    p.fillRect(menu, Theme::bg);
    p.setPen(QPen(Theme::line, 1));
    p.drawRect(menu.adjusted(0.5, 0.5, -0.5, -0.5));

    const QList<TileMenuRow> list = rows();
    const QFont font = Theme::mono(11, QFont::Medium);
    p.setFont(font);
    for (int i = 0; i < list.size(); ++i) {
        const TileMenuRow &r = list[i];
        const QRectF box = entryRect(i);
        if (r.separator) {
            p.fillRect(QRectF(box.left() + 6, box.top() + 3, box.width() - 12, 1), WallPaint::at(Theme::line, 0.6));
            continue;
        }
        if (i == hover) {
            QPainterPath path;
            path.addRoundedRect(box, 8, 8);
            p.fillPath(path, r.destructive ? WallPaint::at(Theme::red, 0.16) : WallPaint::at(Theme::accent, 0.14));
        }
        const QColor iconColour = r.destructive ? Theme::red : r.accent ? Theme::accent : Theme::dim;
        const QColor textColour = r.destructive ? Theme::red : r.accent ? Theme::accent : Theme::text;
        const QRectF content = box.adjusted(10, 7, -10, -7);
        Symbols::paint(p, QRectF(content.left(), content.top(), 16, content.height()), r.icon, 12, iconColour);
        p.setPen(textColour);
        // The longest label needs the row's trailing padding unless a tick sits there.
        const qreal labelRight = r.checked ? content.right() - 12 - 12 : box.right() - 2;
        const QRectF labelBox(content.left() + 26, content.top(), labelRight - content.left() - 26, content.height());
        p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(r.label, Qt::ElideRight, labelBox.width()));
        if (r.checked) {
            Symbols::paint(p, QRectF(content.right() - 12, content.top(), 12, content.height()),
                           QStringLiteral("checkmark"), 10, Theme::accent);
        }
    }
}

void TileContextMenu::mouseMoveEvent(QMouseEvent *event)
{
    const int now = entryAt(event->position());
    if (now != hover) {
        hover = now;
        update();
    }
}

void TileContextMenu::leaveEvent(QEvent *)
{
    if (hover != -1) {
        hover = -1;
        update();
    }
}

void TileContextMenu::mousePressEvent(QMouseEvent *event)
{
    pressed = -1;
    if (menuRect().contains(event->position())) {
        // A press on the menu's padding or a separator leaves -1 and keeps the menu open.
        pressed = entryAt(event->position());
        return;
    }
    // A press anywhere outside the menu closes it, whichever button.
    dismiss();
}

void TileContextMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const int released = entryAt(event->position());
    const QList<TileMenuRow> list = rows();
    // pressed is cleared before the action runs, and the size check covers a list that became
    // shorter since the press.
    const int chosen = pressed;
    pressed = -1;
    if (released == chosen && chosen < list.size())
        choose(list[chosen].action);
}

void TileContextMenu::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

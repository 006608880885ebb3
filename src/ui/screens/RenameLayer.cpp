/*
 * Paints a dimmed backdrop and a centred card, and lays a real line edit over the painted field.
 * Painting and mouse handling use the same rectangle methods, so the drawn buttons are the
 * clickable ones. Saving passes the text to the manager and then goes through cancel, which resets
 * the manager's renaming feed; the layer does not hide or delete itself. The manager and the
 * camera are held through QPointer, as either may go away while the card is open.
 */
#include "ui/screens/RenameLayer.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "ui/kit/Theme.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/RootView.h"
#include "ui/wall/WallPaint.h"
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr qreal inset = 20;
constexpr qreal gap = 14;
constexpr qreal titleHeight = 16;
// Ten pixels of padding above and below a text line of 18; relayout takes the same ten off again.
constexpr qreal fieldHeight = 10 + 18 + 10;
constexpr qreal rowHeight = 6 + 12 + 6;

QFont titleFont() { return Theme::tracked(Theme::mono(11, QFont::Bold), 2); }
QFont buttonFont() { return Theme::mono(9, QFont::Bold); }
} // namespace

RenameLayer::RenameLayer(DeviceManager *manager, CameraFeed *feed, QWidget *parent)
    : QWidget(parent), manager(manager), feed(feed), m_field(new QLineEdit(this))
{
    setObjectName(QStringLiteral("renameLayer"));
    setFocusPolicy(Qt::StrongFocus);
    m_field->setObjectName(QStringLiteral("renameField"));
    m_field->setFrame(false);
    m_field->setFont(Theme::mono(13));
    m_field->setTextMargins(0, 0, 0, 0);
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Base, Theme::inset);
    pal.setColor(QPalette::Text, Theme::text);
    pal.setColor(QPalette::PlaceholderText, Theme::dim);
    pal.setColor(QPalette::Highlight, WallPaint::at(Theme::accent, 0.4));
    m_field->setPalette(pal);
    m_field->setAutoFillBackground(false);
    // The field's background and border are drawn in paintEvent, so the edit must not cover them
    // with its own.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Filled once when shown; a name changed elsewhere meanwhile does not reach the field.
    m_field->setText(feed ? feed->customName().value_or(QString()) : QString());
    connect(m_field, &QLineEdit::returnPressed, this, &RenameLayer::save);
    if (feed) {
        // Title and placeholder follow the camera.
        const auto follow = [this] {
            // Goes through the member, as the constructor's parameter of the same name is out of
            // scope when the signal arrives.
            if (this->feed)
                m_field->setPlaceholderText(this->feed->humanName());
            update();
        };
        connect(feed, &CameraFeed::nameChanged, this, follow);
        // Called once by hand, because nameChanged reports later changes and the placeholder is
        // needed now.
        follow();
    }
}

void RenameLayer::mount(RootView &root)
{
    // The root keeps this function and calls it with the camera to be renamed; each call builds a
    // new layer without a parent and returns it.
    root.setRename([&root](CameraFeed *feed) -> QWidget * {
        auto *layer = new RenameLayer(root.manager(), feed);
        KeyRouter &keys = root.keys();
        keys.bind(layer, KeyLayer::rename, Qt::Key_Escape, [layer] { layer->cancel(); }, true);
        keys.bind(layer, KeyLayer::rename, Qt::Key_Return, [layer] { layer->save(); }, true);
        return layer;
    });
}

qreal RenameLayer::cardHeight() const
{
    // Adds up the column from top to bottom: 20 + 16 + 14 + 38 + 14 + 24 + 20 = 146.
    return inset + titleHeight + gap + fieldHeight + gap + rowHeight + inset;
}

QRectF RenameLayer::cardRect() const
{
    const qreal h = cardHeight();
    // Centred in the layer: at 1000 by 600 the card starts at (1000 - 440) / 2 = 280 and (600 -
    // 146) / 2 = 227.
    return {(width() - cardWidth) / 2.0, (height() - h) / 2.0, cardWidth, h};
}

QRectF RenameLayer::saveRect() const
{
    const QRectF card = cardRect();
    // The width follows the font, so the button grows to the left from the card's lower right
    // corner.
    const qreal w = 12 + QFontMetricsF(buttonFont()).horizontalAdvance(QStringLiteral("SAVE")) + 12;
    return {card.right() - inset - w, card.bottom() - inset - rowHeight, w, rowHeight};
}

// Placed from SAVE, 8 to its left, so a wider SAVE moves CANCEL along.
QRectF RenameLayer::cancelRect() const
{
    const qreal w = 10 + QFontMetricsF(buttonFont()).horizontalAdvance(QStringLiteral("CANCEL")) + 10;
    const QRectF save = saveRect();
    return {save.left() - 8 - w, save.top(), w, rowHeight};
}

void RenameLayer::relayout()
{
    const QRectF card = cardRect();
    const QRectF field(card.left() + inset, card.top() + inset + titleHeight + gap, card.width() - 2 * inset,
                       fieldHeight);
    // The painted field is 440 - 40 = 400 by 38, which leaves 380 by 18 for the edit. paintEvent
    // computes the same outer rectangle, so change both together.
    m_field->setGeometry(field.adjusted(10, 10, -10, -10).toRect());
}

void RenameLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void RenameLayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
    // The operator can type at once.
    m_field->setFocus(Qt::OtherFocusReason);
}

void RenameLayer::save()
{
    // The pointer covers a camera that was destroyed; the list check covers one that still exists
    // but was removed. In both cases the text is dropped and the layer still closes.
    if (manager && feed && manager->feeds().contains(feed.data()))
        manager->rename(feed, m_field->text());
    cancel();
}

void RenameLayer::cancel()
{
    // This ends the rename, so save() does it last, after the text has been handed over.
    if (manager)
        manager->setRenamingFeed(nullptr);
}

void RenameLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.75)));
    const QRectF card = cardRect();
    p.fillRect(card, Theme::panel);
    p.setPen(QPen(WallPaint::at(Theme::accent, 0.5), 1));
    // Half a pixel inwards puts the one-pixel pen on pixel centres, which keeps the antialiased
    // frame sharp when the card lies on whole pixels.
    p.drawRect(card.adjusted(0.5, 0.5, -0.5, -0.5));

    p.setFont(titleFont());
    p.setPen(Theme::accent);
    p.drawText(QRectF(card.left() + inset, card.top() + inset, card.width() - 2 * inset, titleHeight),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("RENAME ") + (feed ? feed->shortCode() : QString()));

    const QRectF field(card.left() + inset, card.top() + inset + titleHeight + gap, card.width() - 2 * inset,
                       fieldHeight);
    p.fillRect(field, Theme::inset);
    p.setPen(QPen(Theme::line, 1));
    p.drawRect(field.adjusted(0.5, 0.5, -0.5, -0.5));

    const QRectF cancel = cancelRect();
    const QRectF save = saveRect();
    p.setFont(Theme::mono(8));
    p.setPen(Theme::dim);
    // The hint gets the space left of CANCEL, less a gap of 8.
    p.drawText(QRectF(card.left() + inset, cancel.top(), cancel.left() - card.left() - inset - 8, rowHeight),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("EMPTY = RESET TO DEVICE NAME"));
    p.setFont(buttonFont());
    p.setPen(QPen(Theme::line, 1));
    p.drawRect(cancel.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Theme::dim);
    p.drawText(cancel, Qt::AlignCenter, QStringLiteral("CANCEL"));
    p.fillRect(save, Theme::accent);
    p.setPen(Qt::black);
    p.drawText(save, Qt::AlignCenter, QStringLiteral("SAVE"));
}

void RenameLayer::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // Remembers where the press began. Anywhere else on the card counts as none, so a click beside
    // the buttons does not close it.
    m_press = cancelRect().contains(at) ? Press::cancel
              : saveRect().contains(at) ? Press::save
              : !cardRect().contains(at) ? Press::backdrop
                                         : Press::none;
}

void RenameLayer::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // Cleared on release of whichever button, so an old press cannot pair with a later release.
    const Press pressed = std::exchange(m_press, Press::none);
    if (event->button() != Qt::LeftButton)
        return;
    // Acts when press and release fall in the same region: a text selection dragged from the card
    // onto the backdrop does not close the layer, and sliding off SAVE calls it off.
    if (pressed == Press::save && saveRect().contains(at))
        save();
    else if (pressed == Press::cancel && cancelRect().contains(at))
        cancel();
    else if (pressed == Press::backdrop && !cardRect().contains(at))
        cancel();
}

// Serves keys that arrive at the layer itself and leads to the same two methods as the bindings
// made in mount.
void RenameLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

/*
 * Builds the strip under the camera wall: a header with a count and filter chips, a body showing
 * either the row of tiles or a text, and a column with the save button. State lives in the chosen
 * kind and camera; the chips change these, and the manager's signals report new data. Both routes
 * end in rebuild(), which reads the manager's lists afresh, derives codes, filtered items and
 * texts from them, and then brings the chips into line. The manager may be absent or go away, in
 * which case the strip shows an empty list and its actions do nothing.
 */
#include "ui/screens/TimelineStrip.h"
#include "core/DeviceManager.h"
#include "platform/Platform.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Theme.h"
#include "ui/screens/TimelineRow.h"
#include "ui/screens/WheelScrollView.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/RootView.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps a string that happens to contain markup from being rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

QWidget *filled(const QColor &colour, QWidget *parent)
{
    auto *w = new QWidget(parent);
    // A plain QWidget paints its palette's Window colour only when auto-fill is on, so both
    // settings are needed.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

// Changes only fill and text colour and leaves the rest of the look alone. When both already match
// it returns early, so rebuildChips() can call it on every chip without setting needless looks.
void setChipOn(FlatButton *b, bool on)
{
    FlatButton::Look look = b->look();
    QColor off = Theme::accent;
    off.setAlphaF(0.1);
    const QColor fill = on ? Theme::accent : off;
    const QColor text = on ? QColor(Qt::black) : Theme::dim;
    if (look.fill == fill && look.text == text)
        return;
    look.fill = fill;
    look.text = text;
    b->setLook(look);
}

FlatButton *chip(const QString &text, bool on, QWidget *parent)
{
    FlatButton::Look look = FlatButton::plain(Theme::dim, Theme::mono(8, QFont::Bold));
    look.padding = QMarginsF(7, 4, 7, 4);
    auto *b = new FlatButton(text, look, parent);
    // The chip's text is also its identity: rebuildChips() reads it back to decide whether the
    // chip is on.
    b->setObjectName(QStringLiteral("chip:") + text);
    setChipOn(b, on);
    return b;
}

// SAVE A FRAME: a red dot before the label.
class SaveButton final : public FlatButton
{
public:
    using FlatButton::FlatButton;

protected:
    QSizeF faceSize() const override
    {
        const QSizeF s = FlatButton::faceSize();
        // Adds the 9-wide dot and an 8-wide gap, so a label face of 100 × 12 becomes 117 × 12.
        // paintFace() must shift the label by the same 17, or it would no longer fit the face.
        return {s.width() + 9 + 8, std::max(s.height(), 9.0)};
    }
    void paintFace(QPainter &p, const QRectF &content) override
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::red);
        p.drawEllipse(QRectF(content.left(), content.center().y() - 4.5, 9, 9));
        // Restores the painter so that the dot's brush and missing pen don't carry over into the
        // label drawn next.
        p.restore();
        FlatButton::paintFace(p, content.adjusted(9 + 8, 0, 0, 0));
    }
};

// The filter bar's trailing edge: chips that run out of room fade into the
// header from 95% of the bar's width on.
class FadeEdge final : public QWidget
{
public:
    explicit FadeEdge(QWidget *bar) : QWidget(bar)
    {
        // The overlay covers the whole bar, so it must let clicks through to the chips beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            // The overlay is in no layout, so it follows the bar's size by watching its events.
            // Raising it keeps the fade above the bar's viewport.
            setGeometry(static_cast<QWidget *>(watched)->rect());
            raise();
        }
        // The events are only observed; returning true would stop the bar from handling its own
        // resize.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        QColor clear = Theme::inset;
        // The same colour at zero alpha, so that only the opacity changes across the fade.
        clear.setAlpha(0);
        g.setColorAt(0, clear);
        g.setColorAt(0.95, clear);
        g.setColorAt(1, Theme::inset);
        // Only the last twentieth is filled: for a bar 400 wide, from 380 on. The extra pixel
        // covers rounding at the right edge.
        p.fillRect(QRectF(width() * 0.95, 0, width() * 0.05 + 1, height()), g);
    }
};

} // namespace

TimelineStrip::TimelineStrip(DeviceManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("timelineStrip"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg);
    setPalette(pal);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(1);

    // Timeline column: header over body.
    auto *column = new QWidget(this);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QWidget *header = filled(Theme::inset, column);
    header->setFixedHeight(26);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(12, 0, 12, 0);
    h->setSpacing(8);
    QLabel *title = label(QStringLiteral("TIMELINE"), Theme::tracked(Theme::mono(10, QFont::Bold), 2), Theme::dim, header);
    m_count = label(QStringLiteral("0"), Theme::mono(9, QFont::Bold), Theme::accent, header);
    m_count->setObjectName(QStringLiteral("timelineCount"));
    h->addWidget(title);
    h->addWidget(m_count);
    // The filter bar takes the width the title leaves; its chips keep their
    // spacing from its leading edge and scroll only when they overflow.
    auto *bar = m_bar = new QScrollArea(header);
    bar->setFrameShape(QFrame::NoFrame);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setWidgetResizable(true);
    bar->viewport()->setAutoFillBackground(false);
    bar->setAutoFillBackground(false);
    // Created without a parent because setWidget() below takes ownership.
    m_chipBox = new QWidget;
    m_chipBox->setAutoFillBackground(false);
    m_chips = new QHBoxLayout(m_chipBox);
    m_chips->setContentsMargins(0, 0, 2, 0);
    m_chips->setSpacing(4);
    bar->setWidget(m_chipBox);
    // The scroll area fills what it hosts; the header shows through instead.
    m_chipBox->setAutoFillBackground(false);
    bar->setFixedHeight(22);
    // No pointer is kept: the bar is the parent and deletes the overlay with itself.
    new FadeEdge(bar);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    h->addWidget(bar, 1);
    col->addWidget(header);

    m_body = new QStackedWidget(column);
    m_body->setAutoFillBackground(true);
    QPalette bodyPal = m_body->palette();
    bodyPal.setColor(QPalette::Window, Theme::panel);
    m_body->setPalette(bodyPal);
    m_scroll = new WheelScrollView(m_body);
    m_row = new TimelineRow(manager ? manager->services().clock : nullptr);
    m_scroll->setWidget(m_row);
    // Has to follow setWidget(), which turns auto-fill on for the widget it is given.
    m_row->setAutoFillBackground(false);
    m_row->setOpen([this](const TimelineItem &item) {
        // m_manager is a QPointer and turns null when the manager is destroyed, which can happen
        // while tiles are still clickable.
        if (!m_manager)
            return;
        if (item.isClip())
            m_manager->openViewer(*item.clip());
        else
            m_manager->openViewer(*item.snapshot());
    });
    m_empty = label(QString(), Theme::mono(10), Theme::dim, m_body);
    m_empty->setObjectName(QStringLiteral("timelineEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_body->addWidget(m_scroll);
    m_body->addWidget(m_empty);
    col->addWidget(m_body, 1);
    outer->addWidget(column, 1);

    // Capture column.
    QWidget *capture = filled(Theme::panel, this);
    capture->setMinimumWidth(200);
    capture->setMaximumWidth(240);
    auto *cap = new QVBoxLayout(capture);
    // The top margin equals the header's height, so the two stretches centre the button and
    // caption beside the body and not beside the whole strip.
    cap->setContentsMargins(10, 26, 10, 0);
    cap->setSpacing(8);
    FlatButton::Look look = FlatButton::plain(Theme::text, Theme::mono(11, QFont::Bold), 1);
    QColor fill = Theme::accent;
    fill.setAlphaF(0.12);
    QColor stroke = Theme::accent;
    stroke.setAlphaF(0.6);
    look.fill = fill;
    look.stroke = stroke;
    look.padding = QMarginsF(16, 11, 16, 11);
    m_save = new SaveButton(QStringLiteral("SAVE A FRAME"), look, capture);
    m_save->setObjectName(QStringLiteral("saveFrame"));
    m_save->setToolTip(QStringLiteral("Save a still from every camera to the evidence timeline right now (S)"));
    connect(m_save, &QAbstractButton::clicked, this, &TimelineStrip::saveFrame);
    m_caption = label(QString(), Theme::mono(8), Theme::dim, capture);
    m_caption->setObjectName(QStringLiteral("timelineCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    cap->addStretch(1);
    cap->addWidget(m_save, 0, Qt::AlignHCenter);
    cap->addWidget(m_caption, 0, Qt::AlignHCenter);
    cap->addStretch(1);
    outer->addWidget(capture);

    if (manager) {
        connect(manager, &DeviceManager::snapshotsChanged, this, [this] { rebuild(); });
        connect(manager, &DeviceManager::clipsChanged, this, [this] { rebuild(); });
        // Arming alters the caption and the empty text but not the list of items, so no tile
        // transition is asked for.
        connect(manager, &DeviceManager::armedChanged, this, [this] { rebuild(false); });
    }
    // The first fill comes last because rebuild() writes to the labels, row and chip layout
    // created above.
    rebuild(false);
}

void TimelineStrip::mount(RootView &root)
{
    auto *strip = new TimelineStrip(root.manager());
    root.setTimeline(strip);
    // The key leads to the same saveFrame() as the button's click.
    root.keys().bind(strip, KeyLayer::wall, Qt::Key_S, [strip] { strip->saveFrame(); });
}

void TimelineStrip::saveFrame()
{
    if (m_manager)
        m_manager->captureManual();
}

void TimelineStrip::setKind(TimelineItem::Kind kind)
{
    // Clicking the kind that is already on does nothing, unlike a camera chip, which switches
    // itself off.
    if (kind == m_kind)
        return;
    m_kind = kind;
    rebuild();
}

void TimelineStrip::chooseCamera(const std::optional<QString> &code)
{
    // With camera "A" chosen, choosing "A" again gives no camera, choosing "B" gives "B", and
    // passing nullopt clears the choice.
    m_camera = code && m_camera == code ? std::nullopt : code;
    rebuild();
}

void TimelineStrip::rebuild(bool animated)
{
    const bool armed = m_manager ? m_manager->armed() : false;
    const QList<TimelineItem> all = m_manager ? TimelineModel::allItems(m_manager->snapshots(), m_manager->clips())
                                              : QList<TimelineItem>{};
    m_allCount = all.size();
    // Codes come from the unfiltered list, so narrowing to one camera doesn't remove the other
    // cameras' chips. The camera choice is then checked against these codes before the filter uses
    // it.
    m_codes = TimelineModel::cameraCodes(all);
    m_camera = TimelineModel::keptCamera(m_camera, m_codes);
    const QList<TimelineItem> shown = TimelineModel::filtered(all, m_kind, m_camera);
    m_count->setText(TimelineModel::countText(shown.size()));
    // Whether anything is saved at all is passed separately, because the shown list can be empty
    // merely through the filters.
    m_empty->setText(TimelineModel::emptyText(armed, !all.isEmpty(), m_kind, m_camera));
    m_caption->setText(TimelineModel::caption(armed));
    // A strip that isn't visible, as during construction, takes its items without a transition.
    m_row->setItems(shown, animated && isVisible());
    m_body->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget *>(m_empty) : m_scroll);
    rebuildChips();
}

void TimelineStrip::rebuildChips()
{
    // The same chips as before: only which one is on changes.
    if (m_chipCodes == m_codes && m_chips->count() > 0) {
        for (int i = 0; i < m_chips->count(); ++i) {
            auto *b = qobject_cast<FlatButton *>(m_chips->itemAt(i)->widget());
            // The divider and the trailing stretch are in the layout too, and neither yields a
            // FlatButton.
            if (!b)
                continue;
            const auto kind = TimelineItem::fromRaw(b->text());
            // The layout holds the kinds, then the divider, then the camera chips. With three
            // kinds, for example, they take indexes 0 to 2, the divider is 3 and camera chips
            // start at 4. Going by position keeps a camera code from being taken for a kind.
            const bool cameraChip = i > int(TimelineItem::allCases().size());
            const bool on = cameraChip ? (b->text() == QLatin1String("ALL CAMS") ? !m_camera : m_camera == b->text())
                                       : kind == m_kind;
            setChipOn(b, on);
        }
        return;
    }
    m_chipCodes = m_codes;
    while (QLayoutItem *item = m_chips->takeAt(0)) {
        // A chip may be the sender of the click that got us here.
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop, so the old chip is hidden now to keep it from
            // showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that doesn't delete the widget it
        // refers to.
        delete item;
    }
    for (TimelineItem::Kind k : TimelineItem::allCases()) {
        FlatButton *b = chip(TimelineItem::rawValue(k), m_kind == k, m_chipBox);
        b->setToolTip(TimelineModel::kindTooltip(k));
        connect(b, &QAbstractButton::clicked, this, [this, k] { setKind(k); });
        m_chips->addWidget(b);
    }
    // With fewer than two cameras there is nothing to choose between, so the divider and camera
    // chips are left out.
    if (m_codes.size() >= 2) {
        QWidget *divider = filled(Theme::line, m_chipBox);
        divider->setFixedSize(1, 14);
        m_chips->addWidget(divider);
        FlatButton *all = chip(QStringLiteral("ALL CAMS"), !m_camera, m_chipBox);
        connect(all, &QAbstractButton::clicked, this, [this] {
            m_camera.reset();
            rebuild();
        });
        m_chips->addWidget(all);
        for (const QString &code : std::as_const(m_codes)) {
            FlatButton *b = chip(code, m_camera == code, m_chipBox);
            // The code is captured by value, since m_codes is replaced on the next rebuild while
            // this chip may live on.
            connect(b, &QAbstractButton::clicked, this, [this, code] { chooseCamera(code); });
            m_chips->addWidget(b);
        }
    }
    // The room the chips leave stays behind them, never between them.
    m_chips->addStretch(1);
}

QString TimelineStrip::countText() const
{
    return m_count->text();
}

QString TimelineStrip::emptyText() const
{
    return m_empty->text();
}

QString TimelineStrip::captionText() const
{
    return m_caption->text();
}

bool TimelineStrip::showsEmptyText() const
{
    // Asks which page is showing and not whether there is text, because rebuild() sets the text
    // even while tiles are shown.
    return m_body->currentWidget() == m_empty;
}

QList<QRect> TimelineStrip::chipRects() const
{
    QList<QRect> out;
    for (int i = 0; i < m_chips->count(); ++i)
        if (QWidget *w = m_chips->itemAt(i)->widget())
            out << QRect(w->mapTo(this, QPoint(0, 0)), w->size());
    return out;
}

bool TimelineStrip::chipsScroll() const
{
    // The scroll bar is never displayed, but its range still tells how far the chips overflow;
    // zero means they fit.
    return m_bar->horizontalScrollBar()->maximum() > 0;
}

QStringList TimelineStrip::chipLabels() const
{
    QStringList out;
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto *b = qobject_cast<FlatButton *>(m_chips->itemAt(i)->widget()))
            out << b->text();
    return out;
}

/*
 * Shows the cameras in one of three layouts and moves between them when the device manager reports
 * a change. The manager's signals end in rebuild(), which picks the mode, keeps, creates or
 * retires tiles by camera ID, then hands them to layoutGrid() or layoutSpotlight(). Strip and grid
 * tiles go through place(), which either sets a tile's geometry at once or lets a Placement glide
 * it there. Switching layout or primary camera takes a picture of the old view before the rebuild
 * and fades it out over the new one. Glides, fades and the capture flash all read the same
 * AnimationClock.
 */
#include "ui/wall/FeedStage.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/ScrollBars.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Tween.h"
#include "ui/kit/Theme.h"
#include "ui/wall/NoSignalView.h"
#include "ui/wall/StageLayout.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>

namespace {

// Drives the strip tiles' glides and both cross-fades; grid tiles glide on the spring below.
constexpr Animation layoutSpring = Animation::spring(0.5, 0.85);
constexpr Animation reorderSpring = Animation::spring(0.35, 0.78);
constexpr Animation flashCurve = Animation::easeOut(0.2);

// The wheel over the primary tile belongs to the window's zoom; anywhere
// else over the grid it scrolls.
class GridScroll final : public QScrollArea
{
public:
    GridScroll(DeviceManager *manager, QWidget *parent) : QScrollArea(parent), manager(manager) {}

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // The hovered ID must be set before it is compared, so having no hovered tile never counts
        // as a match. Ignoring the event lets Qt offer it to the parent widget instead of
        // scrolling.
        if (manager && manager->hoveredFeedID && manager->hoveredFeedID == manager->primaryID()) {
            event->ignore();
            return;
        }
        QScrollArea::wheelEvent(event);
    }

private:
    QPointer<DeviceManager> manager;
};

// A picture of what was on screen, fading out over what replaced it.
class FadeCover final : public QWidget
{
public:
    // Starts its own fade and deletes itself at the end, so the caller only has to place and show
    // it.
    FadeCover(const QPixmap &picture, const Animation &motion, QWidget *parent)
        : QWidget(parent), picture(picture), opacity(1)
    {
        // The cover lies over live tiles, which must stay clickable during the fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        opacity.animate(0, motion, AnimationClock::shared().now());
        auto *ticker = new Ticker(this, [this](double now) {
            if (!opacity.settled(now))
                return true;
            // Deletion is deferred because this runs inside the ticker's own callback.
            deleteLater();
            return false;
        });
        ticker->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A spring can run past its target, so the value is held to the range an opacity may take.
        p.setOpacity(std::clamp(opacity.value(AnimationClock::shared().now()), 0.0, 1.0));
        p.drawPixmap(rect(), picture);
    }

private:
    QPixmap picture;
    Tween opacity;
};

// A tile gliding from where it was to its new cell along a spring.
class Placement final : public QObject
{
public:
    // Being a child of the card, it dies with it, and place() finds it again by its object name,
    // so a card has at most one.
    explicit Placement(QWidget *card) : QObject(card), card(card)
    {
        setObjectName(QStringLiteral("placement"));
        connect(&AnimationClock::shared(), &AnimationClock::ticked, this, &Placement::frame);
    }
    ~Placement() override { AnimationClock::shared().release(this); }
    void glide(const QRect &to, const Animation &motion)
    {
        // Starts from where the card is now, so a glide interrupted halfway goes on from there
        // without a jump.
        from = card->geometry();
        target = to;
        progress.set(0);
        progress.animate(1, motion, AnimationClock::shared().now());
        AnimationClock::shared().hold(this);
    }
    // Leaves the card where it is; giving up the hold is what makes frame() ignore later ticks.
    void stop() { AnimationClock::shared().release(this); }

private:
    void frame(double now)
    {
        // The connection lasts as long as the object, and the shared clock also ticks for others.
        // Without this check a stopped glide would overwrite geometry set since.
        if (!AnimationClock::shared().isHeld(this))
            return;
        const double k = progress.value(now);
        // Progress is not clamped, so a spring's overshoot shows: from x 100 to 300, progress 0.5
        // gives 200 and 1.05 gives 310.
        const auto mix = [k](int a, int b) { return int(std::lround(a + (b - a) * k)); };
        card->setGeometry(QRect(mix(from.x(), target.x()), mix(from.y(), target.y()),
                                mix(from.width(), target.width()), mix(from.height(), target.height())));
        if (progress.settled(now)) {
            // Lands on the exact target, since a settled spring may still be a fraction short of
            // it.
            card->setGeometry(target);
            stop();
        }
    }

    QWidget *card;
    QRect from, target;
    Tween progress;
};

// White over the primary tile while a frame is captured; never takes clicks.
class FlashCover final : public QWidget
{
public:
    explicit FlashCover(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        ticker = new Ticker(this, [this](double now) {
            if (!level.settled(now))
                return true;
            // A fade that settled at full level stays on screen until fadeTo(0); one that settled
            // at zero hides the widget.
            setVisible(level.target() > 0.001);
            return false;
        });
        hide();
    }
    void fadeTo(double target)
    {
        const double now = AnimationClock::shared().now();
        // rebuild() asks for zero each time it ends outside the spotlight, so an already dark
        // cover is hidden without showing it or starting the ticker.
        if (target <= 0 && level.value(now) <= 0.001) {
            level.set(0);
            hide();
            return;
        }
        level.animate(target, flashCurve, now);
        show();
        ticker->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const double k = std::clamp(level.value(AnimationClock::shared().now()), 0.0, 1.0);
        // Full level is 55 percent white, an alpha of 140, so the picture stays visible beneath;
        // half level gives 70.
        p.fillRect(rect(), QColor(255, 255, 255, int(std::lround(0.55 * 255 * k))));
    }

private:
    Tween level;
    Ticker *ticker;
};

} // namespace

// The band between the spotlight and the strip: dragging it resizes the strip.
class StripHandle final : public QWidget
{
public:
    explicit StripHandle(FeedStage *stage) : QWidget(stage), stage(stage) { setCursor(Qt::SizeVerCursor); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::panel);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(width() / 2.0 - 23, height() / 2.0 - 2, 46, 4), 2, 2);
        QColor c = Theme::dim;
        c.setAlphaF(0.7f);
        p.fillPath(pill, c);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        pressAt = e->position();
        moving = false;
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        const QPointF t = e->position() - pressAt;
        // Small movements of a press do not resize: an offset of (6, 7) is about 9.2 and ignored,
        // while (6, 8) is 10 and starts the drag. Once started, the threshold no longer applies.
        if (!moving && std::hypot(t.x(), t.y()) < 10)
            return;
        moving = true;
        // Measured from the drag's start and applied to the fraction at the
        // start, so the handle follows the pointer without drift.
        const double base = stage->m_dragBase.value_or(stage->m_fraction);
        stage->m_dragBase = base;
        stage->setStripFraction(StageLayout::dragFraction(base, t.y(), stage->height()));
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        // Without this reset the next drag would begin from this drag's starting fraction, not the
        // current one.
        stage->m_dragBase.reset();
        moving = false;
    }

private:
    FeedStage *stage;
    QPointF pressAt;
    bool moving = false;
};

FeedStage::FeedStage(DeviceManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    // Qt no longer clears the background before painting, so paintEvent() must fill the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const Defaults *defaults = manager->services().defaults;
    // The default fraction serves both when there is no settings store and when the store has no
    // value yet.
    m_fraction = defaults ? defaults->doubleValue(stripFractionKey).value_or(StageLayout::defaultStripFraction)
                          : StageLayout::defaultStripFraction;

    m_scroll = new GridScroll(manager, this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBars::slim(m_scroll);
    // layoutGrid() sizes the body itself, from the height its rows need.
    m_scroll->setWidgetResizable(false);
    m_gridBody = new QWidget;
    m_gridBody->setAutoFillBackground(true);
    QPalette pal = m_gridBody->palette();
    pal.setColor(QPalette::Window, Theme::bg);
    m_gridBody->setPalette(pal);
    m_scroll->viewport()->setPalette(pal);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->setWidget(m_gridBody);

    m_handle = new StripHandle(this);
    m_flash = new FlashCover(this);
    m_noSignal = new NoSignalView(this);

    connect(manager, &DeviceManager::feedsChanged, this, &FeedStage::feedsChanged);
    connect(manager, &DeviceManager::primaryIDChanged, this, &FeedStage::primaryChanged);
    connect(manager, &DeviceManager::gridModeChanged, this, &FeedStage::gridModeChanged);
    connect(manager, &DeviceManager::authorizedChanged, this, &FeedStage::rebuild);
    // The flash covers only the spotlight's primary tile, so a capture in another mode fades to
    // zero instead.
    connect(manager, &DeviceManager::flashChanged, this, [this] {
        static_cast<FlashCover *>(m_flash)->fadeTo(m_manager->flash() && m_mode == Mode::spotlight ? 1 : 0);
    });
    // Connects the feeds that already exist and builds the first layout.
    feedsChanged();
}

void FeedStage::setStripFraction(double fraction)
{
    // Takes the fraction as given and stores it on each call, so during a drag on each move. The
    // layout runs without motion so that the tiles keep up with the pointer.
    m_fraction = fraction;
    if (Defaults *d = m_manager->services().defaults)
        d->set(stripFractionKey, fraction);
    if (m_mode == Mode::spotlight)
        layoutSpotlight(nullptr);
}

bool FeedStage::flashShown() const
{
    return m_flash->isVisible();
}

FeedCard *FeedStage::makeCard(CameraFeed *feed, QWidget *parent, bool strip)
{
    // A strip tile is never primary, the stage's own large tile always is, and a grid tile is when
    // its camera's ID matches the manager's primary.
    const bool primary = !strip && (parent != m_gridBody || m_manager->primaryID() == feed->id());
    auto *card = new FeedCard(feed, m_manager, primary, strip ? nullptr : m_manager->intel(), parent);
    const QString id = feed->id();
    // The handlers keep the camera's ID and a guarded manager pointer, not the feed, whose
    // lifetime they do not control.
    QPointer<DeviceManager> m = m_manager;
    if (parent == m_gridBody) {
        card->setGridCell(true);
        card->onTap = [m, id] { m->setPrimaryID(id); };
        card->onDoubleTap = [this, m, id] {
            // The primary is set while still in grid mode, so the spotlight then opens directly on
            // the chosen camera.
            m->setPrimaryID(id);
            m->setGridMode(false);
        };
    } else if (strip) {
        card->onTap = [m, id] { m->setPrimaryID(id); };
    }
    return card;
}

void FeedStage::feedsChanged()
{
    // This runs on each change of the list, so known feeds come by again; the unique connection
    // keeps one change from causing several rebuilds.
    for (CameraFeed *f : m_manager->feeds())
        connect(f, &CameraFeed::hiddenFromGridChanged, this, &FeedStage::rebuild, Qt::UniqueConnection);
    rebuild();
}

void FeedStage::retire(const QList<FeedCard *> &cards)
{
    // A tile may be retired from inside its own click or drag handler.
    for (FeedCard *c : cards) {
        // Hidden at once because the deletion waits for the event loop, and the old tile would
        // otherwise show beside its replacement.
        c->hide();
        c->deleteLater();
    }
}

void FeedStage::gridModeChanged()
{
    // The layouts cross-fade: the old one's picture fades over the new one.
    const QPixmap before = isVisible() ? grab() : QPixmap();
    rebuild();
    if (!before.isNull())
        fadeFrom(before, rect());
}

void FeedStage::primaryChanged()
{
    if (m_mode == Mode::spotlight && m_primaryCard && isVisible()) {
        // The old tile's place and picture are saved first, because rebuild() replaces that tile
        // when the camera changes.
        const QRect area = m_primaryCard->geometry();
        const QPixmap before = m_primaryCard->grab();
        rebuild();
        fadeFrom(before, area);
        // The rebuild may have left the spotlight, in which case there is no primary tile.
        if (m_primaryCard)
            m_primaryCard->playEntrance();
        return;
    }
    rebuild();
}

void FeedStage::fadeFrom(const QPixmap &before, const QRect &area)
{
    auto *cover = new FadeCover(before, layoutSpring, this);
    cover->setGeometry(area);
    cover->show();
    // Raised above the tiles that the rebuild has just created.
    cover->raise();
}

void FeedStage::rebuild()
{
    if (!m_manager)
        return;
    const QList<CameraFeed *> visible = StageLayout::visibleFeeds(m_manager->feeds());
    CameraFeed *primary = m_manager->primary();
    // Grid mode needs at least one visible feed. With all feeds hidden, the spotlight is used if
    // there is a primary, and the no-signal view if not.
    const Mode next = m_manager->gridMode() && !visible.isEmpty() ? Mode::grid
                      : primary                                   ? Mode::spotlight
                                                                  : Mode::noSignal;
    const bool modeChanged = next != m_mode;
    m_mode = next;

    m_scroll->setVisible(m_mode == Mode::grid);
    m_noSignal->setVisible(m_mode == Mode::noSignal);
    if (m_mode == Mode::noSignal) {
        const bool anyFeed = !m_manager->feeds().isEmpty();
        m_noSignal->setReason(anyFeed                  ? NoSignalView::Reason::allHidden
                              : m_manager->authorized() ? NoSignalView::Reason::noCamera
                                                        : NoSignalView::Reason::noAuthority);
    }

    // Grid tiles, kept per camera so a reorder moves them instead of rebuilding.
    QHash<QString, FeedCard *> keepGrid;
    if (m_mode == Mode::grid)
        for (CameraFeed *f : visible) {
            // Taking a tile out of the old map means that whatever remains there afterwards
            // belongs to no visible camera and can be retired. Outside grid mode nothing is taken,
            // so all grid tiles go.
            FeedCard *c = m_gridCards.take(f->id());
            if (!c)
                c = makeCard(f, m_gridBody, false);
            // A kept tile may have gained or lost the primary role since it was made.
            c->setPrimary(m_manager->primaryID() == f->id());
            keepGrid.insert(f->id(), c);
        }
    retire(m_gridCards.values());
    m_gridCards = keepGrid;

    // Spotlight: the primary tile is rebuilt when the camera changes (its
    // overlays start afresh); strip tiles are kept per camera.
    const bool spot = m_mode == Mode::spotlight;
    if (!spot || !m_primaryCard || m_primaryCard->feed() != primary) {
        if (m_primaryCard)
            retire({m_primaryCard});
        m_primaryCard = spot ? makeCard(primary, this, false) : nullptr;
    }
    QHash<QString, FeedCard *> keepStrip;
    if (spot)
        for (CameraFeed *f : visible) {
            // The primary has its own large tile. A camera that becomes primary thus loses its
            // strip tile, and the former one gets a new one if it is visible.
            if (f == primary)
                continue;
            FeedCard *c = m_stripCards.take(f->id());
            if (!c)
                c = makeCard(f, this, true);
            keepStrip.insert(f->id(), c);
        }
    retire(m_stripCards.values());
    m_stripCards = keepStrip;
    m_handle->setVisible(spot && !m_stripCards.isEmpty());
    if (!spot)
        static_cast<FlashCover *>(m_flash)->fadeTo(0);

    // After a change of mode the tiles take their places at once; gliding from the previous layout
    // would make no sense.
    const Animation *motion = modeChanged ? nullptr : &reorderSpring;
    if (m_mode == Mode::grid)
        layoutGrid(motion);
    else if (spot)
        layoutSpotlight(modeChanged ? nullptr : &layoutSpring);
    m_noSignal->setGeometry(rect());
    m_shownPrimary = primary ? std::optional<QString>(primary->id()) : std::nullopt;
}

void FeedStage::place(FeedCard *card, const QRect &target, const Animation *motion)
{
    auto *placement = card->findChild<Placement *>(QStringLiteral("placement"), Qt::FindDirectChildrenOnly);
    // A glide still running would overwrite the geometry set below on its next frame.
    if (placement)
        placement->stop();
    // A tile not yet shown or without a size has no earlier place to glide from.
    const bool fresh = !card->isVisible() || card->geometry().isEmpty();
    if (!motion || fresh || !isVisible() || card->geometry() == target) {
        card->setGeometry(target);
        card->show();
        return;
    }
    if (!placement)
        placement = new Placement(card);
    placement->glide(target, *motion);
}

void FeedStage::layoutGrid(const Animation *motion)
{
    const QList<CameraFeed *> visible = StageLayout::visibleFeeds(m_manager->feeds());
    m_scroll->setGeometry(rect());
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    StageLayout::Grid g = StageLayout::grid(int(visible.size()), size());
    // The first pass uses the full width. If the rows do not fit, the cells are computed again
    // without the scroll bar's share: a width of 1000 with a bar of 10 leaves 990.
    if (g.contentHeight > height())
        g = StageLayout::grid(int(visible.size()), QSizeF(width() - bar, height()));
    // The body is at least as high as the stage, so its background fills the view: content of 450
    // in a stage of 600 gives 600.
    m_gridBody->resize(int(g.contentHeight > height() ? width() - bar : width()),
                       int(std::max<double>(g.contentHeight, height())));
    // Cells are matched by position, so this must walk the same filtered list that gave the count.
    for (int i = 0; i < visible.size(); ++i)
        if (FeedCard *c = m_gridCards.value(visible[i]->id()))
            place(c, g.cells[i].toAlignedRect(), motion);
}

void FeedStage::layoutSpotlight(const Animation *motion)
{
    const StageLayout::Spotlight s = StageLayout::spotlight(size(), m_fraction, int(m_stripCards.size()));
    if (m_primaryCard) {
        // The primary tile is set directly, so it follows a resize or drag without delay; only
        // strip tiles can glide.
        m_primaryCard->setGeometry(s.primary.toAlignedRect());
        m_primaryCard->show();
    }
    m_flash->setGeometry(s.primary.toAlignedRect());
    // A primary tile made after the flash cover would otherwise lie above it.
    m_flash->raise();
    m_handle->setGeometry(s.handle.toAlignedRect());
    // Advances only for feeds with a strip tile, so skipped ones leave no gap: for feeds A, B and
    // C with B primary, A takes cell 0 and C cell 1.
    int i = 0;
    for (CameraFeed *f : m_manager->feeds())
        if (FeedCard *c = m_stripCards.value(f->id()))
            place(c, s.stripCells[i++].toAlignedRect(), motion);
}

void FeedStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_noSignal->setGeometry(rect());
    // No motion here, so tiles stay fitted to the window while it is being resized.
    if (m_mode == Mode::grid)
        layoutGrid(nullptr);
    else if (m_mode == Mode::spotlight)
        layoutSpotlight(nullptr);
}

void FeedStage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::bg);
}

FeedCard *FeedStage::cardFor(const QString &id) const
{
    if (m_mode == Mode::grid)
        return m_gridCards.value(id);
    if (m_primaryCard && m_primaryCard->feed()->id() == id)
        return m_primaryCard;
    return m_stripCards.value(id);
}

QList<FeedCard *> FeedStage::cards() const
{
    // The maps have no order of their own, so tiles are listed in the manager's feed order, with
    // the primary first in the spotlight.
    QList<FeedCard *> out;
    if (m_mode == Mode::grid) {
        for (CameraFeed *f : m_manager->feeds())
            if (FeedCard *c = m_gridCards.value(f->id()))
                out << c;
        return out;
    }
    if (m_primaryCard)
        out << m_primaryCard;
    for (CameraFeed *f : m_manager->feeds())
        if (FeedCard *c = m_stripCards.value(f->id()))
            out << c;
    return out;
}

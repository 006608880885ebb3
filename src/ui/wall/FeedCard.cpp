/*
 * Draws one camera as an interactive tile and turns mouse and drag input into changes on its feed
 * and on the manager. Those changes come back as the signals connected in wire(), which start a
 * tween, lay the header out again or mark cached chrome stale. paintEvent() then composes picture,
 * overlays, alarms, header and footer from the tweens' values at that moment. Repaints are
 * rationed by the shared animation clock: new pictures wait for its next beat, and small
 * decorative motion rides along with them.
 */
#include "ui/wall/FeedCard.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "intel/IntelEngine.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Theme.h"
#include "ui/wall/OverlayGeometry.h"
#include "ui/wall/TileDecorations.h"
#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <cmath>

namespace {

constexpr Animation rotateMotion = Animation::spring(0.4, 0.8);
constexpr Animation flipMotion = Animation::easeOut(0.22);
constexpr Animation zoomMotion = Animation::spring(0.45, 0.82);
constexpr Animation marksMotion = Animation::spring(0.65, 0.8);
constexpr Animation entranceMotion = Animation::spring(0.5, 0.85);
// breathing() plays these two curves forward and then backward, so a full pulse lasts twice as
// long as one leg.
constexpr Animation badgePulse = Animation::easeInOut(0.8);
constexpr Animation lockPulse = Animation::easeInOut(0.7);
constexpr Animation alarmLabelMotion = Animation::easeInOut(0.35);

// 0 -> 1 -> 0 of an auto-reversing curve, `seconds` after it started.
double breathing(const Animation &leg, double seconds)
{
    const double d = leg.response();
    // For a leg of 0.8 s the cycle is 1.6 s: second 2.0 falls at 0.4 on the way up, and second 1.2
    // falls on the way down, giving 1 - value(0.4). A negative time is held at 0, because fmod
    // would keep its sign.
    const double t = std::fmod(std::max(seconds, 0.0), 2 * d);
    return t < d ? leg.value(t) : 1 - leg.value(t - d);
}

// The one-second beat of every tile clock, aligned on the second.
QTimer *secondsBeat()
{
    // One timer serves the tiles together. The application owns it, and the QPointer turns null if
    // it is destroyed, so a later call builds a new one.
    static QPointer<QTimer> beat;
    if (!beat) {
        beat = new QTimer(qApp);
        beat->setTimerType(Qt::PreciseTimer);
        QObject::connect(beat, &QTimer::timeout, beat, [] {
            // Aims again at every beat so that delays do not add up: fired 400 ms into a second,
            // it waits 605 ms and lands 5 ms after the next one begins. The 5 ms keep a beat from
            // coming just before the second turns, when the clock would still show the old one.
            beat->setInterval(1000 - int(QDateTime::currentMSecsSinceEpoch() % 1000) + 5);
        });
        beat->start(1000 - int(QDateTime::currentMSecsSinceEpoch() % 1000) + 5);
    }
    return beat;
}

} // namespace

FeedCard::FeedCard(CameraFeed *feed, DeviceManager *manager, bool isPrimary, IntelEngine *intel, QWidget *parent)
    : QWidget(parent), m_feed(feed), m_manager(manager), m_intel(intel), m_primary(isPrimary)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumSize(10, 10);
    // Every paint covers the whole tile: nothing under it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Set, not animated: a new tile appears already turned, mirrored, zoomed and panned as its
    // feed is.
    m_rotation.set(feed->rotation());
    m_scaleX.set(feed->flipH() ? -1 : 1);
    m_scaleY.set(feed->flipV() ? -1 : 1);
    m_zoom.set(feed->zoom());
    m_panX.set(feed->panX());
    m_panY.set(feed->panY());
    // Starts from the present alarm state, so a tile created during an alarm shows outline and
    // label without a fade.
    m_alarmOutline = TileRules::motionAlarm(feed->motion());
    m_alarmLabel.set(m_alarmOutline ? 1 : 0);
    // The first function says whether any tween is still moving, the second which area a tick has
    // to repaint. The second leaves out the marks' progress and the alarm label on purpose; a new
    // tween belongs in the first list, and in the second too if it must move at full rate.
    m_motion = new Ticker(
        this,
        [this](double t) {
            for (const Tween *tw : {&m_rotation, &m_scaleX, &m_scaleY, &m_zoom, &m_panX, &m_panY, &m_marksProgress,
                                    &m_entrance, &m_alarmLabel})
                if (!tw->settled(t))
                    return true;
            return false;
        },
        [this] {
            // The boxes' glide and the alarm label follow every scan: on a tile
            // whose pictures come they move with the pictures, which repaint it
            // anyway. A turn, zoom or pan keeps every frame of the clock.
            const double t = now();
            for (const Tween *tw : {&m_rotation, &m_scaleX, &m_scaleY, &m_zoom, &m_panX, &m_panY, &m_entrance})
                if (!tw->settled(t))
                    return rect();
            return picturesComing(t) ? QRect() : rect();
        });
    connect(&AnimationClock::shared(), &AnimationClock::ticked, this, &FeedCard::beat);
    // Kept as a replaceable function that startReorderDrag() calls. QDrag takes ownership of the
    // mime data, and exec() returns when the drag is over. The picture under the pointer is the
    // tile itself, at most 220 wide.
    runDrag = [this](QMimeData *mime) {
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(grab().scaledToWidth(std::min(width(), 220), Qt::SmoothTransformation));
        drag->exec(Qt::MoveAction);
    };
    wire();
    if (intel)
        m_marks.setMarks(intel->marks(), 1);
    relayout();
}

FeedCard::~FeedCard()
{
    // Repeats what hideEvent() withdraws: once this destructor has run, the base class can no
    // longer reach FeedCard's override.
    withdrawHover();
    if (m_feed)
        m_feed->setViewerSize(this, QSize());
}

// Sorts the signals by what they cost: a tween for turn, mirror, zoom and pan, relayout() for what
// the header or the layers depend on, readoutsChanged() for readings. The tile is the context of
// each connection, so they end with it. Called once, from the constructor; the lambdas would
// otherwise be connected twice.
void FeedCard::wire()
{
    CameraFeed *f = m_feed;
    connect(f, &CameraFeed::rotationChanged, this, [this] {
        animate(m_rotation, m_feed->rotation(), rotateMotion);
    });
    // On its way between 1 and -1 the scale passes through 0, so the picture folds flat and opens
    // again mirrored.
    connect(f, &CameraFeed::flipHChanged, this, [this] {
        animate(m_scaleX, m_feed->flipH() ? -1.0 : 1.0, flipMotion);
    });
    connect(f, &CameraFeed::flipVChanged, this, [this] {
        animate(m_scaleY, m_feed->flipV() ? -1.0 : 1.0, flipMotion);
    });
    connect(f, &CameraFeed::zoomChanged, this, [this] {
        animate(m_zoom, m_feed->zoom(), zoomMotion);
        // A pan change in the same turn (the reset at zoom 1) rides the same spring.
        m_zoomJustChanged = true;
        // The zero timer fires once control is back in the event loop, after the signals sent
        // within the same call. This works as long as the feed announces the zoom before the pan.
        QTimer::singleShot(0, this, [this] { m_zoomJustChanged = false; });
        relayout();
    });
    connect(f, &CameraFeed::panChanged, this, [this] {
        if (m_zoomJustChanged) {
            animate(m_panX, m_feed->panX(), zoomMotion);
            animate(m_panY, m_feed->panY(), zoomMotion);
        } else {
            // A pan by hand is set directly, so the picture keeps up with the pointer instead of
            // trailing behind on a spring.
            m_panX.set(m_feed->panX());
            m_panY.set(m_feed->panY());
            update();
        }
    });
    for (auto sig : {&CameraFeed::statusChanged, &CameraFeed::fillModeChanged, &CameraFeed::nightModeChanged,
                     &CameraFeed::nightOnChanged, &CameraFeed::hasAudioChanged, &CameraFeed::nameChanged})
        connect(f, sig, this, &FeedCard::relayout);
    connect(f, &CameraFeed::displayImageChanged, this, &FeedCard::pictureArrived);
    // statusChanged is in this list as well as the one for relayout(): one refreshes the header,
    // the other compares the footer's text.
    for (auto sig : {&CameraFeed::motionChanged, &CameraFeed::windowChanged, &CameraFeed::audioChanged,
                     &CameraFeed::statusChanged})
        connect(f, sig, this, &FeedCard::readoutsChanged);

    DeviceManager *m = m_manager;
    // draggingFeedIDChanged alters no layout; it is here for the update() at the end of
    // relayout(), which repaints the dimming of the dragged tile.
    for (auto sig : {&DeviceManager::showHeatChanged, &DeviceManager::showMarksChanged,
                     &DeviceManager::showHUDChanged, &DeviceManager::showFXChanged,
                     &DeviceManager::fullscreenIDChanged, &DeviceManager::draggingFeedIDChanged})
        connect(m, sig, this, &FeedCard::relayout);
    // Asks for just the clock's rectangle, rounded outward with a pixel to spare. paintChrome()
    // then notices the new second and renews the footer.
    connect(secondsBeat(), &QTimer::timeout, this, [this] {
        if (isVisible())
            update(TileRows::clockRect(QRectF(0, height() - TileRows::footerHeight(), width(),
                                               TileRows::footerHeight()))
                       .toAlignedRect()
                       .adjusted(-1, -1, 1, 1));
    });
    // The constructor has already stored this pointer, so setIntel() must make its connections
    // even when the engine it gets equals m_intel.
    setIntel(m_intel);
}

// May be called again with the same engine, or with null to detach. An old engine is disconnected
// only if it differs from the new one, and the unique connections keep a repeated call from
// doubling the slots.
void FeedCard::setIntel(IntelEngine *intel)
{
    if (m_intel && m_intel != intel)
        disconnect(m_intel, nullptr, this, nullptr);
    m_intel = intel;
    if (intel) {
        connect(intel, &IntelEngine::marksChanged, this, &FeedCard::syncMarks, Qt::UniqueConnection);
        connect(intel, &IntelEngine::marksFeedIDChanged, this, &FeedCard::relayout, Qt::UniqueConnection);
    }
    relayout();
}

void FeedCard::setPrimary(bool primary)
{
    if (m_primary == primary)
        return;
    m_primary = primary;
    relayout();
}

// The cell frame is drawn by paintEvent() outside the cached header and footer, so a plain repaint
// is enough.
void FeedCard::setGridCell(bool on)
{
    m_gridCell = on;
    update();
}

void FeedCard::syncMarks()
{
    // Reads the progress before it is reset: a scan that arrives with the glide at 0.6 hands over
    // 0.6, and a fresh run from 0 to 1 begins. Reset first, the overlay would be told that the old
    // glide had not started.
    m_marks.setMarks(m_intel->marks(), m_marksProgress.value(now()));
    m_marksProgress.set(0);
    animate(m_marksProgress, 1, marksMotion);
}

double FeedCard::now()
{
    return AnimationClock::shared().now();
}

// Sends a tween towards its target on the shared clock's time, the same time pose() and the
// painting read. Callers need not ask whether the tile is visible.
void FeedCard::animate(Tween &tween, double target, const Animation &motion)
{
    if (!isVisible()) {
        // Nothing to watch: land at once.
        tween.set(target);
        update();
        return;
    }
    tween.animate(target, motion, now());
    m_motion->start();
}

// Grows the tile from 1.04 down to 1. Until the tween rests at exactly 1, blitTarget() refuses the
// plain copy and the picture is drawn scaled.
void FeedCard::playEntrance()
{
    m_entrance.set(1.04);
    animate(m_entrance, 1.0, entranceMotion);
}

VideoPose FeedCard::pose() const
{
    // One reading of the clock serves the whole pose, so turn, scale, zoom and pan belong to the
    // same instant.
    const double t = now();
    VideoPose p;
    p.rotation = m_rotation.value(t);
    p.scaleX = m_scaleX.value(t);
    p.scaleY = m_scaleY.value(t);
    p.zoom = m_zoom.value(t);
    // The pan lives on the feed; each tile keeps it inside its own bound
    // without writing its clamp back.
    p.pan = clampPan(QPointF(m_panX.value(t), m_panY.value(t)), size(), p.zoom);
    return p;
}

// Gathers the switches and leaves the decision to TileRules. Painting, beat() and
// readoutsChanged() all ask here, so what is repainted agrees with what is drawn.
TileRules::Layers FeedCard::layers() const
{
    TileRules::LayerInputs in;
    in.isPrimary = m_primary;
    in.hasIntel = m_intel != nullptr;
    in.showHeat = m_manager->showHeat();
    in.showMarks = m_manager->showMarks();
    in.showHUD = m_manager->showHUD();
    in.showFX = m_manager->showFX();
    in.marksFeedID = m_intel ? m_intel->marksFeedID() : std::nullopt;
    in.feedID = m_feed->id();
    return TileRules::layers(in);
}

// Rebuilds the header's layout from the feed, the manager and the width, then marks the chrome
// stale. Presses, tooltips and painting use the rectangles stored in m_header, so it has to run
// after a change to any of these inputs.
void FeedCard::relayout()
{
    if (!m_feed || !m_manager)
        return;
    TileRules::ControlInputs in;
    in.isPrimary = m_primary;
    in.zoom = m_feed->zoom();
    in.fillMode = m_feed->fillMode();
    in.nightMode = m_feed->nightMode();
    in.nightOn = m_feed->nightOn();
    in.fullscreenSet = m_manager->fullscreenID().has_value();
    in.showHUD = m_manager->showHUD();
    in.showMarks = m_manager->showMarks();
    in.showHeat = m_manager->showHeat();
    in.showFX = m_manager->showFX();
    m_header = TileRows::layoutHeader(*m_feed, TileRules::controls(in), width(), m_drawerOpen);
    // With nothing folded away there is no drawer. Clearing the flag keeps it from springing open
    // by itself when the tile later gets narrow again.
    if (m_header.folded.isEmpty())
        m_drawerOpen = false;
    chromeChanged();
}

// Only sets a flag and asks for a repaint. Several changes before the next paint therefore cost
// one redraw of the header.
void FeedCard::chromeChanged()
{
    m_chromeDirty = true;
    update();
}

void FeedCard::readoutsChanged()
{
    if (!m_feed || !m_manager)
        return;
    const bool alarm = TileRules::motionAlarm(m_feed->motion());
    // Compares with where the label is heading, not where it is: a second reading halfway through
    // the fade finds the target already 1 and does not start it over.
    if ((alarm ? 1 : 0) != m_alarmLabel.target())
        animate(m_alarmLabel, alarm ? 1 : 0, alarmLabelMotion);
    // Only the footer reads them: the header's capsules are costly to redraw
    // (every anti-aliased fill goes through Qt's paint pool) and stay cached.
    // Readings come several times a second; the footer is redrawn when what
    // it says changes, and the rest of the tile only for the alarm's outline
    // or the heat map.
    const QString said = TileRows::footerText(*m_feed);
    if (said != m_footerSaid) {
        m_footerSaid = said;
        m_footerDirty = true;
    }
    // The heat map changes with the readings, so while it shows each one repaints the tile.
    // m_footerDirty is left set here, and the paint that follows renews the footer.
    if (alarm != m_alarmOutline || layers().heat) {
        m_alarmOutline = alarm;
        update();
    } else if (m_footerDirty) {
        const double fh = TileRows::footerHeight();
        update(QRectF(0, height() - fh, width(), fh).toAlignedRect());
    }
}

// Draws header and footer from pixmaps held in device pixels, renewing each only when it is stale,
// and the pulsing badge directly on top.
void FeedCard::paintChrome(QPainter &p)
{
    const double fh = TileRows::footerHeight();
    const QRectF footer(0, height() - fh, width(), fh);
    const qreal dpr = devicePixelRatioF();
    // The size test catches a new width or pixel ratio without a flag: a row of 400 by 30 needs
    // 600 by 45 pixels at ratio 1.5 and 800 by 60 at 2.
    if (m_chromeDirty || m_headerCache.size() != (m_header.row.size() * dpr).toSize()) {
        m_chromeDirty = false;
        // The footer has no size test of its own, so a stale header renews it as well.
        m_footerDirty = true;
        // At least one pixel, since a null pixmap cannot be painted on.
        m_headerCache = QPixmap((m_header.row.size() * dpr).toSize().expandedTo(QSize(1, 1)));
        m_headerCache.setDevicePixelRatio(dpr);
        m_headerCache.fill(Qt::transparent);
        QPainter h(&m_headerCache);
        TileRows::paintHeader(h, m_header, *m_feed);
    }
    // Without a clock among the services, the system time is used, here and for the text below.
    const Clock *clock = m_manager->services().clock;
    // The clock is part of the cached footer: it changes once a second, and
    // laying its text out on every picture was most of a tile's text work.
    // The local time is read only when the second turns.
    const qint64 second =
        qint64(std::floor(clock ? clock->nowSeconds() : QDateTime::currentMSecsSinceEpoch() / 1000.0));
    if (m_footerDirty || second != m_footerSecond) {
        const QDateTime now = clock ? clock->now() : QDateTime::currentDateTime();
        m_footerDirty = false;
        m_footerSecond = second;
        m_footerCache = QPixmap((QSizeF(width(), fh) * dpr).toSize().expandedTo(QSize(1, 1)));
        m_footerCache.setDevicePixelRatio(dpr);
        m_footerCache.fill(Qt::transparent);
        QPainter f(&m_footerCache);
        TileRows::paintFooter(f, QRectF(0, 0, width(), fh), *m_feed, m_primary);
        TileRows::paintClock(f, QRectF(0, 0, width(), fh), now);
    }
    // The header last: a narrow tile's open drawer may reach over the footer.
    p.drawPixmap(footer.topLeft(), m_footerCache);
    p.drawPixmap(QPointF(0, 0), m_headerCache);
    // Painted outside the cache because its strength changes from frame to frame, between 0.3 and
    // 1.0. Cached, it would force the header to be redrawn for each step of the pulse.
    TileRows::paintBadge(p, m_header, *m_feed, 0.3 + 0.7 * breathing(badgePulse, seconds()));
}

QList<TileRows::Placed> FeedCard::controlRects() const
{
    return m_header.controls;
}

// Carries out a header button by changing the feed or the manager. The header is not touched here:
// their change signals lead to relayout(). The drawer is the tile's own state, so that case calls
// it directly.
void FeedCard::press(TileRules::Control::Action action)
{
    using A = TileRules::Control::Action;
    if (!m_feed || !m_manager)
        return;
    CameraFeed *f = m_feed;
    DeviceManager *m = m_manager;
    switch (action) {
    case A::zoomOut:
    case A::zoomIn: {
        action == A::zoomIn ? f->zoomIn() : f->zoomOut();
        // This tile is the one in use: keep the pan inside its bound at the new zoom.
        const QPointF kept = clampPan(QPointF(f->panX(), f->panY()), size(), f->zoom());
        f->setPan(kept.x(), kept.y());
        break;
    }
    case A::resetZoom: f->resetZoom(); break;
    case A::hud: m->setShowHUD(!m->showHUD()); break;
    case A::marks: m->setShowMarks(!m->showMarks()); break;
    case A::heat: m->setShowHeat(!m->showHeat()); break;
    case A::fx: m->setShowFX(!m->showFX()); break;
    case A::fill: f->setFillMode(!f->fillMode()); break;
    case A::night: f->cycleNight(); break;
    case A::expand:
        // If any camera is fullscreen, this one or another, the press leaves fullscreen; with none
        // set, this camera takes it.
        m->setFullscreenID(m->fullscreenID() ? std::nullopt : std::optional<QString>(f->id()));
        break;
    case A::more:
        m_drawerOpen = !m_drawerOpen;
        relayout();
        break;
    }
}

// Time since the tile was first shown, which drives the pulses, the ring and the sweep. Hiding
// does not reset it, so they carry on in phase; before the first showing it is 0.
double FeedCard::seconds() const
{
    return m_shownAt < 0 ? 0 : now() - m_shownAt;
}

void FeedCard::pictureArrived()
{
    // Shown on the clock's next frame, together with every other tile's new
    // picture: a wall of cameras then repaints once per frame of the clock,
    // not once per camera frame.
    if (isVisible() && AnimationClock::shared().isHeld(this) && !AnimationClock::shared().isManual()) {
        m_picturePending = true;
        AnimationClock::shared().pictureDue();
    } else {
        update();
    }
}

// True for 50 ms after a picture was shown. At 30 pictures a second, 33 ms apart, it stays true
// throughout; at 10 a second it lapses halfway, and the decorative motion repaints by itself. A
// negative m_lastPicture means none yet, and a time before the last picture does not count.
bool FeedCard::picturesComing(double t) const
{
    return m_lastPicture >= 0 && t >= m_lastPicture && t - m_lastPicture < 0.05;
}

// Picks the smallest repaint that will do on each tick of the clock. The order matters: a waiting
// picture comes first, as the tests after it would hold it back.
void FeedCard::beat(double t)
{
    if (!m_feed || !m_manager || !isVisible() || !AnimationClock::shared().isHeld(this))
        return;
    if (m_picturePending) {
        // The whole tile repaints anyway: decorative motion rides along.
        m_picturePending = false;
        m_lastPicture = t;
        update();
        return;
    }
    // While pictures come, the next one repaints the whole tile soon enough:
    // a repaint between two of them would nearly double the tile's painting.
    if (picturesComing(t))
        return;
    if (!AnimationClock::shared().decorativeFrame())
        return;
    const TileRules::Layers l = layers();
    const bool peoplePulse = l.marks && std::any_of(m_marks.marks().begin(), m_marks.marks().end(),
                                                    [](const SceneMark &m) { return m.kind == SceneMark::Kind::human; });
    // The sweep crosses the whole tile and marks of people may lie anywhere in it, so no smaller
    // area would do.
    if (l.fx || peoplePulse) {
        update();
        return;
    }
    // The badge breathes whatever the layers are; the margin takes in its smoothed edge.
    update(m_header.badge.toAlignedRect().adjusted(-2, -2, 2, 2));
    if (l.hud) {
        // Only the turning ring moves: its square, carried by the picture's pose.
        const QPointF c = rect().center();
        const QRectF ring(c.x() - 52, c.y() - 52, 104, 104);
        update(videoTransform(size(), pose()).mapRect(ring).toAlignedRect().adjusted(-2, -2, 2, 2));
    }
}

// The size in device pixels, 800 by 450 for a 400 by 225 tile at ratio 2, so that pictures can
// arrive ready for blitTarget()'s plain copy. A hidden tile reports an invalid size.
QSize FeedCard::viewerPixels() const
{
    return isVisible() ? (QSizeF(size()) * devicePixelRatioF()).toSize() : QSize();
}

void FeedCard::reportSize()
{
    if (m_feed)
        m_feed->setViewerSize(this, viewerPixels());
}

// Gives up only its own claim: if another tile has already entered its id, that one stays.
void FeedCard::withdrawHover()
{
    // A tile that is gone must not keep the wheel's target.
    if (m_manager && m_feed && m_manager->hoveredFeedID == m_feed->id())
        m_manager->hoveredFeedID.reset();
}

// The width decides what the header folds away, and the feed has to learn the new size, so both
// are renewed here.
void FeedCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
    reportSize();
}

void FeedCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Set at the first showing only, so a tile hidden and shown again does not restart its pulses.
    if (m_shownAt < 0)
        m_shownAt = now();
    reportSize();
    // The status dot breathes for as long as the tile is on screen.
    AnimationClock::shared().hold(this);
}

// Undoes showEvent(): no more pictures are wanted at this size, and the clock is let go so that it
// need not run for a hidden tile.
void FeedCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    withdrawHover();
    if (m_feed)
        m_feed->setViewerSize(this, QSize());
    AnimationClock::shared().release(this);
}

void FeedCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_manager && m_feed)
        m_manager->hoveredFeedID = m_feed->id();
}

void FeedCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    withdrawHover();
}

// Settles what a press means, in order: menu, header button, closing the drawer, and last the
// start of a gesture. Whether that becomes a tap, a pan or a reorder is left to the move and
// release handlers.
void FeedCard::mousePressEvent(QMouseEvent *event)
{
    // A camera removed from the wall leaves its tile inert until the stage retires it.
    if (!m_feed || !m_manager)
        return;
    if (event->button() == Qt::RightButton) {
        // The point first, so the menu never opens where the last one did.
        const QPoint inWindow = mapTo(window(), event->position().toPoint());
        m_manager->setCtxMenuPoint(QPointF(inWindow));
        m_manager->setCtxMenuFeed(m_feed);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Tested before the drawer, so a button still works while the drawer is open instead of merely
    // closing it.
    for (const TileRows::Placed &c : m_header.controls)
        if (c.rect.contains(event->position())) {
            press(c.control.action);
            event->accept();
            return;
        }
    if (m_drawerOpen) {
        // A press beside the open drawer closes it and does nothing else.
        m_drawerOpen = false;
        relayout();
        event->accept();
        return;
    }
    m_pressed = true;
    m_panning = false;
    m_dragging = false;
    m_pressAt = event->position();
    event->accept();
}

void FeedCard::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_feed || !m_manager || !m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // Measured from the press, not from the last move. At (6, 7), about 9.2 away, it is still a
    // tap; at (6, 8), exactly 10, the gesture begins. After that the threshold no longer applies,
    // so a pan can come back to its start.
    const QPointF t = event->position() - m_pressAt;
    if (!m_panning && !m_dragging && std::hypot(t.x(), t.y()) < 10)
        return;
    if (m_feed->zoom() > 1 && !m_dragging) {
        // The pan is this drag's translation, kept inside this tile's bound.
        m_panning = true;
        const QPointF p = clampPan(t, size(), m_feed->zoom());
        m_feed->setPan(p.x(), p.y());
        return;
    }
    if (!m_panning && !m_dragging) {
        m_dragging = true;
        // The drag takes over the mouse from here. With m_pressed cleared, a late release is not
        // taken for a tap; m_dragging stays set until the next press clears it.
        m_pressed = false;
        startReorderDrag();
    }
}

void FeedCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    // Decided before the flags are cleared, and the flags are cleared before onTap runs, so the
    // callback finds the tile at rest.
    const bool tap = !m_panning && !m_dragging;
    m_pressed = m_panning = m_dragging = false;
    if (tap && onTap)
        onTap();
}

// Qt sends the second press of a quick pair here instead of to mousePressEvent(), so the header
// buttons must be tested again. As m_pressed is not set, the release that follows is no tap: a
// double tap runs onTap once, on the first release, then onDoubleTap.
void FeedCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (const TileRows::Placed &c : m_header.controls)
        if (c.rect.contains(event->position())) {
            // A quick second press of a pill is another press, not a double tap.
            press(c.control.action);
            return;
        }
    if (onDoubleTap)
        onDoubleTap();
}

void FeedCard::wheelEvent(QWheelEvent *event)
{
    // The wheel belongs to the stage (scroll) or the window (zoom of the hovered primary).
    event->ignore();
}

void FeedCard::startReorderDrag()
{
    const QString id = m_feed->id();
    // Set before the drag begins, because dragEnterEvent() of the tiles passed over asks the
    // manager which camera to move.
    m_manager->setDraggingFeedID(id);
    auto *mime = new QMimeData;
    mime->setText(id);
    // The drag runs its own event loop, in which the wall may change. After it only the local id
    // and this guarded pointer are used, not the tile's members.
    QPointer<DeviceManager> manager = m_manager;
    if (runDrag)
        runDrag(mime);
    else
        delete mime;
    // A drop on a tile has already cleared the id. This covers a drag that ended elsewhere, and
    // leaves alone an id set for another camera meanwhile.
    if (manager && manager->draggingFeedID() == id)
        manager->setDraggingFeedID(std::nullopt);
}

// Takes drags that carry text, as startReorderDrag() makes them. The camera to move comes from the
// manager, not from the text, so without a camera being dragged nothing is reordered.
void FeedCard::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_feed || !m_manager || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The wall reorders as the pointer passes over tiles, not only on release.
    if (const auto dragging = m_manager->draggingFeedID())
        m_manager->moveFeed(*dragging, m_feed->id());
}

void FeedCard::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// The order was already changed as the pointer entered tiles; the drop merely ends the drag, which
// also lifts the dimming.
void FeedCard::dropEvent(QDropEvent *event)
{
    if (m_manager)
        m_manager->setDraggingFeedID(std::nullopt);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// The header buttons are painted, not widgets, so their tooltips are looked up by position. Other
// events go to the base class.
bool FeedCard::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (const TileRows::Placed &c : m_header.controls)
            if (c.rect.contains(help->pos())) {
                QString text = c.control.help;
                if (c.control.chip)
                    text += QStringLiteral("\n") + TileRules::chipHelp(c.control.label);
                // Escaped so that a character such as < shows as itself. The rectangle makes Qt
                // hide the tip once the pointer leaves that button.
                QToolTip::showText(help->globalPos(), text.toHtmlEscaped(), this, c.rect.toAlignedRect());
                return true;
            }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

double FeedCard::motionLabelShown() const
{
    // Held within 0 and 1 because paintAlarms() uses it as an opacity.
    return std::clamp(m_alarmLabel.value(now()), 0.0, 1.0);
}

// Centred, 36 below the top. Font and text here must stay the same as in paintAlarms(), or the red
// box no longer fits its words.
QRectF FeedCard::motionLabelRect() const
{
    const QFontMetricsF fm(Theme::mono(9, QFont::Bold));
    const QSizeF s(fm.horizontalAdvance(QStringLiteral("◉ MOTION EVENT")) + 12, fm.height() + 6);
    return QRectF((width() - s.width()) / 2, 36, s.width(), s.height());
}

// Gives the rectangle for copying the picture pixel for pixel, or an empty one if it must be
// turned, scaled or smoothed. paintEvent() relies on it to fill only the bars, paintVideo() to
// choose how to draw. The feed must not be null.
QRectF FeedCard::blitTarget() const
{
    const QImage &image = m_feed->displayImage();
    if (image.isNull())
        return {};
    const VideoPose shown = pose();
    const bool plain = shown.rotation == 0 && shown.scaleX == 1 && shown.scaleY == 1 && shown.zoom == 1 &&
                       m_entrance.value(now()) == 1;
    const QRectF target = videoContentRect(image.size(), size(), m_feed->fillMode());
    // Pictures arrive scaled to this tile's device pixels: drawn 1:1 on
    // whole pixels, a plain blit. Smoothing only pays while the picture is
    // turned, zoomed or sized for another view.
    const qreal dpr = devicePixelRatioF();
    const QSizeF device = target.size() * dpr;
    // Less than one device pixel of difference counts as a match: a target of 400 by 225 at ratio
    // 1.5 is 600 by 337.5, and a picture of 600 by 337 is still copied.
    const bool near = std::abs(device.width() - image.width()) < 1 && std::abs(device.height() - image.height()) < 1;
    if (!plain || !near)
        return {};
    // Rounded in device pixels, then brought back: x = 10.3 at ratio 2 is 20.6, becomes 21 and
    // returns as 10.5. The size comes from the picture, not the target, so no pixel is stretched.
    const QPointF at(std::round(target.x() * dpr) / dpr, std::round(target.y() * dpr) / dpr);
    return QRectF(at, QSizeF(image.size()) / dpr);
}

// Draws the picture and the layers that belong to it under one transform, so heat map, ring and
// marks turn, zoom and pan with it.
void FeedCard::paintVideo(QPainter &p, const QRectF &blit)
{
    const QSizeF tile = size();
    const QImage &image = m_feed->displayImage();
    const bool fill = m_feed->fillMode();
    p.save();
    const VideoPose shown = pose();
    const QTransform turn = videoTransform(tile, shown);
    // Combined with the painter's transform instead of replacing it, which keeps the entrance
    // scale set by paintEvent().
    p.setTransform(turn, true);
    if (!image.isNull()) {
        const QRectF target = videoContentRect(image.size(), tile, fill);
        if (!blit.isEmpty()) {
            p.drawImage(blit, image);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            TileDecorations::paintPicture(p, target, image);
        }
    } else if (m_feed->isNetwork()) {
        TileDecorations::paintConnecting(p, QRectF(QPointF(0, 0), tile));
    }
    const TileRules::Layers l = layers();
    // Overlays are placed by the camera's own frame size, as the picture at hand may be scaled for
    // a tile. The picture's size stands in until the frame size is known.
    const QSizeF frame = m_feed->frameSize().isEmpty() && !image.isNull() ? QSizeF(image.size()) : m_feed->frameSize();
    const QRectF content = videoContentRect(frame, tile, fill);
    if (l.heat)
        m_heat.paint(p, QRectF(QPointF(0, 0), tile), content, m_feed->heatGrid());
    if (l.hud)
        m_hud.paint(p, size(), seconds());
    if (l.marks)
        m_marks.paint(p, content, marksRoom(turn, content), m_marksProgress.value(FeedCard::now()),
                      breathing(lockPulse, seconds()), marksPose());
    p.restore();
}

QRectF FeedCard::marksRoom(const QTransform &turn, const QRectF &content) const
{
    // Labels keep to the part of the picture seen below the header row.
    const QSizeF tile = size();
    const QRectF seen(0, TileRows::headerHeight(), tile.width(), std::max(0.0, tile.height() - TileRows::headerHeight()));
    // The tile area below the header is taken back through the inverse turn into the picture's
    // coordinates, where the labels are laid out, and cut to the picture.
    return turn.inverted().mapRect(seen).intersected(content);
}

// Uses the values set on the feed, not the tweens, so labels stand the way they will when a turn
// has finished.
ObjectMarkOverlay::Pose FeedCard::marksPose() const
{
    return {double(m_feed->rotation()), m_feed->flipH(), m_feed->flipV()};
}

// Where the marks' labels appear on the tile. Qt applies the left factor first: the label is set
// upright about its centre, then carried along by the picture. An empty label still adds an empty
// entry, which keeps the list in step with the labels.
QList<QRectF> FeedCard::markLabelRects() const
{
    const QTransform turn = videoTransform(size(), pose());
    const QImage &image = m_feed->displayImage();
    const QSizeF frame = m_feed->frameSize().isEmpty() && !image.isNull() ? QSizeF(image.size()) : m_feed->frameSize();
    const QRectF content = videoContentRect(frame, size(), m_feed->fillMode());
    const ObjectMarkOverlay::Pose upright = marksPose();
    QList<QRectF> out;
    for (const OverlayGeometry::LabelPlace &l :
         m_marks.labels(content, marksRoom(turn, content), m_marksProgress.value(FeedCard::now()), upright))
        out << (l.rect.isEmpty() ? QRectF()
                                 : (uprightLabelTransform(l.rect.center(), upright.rotation, upright.flipH,
                                                          upright.flipV) *
                                    turn)
                                       .mapRect(l.rect));
    return out;
}

bool FeedCard::showsDarkBanner() const
{
    // Before the first measurement no brightness is passed, so a feed that has just started is not
    // judged by a value nobody measured.
    const std::optional<double> luma = m_feed->measuredYet() ? std::optional(m_feed->luma()) : std::nullopt;
    return TileRules::darkBanner(m_feed->status(), luma, m_feed->nightOn());
}

void FeedCard::paintAlarms(QPainter &p)
{
    const QRectF r = rect();
    if (showsDarkBanner()) {
        const QFont title = Theme::tracked(Theme::mono(m_primary ? 15 : 10, QFont::Bold), 3);
        const QFont sub = Theme::mono(10);
        const QString t1 = QStringLiteral("NO LIGHT / LENS OBSCURED");
        const QString t2 = QStringLiteral("SENSOR LIVE — SCENE BELOW DETECTION THRESHOLD");
        const QFontMetricsF f1(title), f2(sub);
        double w = f1.horizontalAdvance(t1), h = f1.height();
        if (m_primary) {
            w = std::max(w, f2.horizontalAdvance(t2));
            h += 6 + f2.height();
        }
        // A margin of 10 on each side: text of 200 by 20 gets a box of 220 by 40. On the primary
        // tile the second line and its gap of 6 are already in h.
        const QRectF box(r.center().x() - w / 2 - 10, r.center().y() - h / 2 - 10, w + 20, h + 20);
        p.fillRect(box, QColor(0, 0, 0, int(0.55 * 255)));
        QColor edge = Theme::red;
        edge.setAlphaF(0.5f);
        p.setPen(QPen(edge, 1));
        // Half a pixel inward, so the 1 px line falls on whole pixels.
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setFont(title);
        p.setPen(Theme::red);
        p.drawText(QRectF(box.left(), box.top() + 10, box.width(), f1.height()), Qt::AlignCenter, t1);
        if (m_primary) {
            p.setFont(sub);
            p.setPen(Theme::dim);
            p.drawText(QRectF(box.left(), box.top() + 10 + f1.height() + 6, box.width(), f2.height()),
                       Qt::AlignCenter, t2);
        }
    }
    // The outline follows the reading at once while the label below fades, so the label can
    // outlast it for a moment.
    if (TileRules::motionAlarm(m_feed->motion())) {
        QColor edge = Theme::red;
        edge.setAlphaF(0.7f);
        p.setPen(QPen(edge, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(2, 2, -2, -2));
    }
    // The label comes and goes fading, from 0.9 of its size about its centre.
    if (const double shown = motionLabelShown(); shown > 0) {
        const QRectF label = motionLabelRect();
        p.save();
        p.setOpacity(shown);
        // At half strength the label is 0.95 of its size. Moving to its centre, scaling and moving
        // back keeps the centre in place.
        const double s = 0.9 + 0.1 * shown;
        p.translate(label.center());
        p.scale(s, s);
        p.translate(-label.center());
        p.fillRect(label, Theme::red);
        p.setFont(Theme::mono(9, QFont::Bold));
        p.setPen(Qt::black);
        p.drawText(label, Qt::AlignCenter, QStringLiteral("◉ MOTION EVENT"));
        p.restore();
    }
}

// Paints from back to front: background, picture with its layers, effects, brackets, alarms,
// chrome, cell frame, dimming. The widget is declared opaque, so each pixel must be covered here.
void FeedCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r = rect();
    // A picture with transparency needs black under it and never takes the shortcut. The null
    // checks come first because blitTarget() reads the feed.
    const QRectF blit = m_feed && m_manager && !m_feed->displayImage().hasAlphaChannel() ? blitTarget() : QRectF();
    if (blit.isEmpty()) {
        p.fillRect(r, Qt::black);
    } else {
        // Only the bars: the opaque picture covers the rest (its whole
        // logical pixels; a half one at 2x is filled, then painted over).
        const QRect inner(QPoint(int(std::ceil(blit.left())), int(std::ceil(blit.top()))),
                          QPoint(int(std::floor(blit.right())) - 1, int(std::floor(blit.bottom())) - 1));
        // A QRect includes its last row, hence the -1 above: a blit from y = 12.5 to 212.5 gives
        // inner rows 13 to 211, so the half-covered rows 12 and 212 are filled too.
        for (const QRect &bar : QRegion(rect()).subtracted(inner))
            p.fillRect(bar, Qt::black);
    }
    if (!m_feed || !m_manager)
        return;
    p.setClipRect(r, Qt::IntersectClip);
    const double entrance = m_entrance.value(now());
    // Not undone afterwards, so brackets, alarms and chrome grow along with the picture. The
    // background is already filled and unaffected.
    if (entrance != 1) {
        // A tile springing into the spotlight grows from 1.04 to its size.
        p.translate(r.center());
        p.scale(entrance, entrance);
        p.translate(-r.center());
    }
    paintVideo(p, blit);

    if (layers().fx) {
        p.setOpacity(0.5);
        p.drawPixmap(0, 0, TileDecorations::scanlines(size()));
        // Put back before the sweep; otherwise it and the layers after it would be drawn at half
        // strength.
        p.setOpacity(1);
        TileDecorations::paintSweep(p, r, OverlayGeometry::sweepOffset(height(), seconds()));
    }
    QColor bracket = Theme::accent;
    bracket.setAlphaF(0.85f);
    p.setRenderHint(QPainter::Antialiasing);
    TileDecorations::paintBrackets(p, r.adjusted(8, 8, -8, -8), bracket, m_primary ? 1.5 : 1);
    p.setRenderHint(QPainter::Antialiasing, false);
    paintAlarms(p);

    // After the alarms, so the outline does not run across header and footer.
    paintChrome(p);

    if (m_gridCell) {
        p.setRenderHint(QPainter::Antialiasing, false);
        const double w = m_primary ? 2 : 1;
        QPen pen(m_primary ? Theme::accent : Theme::line, w);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the frame moves in by half its width, 1 for the primary's
        // line of 2, and lies wholly inside the tile.
        p.drawRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
    // Comes last so that the black also covers chrome and frame.
    if (m_manager->draggingFeedID() == m_feed->id()) {
        // The dragged tile dims to 0.35: black over it at 0.65.
        p.fillRect(r, QColor(0, 0, 0, int(0.65 * 255)));
    }
}

#include "WallEnv.h"
#include "feeds/Frame.h"
#include "fakes/ScrollBarLook.h"
#include "ui/kit/AnimationClock.h"
#include "ui/wall/NoSignalView.h"
#include "ui/wall/ObjectMarkOverlay.h"
#include "ui/wall/HUDOverlay.h"
#include "ui/wall/OverlayGeometry.h"
#include "ui/wall/VideoGeometry.h"
#include "ui/kit/Theme.h"
#include "ui/wall/DeviceName.h"
#include "ui/wall/StageLayout.h"
#include "ui/wall/TileDecorations.h"
#include "ui/wall/TileRows.h"
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

namespace {

class CardTest : public WallEnv
{
};

// A picture in which a seam, a shifted row or a smoothed pixel shows.
QImage patterned(QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            out.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (y * 11) % 256, (x ^ y) % 256));
    return out;
}

TEST_F(CardTest, HoverClaimIsDroppedWhenTheTileLeavesOrGoes)
{
    const auto feeds = feedsNamed(2);
    auto a = std::make_unique<FeedCard>(feeds[0], manager.get(), true);
    FeedCard b(feeds[1], manager.get(), false);
    a->resize(320, 180);
    b.resize(320, 180);
    a->show();
    b.show();
    const auto enter = [](QWidget *w) {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &e);
    };
    const auto leave = [](QWidget *w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    };

    enter(a.get());
    EXPECT_EQ(manager->hoveredFeedID, feeds[0]->id());
    enter(&b); // events overlap: B is entered before A is left
    leave(a.get());
    EXPECT_EQ(manager->hoveredFeedID, feeds[1]->id());
    leave(&b);
    EXPECT_FALSE(manager->hoveredFeedID);

    enter(a.get());
    a->hide(); // vanishes under the pointer: no leave event comes
    EXPECT_FALSE(manager->hoveredFeedID);
    a->show();
    enter(a.get());
    a.reset();
    EXPECT_FALSE(manager->hoveredFeedID);
}

TEST_F(CardTest, RightClickSetsThePointBeforeTheMenuTarget)
{
    const auto feeds = feedsNamed(1);
    QWidget window;
    window.resize(800, 600);
    FeedCard card(feeds[0], manager.get(), true, nullptr, &window);
    card.setGeometry(100, 50, 400, 225);
    window.show();
    manager->setCtxMenuPoint(QPointF(1, 1));
    QPointF pointWhenOpened;
    QObject::connect(manager.get(), &DeviceManager::ctxMenuFeedChanged, &card,
                     [&] { pointWhenOpened = manager->ctxMenuPoint(); });
    send(&card, QEvent::MouseButtonPress, QPointF(30, 40), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(manager->ctxMenuFeed(), feeds[0]);
    EXPECT_EQ(pointWhenOpened, QPointF(130, 90)); // window coordinates
}

TEST_F(CardTest, PanIsClampedPerTileAndNotWrittenBackByAnIdleTile)
{
    const auto feeds = feedsNamed(1);
    CameraFeed *f = feeds[0];
    FeedCard grid(f, manager.get(), false);
    FeedCard full(f, manager.get(), true);
    grid.resize(400, 225);
    full.resize(1600, 900);
    grid.show();
    full.show();

    drag(&grid, {200, 112}, {500, 500}); // zoom 1: a drag pans nothing
    EXPECT_EQ(QPointF(f->panX(), f->panY()), QPointF(0, 0));

    f->zoomIn();
    f->zoomIn(); // 2x
    ASSERT_TRUE(waitUntil([&] { return grid.pose().zoom == 2 && full.pose().zoom == 2; }, 20000));
    drag(&grid, {200, 112}, {1000, 1000});
    EXPECT_EQ(QPointF(f->panX(), f->panY()), QPointF(200, 112.5)); // vertical bound from the height

    drag(&full, {800, 450}, {1000, 1000});
    EXPECT_EQ(QPointF(f->panX(), f->panY()), QPointF(800, 450));
    // The small tile shows the pan inside its own bound and leaves the feed alone.
    EXPECT_EQ(grid.pose().pan, QPointF(200, 112.5));
    EXPECT_EQ(full.pose().pan, QPointF(800, 450));
    grid.update();
    QApplication::processEvents();
    EXPECT_EQ(QPointF(f->panX(), f->panY()), QPointF(800, 450));

    // A second drag starts from the centre again, not from the last pan.
    drag(&full, {800, 450}, {-30, 20});
    EXPECT_EQ(QPointF(f->panX(), f->panY()), QPointF(-30, 20));

    // Zooming out on the tile in use re-clamps the pan to the smaller bound.
    f->zoomIn();
    f->zoomIn(); // 3x
    drag(&full, {800, 450}, {5000, 5000});
    EXPECT_EQ(QPointF(f->panX(), f->panY()), QPointF(1600, 900));
    full.press(TileRules::Control::Action::zoomOut); // 2.5x
    EXPECT_EQ(QPointF(f->panX(), f->panY()), QPointF(1200, 675));
}

// Time of the shared animation clock stands still until the test moves it.
struct ManualClock
{
    ManualClock() { AnimationClock::shared().setManual(true); }
    ~ManualClock() { AnimationClock::shared().setManual(false); }
    void advance(double s) { AnimationClock::shared().advance(s); }
};

TEST_F(CardTest, TurnZoomAndPanResetAnimateButADragFollowsDirectly)
{
    const auto feeds = feedsNamed(1);
    CameraFeed *f = feeds[0];
    FeedCard card(f, manager.get(), true);
    card.resize(640, 360);
    card.show();
    ManualClock time;

    // The turn rides a spring (0.4 / 0.8): under way after 0.1 s, with some
    // overshoot on the way, and home once it has settled.
    f->setRotation(90);
    EXPECT_EQ(card.pose().rotation, 0);
    time.advance(0.1);
    EXPECT_GT(card.pose().rotation, 10);
    EXPECT_LT(card.pose().rotation, 90);
    double peak = 0;
    for (int i = 0; i < 100; ++i) {
        time.advance(0.02);
        peak = std::max(peak, card.pose().rotation);
    }
    EXPECT_GT(peak, 90);
    EXPECT_EQ(card.pose().rotation, 90);

    // Mirroring eases out over 0.22 s through the flat middle.
    f->setFlipH(true);
    time.advance(0.05);
    EXPECT_GT(card.pose().scaleX, -1);
    EXPECT_LT(card.pose().scaleX, 1);
    time.advance(0.2);
    EXPECT_EQ(card.pose().scaleX, -1);

    f->zoomIn();
    time.advance(0.05);
    EXPECT_GT(card.pose().zoom, 1);
    EXPECT_LT(card.pose().zoom, 1.5);
    time.advance(3);
    EXPECT_EQ(card.pose().zoom, 1.5);
    QApplication::processEvents(); // the turn in which the zoom changed is over

    f->setPan(40, 30); // on its own (a drag): at once
    EXPECT_EQ(card.pose().pan, QPointF(40, 30));

    f->resetZoom(); // zoom and pan together: both ride the spring
    time.advance(0.05);
    EXPECT_GT(card.pose().pan.x(), 0);
    EXPECT_LT(card.pose().pan.x(), 40);
    time.advance(3);
    EXPECT_EQ(card.pose().pan, QPointF(0, 0));
    EXPECT_EQ(card.pose().zoom, 1);
}

TEST_F(CardTest, MotionLabelFadesAndGrowsInAndOut)
{
    const auto feeds = feedsNamed(1);
    CameraFeed *f = feeds[0];
    FeedCard card(f, manager.get(), true);
    card.resize(640, 360);
    card.show();
    ManualClock time;
    const QRect label = card.motionLabelRect().toAlignedRect();
    // How much of the label's red is painted, summed over its rectangle.
    auto redIn = [&] {
        const QImage shot = card.grab().toImage();
        qint64 sum = 0;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                sum += std::max(0, c.red() - c.green());
            }
        return sum;
    };
    auto motion = [&](double m) {
        CameraFeed::MotionSample s;
        s.motion = m;
        f->publishMotion(s);
    };
    EXPECT_EQ(card.motionLabelShown(), 0);
    EXPECT_EQ(redIn(), 0);

    motion(0.5);
    time.advance(0.12);
    const double midIn = card.motionLabelShown();
    const qint64 redMidIn = redIn();
    time.advance(1);
    EXPECT_EQ(card.motionLabelShown(), 1);
    const qint64 redFull = redIn();
    EXPECT_GT(midIn, 0.05);
    EXPECT_LT(midIn, 0.95);
    EXPECT_GT(redMidIn, 0);
    EXPECT_LT(redMidIn, redFull * 0.8) << "fainter and smaller while it comes in";
    // Settled, the label covers its rectangle's middle row edge to edge.
    const QImage shot = card.grab().toImage();
    EXPECT_EQ(shot.pixel(label.left() + 1, label.center().y()), Theme::red.rgb());
    EXPECT_EQ(shot.pixel(label.right() - 1, label.center().y()), Theme::red.rgb());

    motion(0.1); // below the threshold: it goes the same way
    time.advance(0.12);
    EXPECT_GT(card.motionLabelShown(), 0.05);
    EXPECT_LT(card.motionLabelShown(), 0.95);
    const QImage going = card.grab().toImage();
    EXPECT_NE(going.pixel(label.left() + 1, label.center().y()), Theme::red.rgb()) << "shrunk towards 0.9";
    EXPECT_GT(redIn(), 0);
    time.advance(1);
    EXPECT_EQ(card.motionLabelShown(), 0);
    EXPECT_EQ(redIn(), 0);
}

TEST_F(CardTest, PillsAndChipsActOnTheFeedAndTheController)
{
    const auto feeds = feedsNamed(1);
    CameraFeed *f = feeds[0];
    FeedCard card(f, manager.get(), true);
    card.resize(1000, 560);
    card.show();
    const auto rectOf = [&](TileRules::Control::Action a) {
        for (const auto &c : card.controlRects())
            if (c.control.action == a)
                return c.rect;
        return QRectF();
    };
    using A = TileRules::Control::Action;
    click(&card, rectOf(A::zoomIn).center());
    EXPECT_EQ(f->zoom(), 1.5);
    click(&card, rectOf(A::resetZoom).center());
    EXPECT_EQ(f->zoom(), 1.0);
    const bool heat = manager->showHeat();
    click(&card, rectOf(A::heat).center());
    EXPECT_EQ(manager->showHeat(), !heat);
    click(&card, rectOf(A::night).center());
    EXPECT_EQ(f->nightMode(), CameraFeed::NightMode::autoMode);
    click(&card, rectOf(A::fill).center());
    EXPECT_TRUE(f->fillMode());
    click(&card, rectOf(A::expand).center());
    EXPECT_EQ(manager->fullscreenID(), f->id());
    click(&card, rectOf(A::expand).center());
    EXPECT_FALSE(manager->fullscreenID());
}

// Every width a tile takes, to the whole window: one row, nothing
// overlapping, and from the narrowest cell of a 20-camera grid in the
// narrowest camera column up, every control on the row or behind its "more"
// capsule.
TEST_F(CardTest, HeaderIsOneRowAtEveryTileWidth)
{
    using A = TileRules::Control::Action;
    CameraFeed *f = liveWall(QStringList{"BACK GARDEN"})[0];
    f->setHasAudio(true);
    const int narrowest = int(StageLayout::grid(20, QSizeF(560 - 8, 900)).cells[0].width());
    ASSERT_LT(narrowest, 190);
    const double tagW = QFontMetricsF(Theme::mono(10, QFont::Bold)).horizontalAdvance(f->shortCode()) + 12;
    const double nameFloor = std::min(60.0, DeviceName::naturalWidth(f->name(), Theme::mono(10, QFont::Bold), 11));
    for (bool primary : {true, false}) {
        TileRules::ControlInputs in;
        in.isPrimary = primary;
        in.nightMode = CameraFeed::NightMode::autoMode;
        in.nightOn = true;
        const auto all = TileRules::controls(in);
        QSet<A> every;
        for (const auto &c : all)
            every << c.action;
        qsizetype lastCaptions = 0, lastOnRow = 0;
        bool lastWord = false;
        QSet<QString> stages;
        // From the cells of a spotlight strip of a dozen cameras up.
        for (int width = 70; width <= 1440; ++width) {
            SCOPED_TRACE(testing::Message() << width << (primary ? " primary" : ""));
            const auto h = TileRows::layoutHeader(*f, all, width);
            ASSERT_EQ(h.row, QRectF(0, 0, width, TileRows::headerHeight()));
            EXPECT_DOUBLE_EQ(h.tag.width(), tagW);
            QList<QRectF> boxes{h.tag};
            for (const QRectF &r : {h.badge, h.name, h.note})
                if (!r.isEmpty())
                    boxes << r;
            QSet<A> onRow;
            qsizetype captions = 0;
            for (const auto &c : h.controls) {
                boxes << c.rect;
                onRow << c.control.action;
                EXPECT_DOUBLE_EQ(c.rect.center().y(), h.tag.center().y());
                captions += c.captioned && !c.control.icon.isEmpty() && !c.control.label.isEmpty();
            }
            for (int i = 0; i < boxes.size(); ++i) {
                ASSERT_GE(boxes[i].left(), 0) << i;
                ASSERT_LE(boxes[i].right(), width) << i;
                for (int j = i + 1; j < boxes.size(); ++j)
                    ASSERT_FALSE(boxes[i].intersects(boxes[j])) << i << " " << j;
            }
            // The name gives way before any caption does; captions and
            // controls never come back as the tile narrows.
            if (captions > 0) {
                EXPECT_GE(h.name.width(), nameFloor);
            }
            EXPECT_GE(captions, lastCaptions);
            EXPECT_GE(onRow.size(), lastOnRow);
            lastCaptions = captions;
            lastOnRow = onRow.size();
            // One order at every width: the zoom steps fold before the status
            // word leaves its dot, and the word never comes back narrower.
            if (onRow.contains(A::zoomIn) || onRow.contains(A::zoomOut)) {
                EXPECT_TRUE(h.badgeWord);
            }
            if (lastWord) {
                EXPECT_TRUE(h.badgeWord);
            }
            lastWord = h.badgeWord && !h.badge.isEmpty();
            // The badge 8 px clear of the corner bracket, drawn 8 px in from the edge.
            if (!h.badge.isEmpty()) {
                EXPECT_LE(h.badge.right(), width - 16);
            }

            if (onRow.isEmpty()) {
                // Tag and status dot alone: below any grid cell, where a tap
                // makes the camera primary with its controls.
                ASSERT_LT(width, narrowest);
                EXPECT_EQ(h.folded, all);
                stages << "tag";
                continue;
            }
            if (!onRow.contains(A::more)) {
                EXPECT_EQ(onRow, every);
                // The status word may have left its dot for the last control.
                EXPECT_FALSE(h.badge.isEmpty());
                stages << (captions > 0 ? "captions" : "symbols");
                continue;
            }
            stages << "folded";
            // Folded: the drawer under the row holds the rest, inside the tile.
            const auto open = TileRows::layoutHeader(*f, all, width, true);
            QSet<A> reach;
            QList<QRectF> drawer;
            for (const auto &c : open.controls) {
                reach << c.control.action;
                if (!onRow.contains(c.control.action))
                    drawer << c.rect;
            }
            EXPECT_EQ(reach - QSet<A>{A::more}, every);
            // Inside the tile: a 16:9 grid cell, or narrower a strip cell
            // (never the primary's), at least 110 px tall.
            if (width >= narrowest) {
                EXPECT_LE(open.row.bottom(), width * 9.0 / 16.0);
            } else if (!primary) {
                EXPECT_LE(open.row.bottom(), 110);
            }
            for (int i = 0; i < drawer.size(); ++i) {
                EXPECT_TRUE(open.drawer.contains(drawer[i]));
                EXPECT_GE(drawer[i].top(), TileRows::headerHeight() - 10);
                for (int j = i + 1; j < drawer.size(); ++j)
                    ASSERT_FALSE(drawer[i].intersects(drawer[j])) << i << " " << j;
            }
        }
        // The sweep crosses every stage: captions, symbols alone, folded, the tag alone.
        EXPECT_EQ(stages, (QSet<QString>{"captions", "symbols", "folded", "tag"}));
    }
}

// The night pill's four states and what its caption says in each.
const struct
{
    CameraFeed::NightMode mode;
    bool active;
    const char *caption;
} nightStates[] = {
    {CameraFeed::NightMode::off, false, "NV OFF"},
    {CameraFeed::NightMode::autoMode, false, "NV AUTO"},
    {CameraFeed::NightMode::on, true, "NV ON"},
    {CameraFeed::NightMode::autoMode, true, "NV AUTO·ON"},
};

// When captions give way the night pill keeps its own: OFF and AUTO share
// the outlined moon, ON and AUTO·ON the filled one. Down to the narrowest
// grid cell, on the row or in the drawer, the four states read apart.
TEST_F(CardTest, NightPillKeepsItsCaptionWhenTheOthersGo)
{
    using A = TileRules::Control::Action;
    CameraFeed *f = liveWall(QStringList{"BACK GARDEN"})[0];
    const int narrowest = int(StageLayout::grid(20, QSizeF(560 - 8, 900)).cells[0].width());
    for (bool primary : {true, false}) {
        bool symbolsOnly = false;
        for (const int width : {narrowest, 240, 300, 360, 420, 480, 560}) {
            SCOPED_TRACE(testing::Message() << width << (primary ? " primary" : ""));
            QSet<QString> looks;
            for (const auto &s : nightStates) {
                TileRules::ControlInputs in;
                in.isPrimary = primary;
                in.nightMode = s.mode;
                in.nightOn = s.active;
                const auto h = TileRows::layoutHeader(*f, TileRules::controls(in), width, true);
                const TileRows::Placed *nv = nullptr;
                for (const auto &c : h.controls) {
                    if (c.control.action == A::night)
                        nv = &c;
                    else if (!c.control.icon.isEmpty() && !TileRows::showsCaption(c.control, c.captioned))
                        symbolsOnly = true;
                }
                ASSERT_TRUE(nv) << "on the row or in the open drawer";
                EXPECT_EQ(nv->control.label, s.caption);
                EXPECT_TRUE(TileRows::showsCaption(nv->control, nv->captioned));
                EXPECT_GE(nv->rect.width(), TileRows::capsuleSize(nv->control, true, 5).width());
                looks << nv->control.label + nv->control.icon;
            }
            EXPECT_EQ(looks.size(), 4);
        }
        EXPECT_TRUE(symbolsOnly) << "the other captions did give way";
    }
}

// Spotlight strip cells of five cameras at the narrowest window (~200 px)
// and of three to five at wider ones: the night pill stays on the row with
// its whole caption, the status badge stays, every header item keeps 8 px
// from the next, and the footer keeps the motion figure whole.
TEST_F(CardTest, StripCellsKeepNightStateMotionAndTheirSpacing)
{
    using A = TileRules::Control::Action;
    CameraFeed *f = liveWall(QStringList{"FRONT DOOR"})[0];
    CameraFeed::MotionSample sample;
    sample.motion = 0.42;
    f->publishMotion(sample);
    for (const int width : {196, 200, 212, 249, 320, 345, 370}) {
        for (const auto &s : nightStates) {
            SCOPED_TRACE(testing::Message() << width << " " << s.caption);
            TileRules::ControlInputs in;
            in.nightMode = s.mode;
            in.nightOn = s.active;
            const auto h = TileRows::layoutHeader(*f, TileRules::controls(in), width);
            QList<QRectF> items{h.tag};
            if (h.name.width() > 0)
                items << h.name;
            const TileRows::Placed *nv = nullptr;
            for (const auto &c : h.controls) {
                items << c.rect;
                if (c.control.action == A::night)
                    nv = &c;
            }
            ASSERT_TRUE(nv) << "on the row itself, not behind the more capsule";
            EXPECT_EQ(nv->control.label, s.caption);
            EXPECT_TRUE(TileRows::showsCaption(nv->control, nv->captioned));
            EXPECT_GE(nv->rect.width(), TileRows::capsuleSize(nv->control, nv->captioned, 5).width());
            ASSERT_FALSE(h.badge.isEmpty()) << "the status badge stays";
            items << h.badge;
            std::sort(items.begin(), items.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
            for (qsizetype i = 1; i < items.size(); ++i)
                EXPECT_GE(items[i].left() - items[i - 1].right(), 8 - 1e-9) << "items " << i - 1 << " and " << i;
            EXPECT_LE(items.last().right(), width);

            const QRectF footer(0, 0, width, TileRows::footerHeight());
            const auto readouts = TileRows::footerReadouts(footer, *f, false);
            const auto mot = std::find_if(readouts.begin(), readouts.end(),
                                          [](const TileRows::Placement &r) { return r.text == "MOT 42%"; });
            ASSERT_NE(mot, readouts.end());
            const double whole = QFontMetricsF(Theme::mono(10)).horizontalAdvance("MOT 42%");
            EXPECT_GE(mot->rect.width(), whole);
            EXPECT_LE(mot->rect.right(), width - 10 + 1);
            EXPECT_GE(mot->rect.left(), TileRows::clockRect(footer).right() + 12);
        }
    }
}

TEST_F(CardTest, FoldedControlsOpenInADrawerAndStillAct)
{
    CameraFeed *f = liveWall(1)[0];
    FeedCard card(f, manager.get(), true);
    int taps = 0;
    card.onTap = [&] { ++taps; };
    card.resize(180, 101);
    card.show();
    using A = TileRules::Control::Action;
    const auto rectOf = [&](A a) {
        for (const auto &c : card.controlRects())
            if (c.control.action == a)
                return c.rect;
        return QRectF();
    };
    ASSERT_FALSE(rectOf(A::more).isEmpty());
    ASSERT_TRUE(rectOf(A::heat).isEmpty());
    click(&card, rectOf(A::more).center());
    ASSERT_FALSE(rectOf(A::heat).isEmpty());
    const bool heat = manager->showHeat();
    click(&card, rectOf(A::heat).center());
    EXPECT_EQ(manager->showHeat(), !heat);
    click(&card, rectOf(A::zoomIn).center());
    EXPECT_EQ(f->zoom(), 1.5);
    // Still open after those presses; a press on the picture closes it and is not a tap.
    ASSERT_FALSE(rectOf(A::heat).isEmpty());
    click(&card, QPointF(90, 98));
    EXPECT_TRUE(rectOf(A::heat).isEmpty());
    EXPECT_EQ(taps, 0);
    click(&card, QPointF(90, 98));
    EXPECT_EQ(taps, 1);
    // Wide again: nothing is folded and the drawer is gone for good.
    click(&card, rectOf(A::more).center());
    card.resize(1200, 675);
    EXPECT_TRUE(rectOf(A::more).isEmpty());
    card.resize(180, 101);
    EXPECT_TRUE(rectOf(A::heat).isEmpty());
}

TEST_F(CardTest, TheTileTellsItsFeedHowLargeItPaints)
{
    const auto feeds = feedsNamed(1);
    CameraFeed *f = feeds[0];
    {
        FeedCard card(f, manager.get(), true);
        card.resize(480, 270);
        card.show();
        EXPECT_EQ(f->shownSize(), (QSizeF(480, 270) * card.devicePixelRatioF()).toSize());
        card.resize(320, 180);
        EXPECT_EQ(f->shownSize(), (QSizeF(320, 180) * card.devicePixelRatioF()).toSize());
        card.hide();
        EXPECT_TRUE(f->shownSize().isEmpty());
        card.show();
    }
    EXPECT_TRUE(f->shownSize().isEmpty());
}

// Counts the paints of one widget that cover it whole.
class WholePaints : public QObject
{
public:
    explicit WholePaints(QWidget *w) : widget(w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && static_cast<QPaintEvent *>(e)->rect() == widget->rect())
            ++count;
        return false;
    }

private:
    QWidget *widget;
};

// A new camera sends pictures for a second before its first measurement:
// no dark verdict then. A camera that is really dark gets the banner as soon
// as it is measured.
TEST_F(CardTest, NoDarkBannerBeforeTheFirstMeasurement)
{
    for (const int grey : {200, 2}) {
        SCOPED_TRACE(grey);
        make();
        CameraFeed *f = wall({"A"})[0];
        FeedCard card(f, manager.get(), true);
        card.resize(640, 360);
        card.show();
        f->setStatus(CameraFeed::Status::live);
        for (int quarter = 1; quarter <= 4; ++quarter) {
            clock.advance(0.25);
            auto frame = Frame::allocate(Frame::Format::BGRA, 160, 90);
            std::fill(frame->mutablePlane(0), frame->mutablePlane(0) + frame->stride(0) * 90, uint8_t(grey));
            f->ingest(frame);
            QCoreApplication::sendPostedEvents(f);
            if (quarter < 4) {
                EXPECT_FALSE(card.showsDarkBanner()) << quarter;
            }
        }
        ASSERT_TRUE(f->measuredYet());
        EXPECT_EQ(card.showsDarkBanner(), grey == 2);
    }
}

TEST_F(CardTest, NewPicturesRepaintOnTheClocksNextFrameNotOncePerPicture)
{
    const auto feeds = feedsNamed(2);
    FeedCard a(feeds[0], manager.get(), true), b(feeds[1], manager.get(), false);
    for (FeedCard *c : {&a, &b}) {
        c->resize(320, 180);
        c->show();
    }
    WholePaints pa(&a), pb(&b);
    QImage picture(320, 180, QImage::Format_RGB32);
    int sent = 0;
    QElapsedTimer spent;
    spent.start();
    // Both cameras deliver far faster than the clock's frames.
    while (sent < 400 || spent.elapsed() < 100) {
        picture.fill(QColor::fromHsv(sent % 360, 200, 200));
        feeds[0]->setDisplayImage(picture.copy());
        feeds[1]->setDisplayImage(picture.copy());
        ++sent;
        QCoreApplication::processEvents();
    }
    EXPECT_LT(pa.count, sent / 2) << "pictures wait for the clock's frame instead of repainting one by one";
    EXPECT_LT(pb.count, sent / 2);
    // The last picture is not left behind: both tiles repaint whole once more.
    const int shownA = pa.count, shownB = pb.count;
    EXPECT_TRUE(waitUntil([&] { return pa.count > shownA && pb.count > shownB; }, 20000));
}

// A person on a live tile keeps its marks pulsing and each scan glides them:
// both move on the pictures' own repaints, not on repaints in between.
TEST_F(CardTest, ALiveTileRepaintsOncePerPictureWhatEverMoves)
{
    const auto feeds = liveWall(1);
    FeedCard card(feeds[0], manager.get(), true, manager->intel());
    card.resize(640, 360);
    card.show();
    WholePaints paints(&card);
    QImage picture(640, 360, QImage::Format_RGB32);
    int sent = 0;
    QElapsedTimer spent;
    spent.start();
    // A 30 fps camera for 1.2 s, with a fresh scan's marks every 0.3 s.
    while (spent.elapsed() < 1200) {
        if (sent % 9 == 0)
            publishMarks({mark(SceneMark::Kind::human, "person", {0.2 + 0.01 * sent / 9, 0.2, 0.3, 0.6})},
                         feeds[0]->id());
        picture.fill(QColor::fromHsv(sent % 360, 200, 200));
        feeds[0]->setDisplayImage(picture.copy());
        ++sent;
        QTest::qWait(33);
    }
    ASSERT_TRUE(card.layers().marks);
    EXPECT_LT(paints.count, sent * 3 / 2) << sent << " pictures";
    EXPECT_GE(paints.count, sent * 2 / 3) << "every picture is still shown";
}

// Every paint event a widget and its children get, by widget.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget *root)
    {
        root->installEventFilter(this);
        for (QWidget *w : root->findChildren<QWidget *>())
            w->installEventFilter(this);
    }
    QHash<QObject *, QRegion> painted;
    // Waits out the paints of a widget just shown, which come over several
    // turns of the loop.
    void settle()
    {
        for (int quiet = 0, turns = 0; quiet < 3 && turns < 100; ++turns) {
            painted.clear();
            QTest::qWait(10);
            quiet = painted.isEmpty() ? quiet + 1 : 0;
        }
        painted.clear();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted[o] += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

// Readings arrive several times a second. A reading the footer would show
// the same repaints nothing; a new one repaints the footer alone, which then
// says it; the motion alarm repaints the tile for its outline. The clock,
// kept with the footer, still moves on with the second.
TEST_F(CardTest, ReadingsRepaintTheFooterOnlyWhenWhatItSaysChanges)
{
    AnimationClock::shared().setManual(true);
    const auto feeds = liveWall(1);
    CameraFeed *f = feeds[0];
    FeedCard card(f, manager.get(), true);
    card.resize(480, 270);
    card.show();
    PaintLog log(&card);
    log.settle();
    const double fh = TileRows::footerHeight();
    const QRect footer = QRectF(0, card.height() - fh, card.width(), fh).toAlignedRect();
    auto motion = [&](double m) {
        CameraFeed::MotionSample s;
        s.motion = m;
        log.painted.clear();
        f->publishMotion(s);
        QApplication::processEvents();
        return log.painted.value(&card);
    };
    auto footerShot = [&] { return card.grab(footer).toImage(); };
    // The clock's own once-a-second repaint may land at any moment.
    const QRect stamp = TileRows::clockRect(QRectF(footer)).toAlignedRect();

    motion(0.031);
    const QImage at3 = footerShot();
    EXPECT_TRUE(motion(0.034).subtracted(stamp.adjusted(-1, -1, 1, 1)).isEmpty()) << "still MOT 03%";
    const QRegion at7 = motion(0.07);
    EXPECT_FALSE(at7.isEmpty());
    EXPECT_TRUE(QRegion(footer).contains(at7.boundingRect())) << "only the footer";
    EXPECT_NE(footerShot(), at3);
    const QRegion alarm = motion(0.5);
    EXPECT_TRUE(alarm.contains(card.rect())) << "the outline runs round the whole tile";
    EXPECT_TRUE(motion(0.031).contains(card.rect())) << "and goes again";
    EXPECT_EQ(footerShot(), at3);

    const QImage noon = card.grab(stamp).toImage();
    clock.advance(1);
    EXPECT_NE(card.grab(stamp).toImage(), noon);
    AnimationClock::shared().setManual(false);
}

// A camera that is down, or whose picture is frozen, has no rate: the last
// one it measured is not what it sends. The footer shows a rate again once the camera is back and measured.
TEST_F(CardTest, ACameraThatIsNotLiveShowsNoRate)
{
    CameraFeed *f = liveWall(1)[0];
    FeedCard card(f, manager.get(), true);
    card.resize(640, 360);
    card.show();
    const double fh = TileRows::footerHeight();
    const QRectF row(0, 0, card.width(), fh);
    const auto rates = [&] {
        QStringList out;
        for (const TileRows::Placement &r : TileRows::footerReadouts(row, *f, true))
            if (r.text.contains("FPS"))
                out << r.text;
        return out;
    };
    const QRect footer = QRectF(0, card.height() - fh, card.width(), fh).toAlignedRect();
    const auto footerShot = [&] {
        QApplication::processEvents();
        return card.grab(footer).toImage();
    };
    ASSERT_EQ(rates(), QStringList{"24.0 FPS"});
    const QImage measured = footerShot();
    for (const CameraFeed::Status down : {CameraFeed::Status::fault, CameraFeed::Status::standby}) {
        SCOPED_TRACE(int(down));
        f->setStatus(down);
        EXPECT_TRUE(rates().isEmpty());
        EXPECT_FALSE(TileRows::footerText(*f).contains("FPS"));
        EXPECT_EQ(f->fps(), 0);
        EXPECT_NE(footerShot(), measured) << "the tile repaints without it";
        f->setStatus(CameraFeed::Status::live);
        EXPECT_EQ(rates(), QStringList{"00.0 FPS"}) << "live, not yet measured";
        CameraFeed::Window w;
        w.fps = 24.0;
        w.luma = f->luma();
        w.resolution = f->resolution();
        w.frameSize = f->frameSize();
        f->publishWindow(w);
        EXPECT_EQ(rates(), QStringList{"24.0 FPS"});
    }
    // Live, its picture frozen: no rate either, until pictures come again.
    f->setPictureFrozen(true);
    EXPECT_TRUE(rates().isEmpty());
    EXPECT_FALSE(TileRows::footerText(*f).contains("FPS"));
    EXPECT_NE(footerShot(), measured) << "the tile repaints without it";
    f->setPictureFrozen(false);
    EXPECT_EQ(rates(), QStringList{"24.0 FPS"});
}

TEST(TilePicture, BandedDrawIsPixelForPixelOneBlit)
{
    // Larger than the tile, as a scaled JPEG decode is; a pattern in which a
    // seam or a shifted band shows.
    const QImage picture = patterned({480, 270});
    struct Case
    {
        const char *name;
        double dpr;
        QTransform world;
        QRectF target;
    };
    const QList<Case> cases = {
        {"tile, letterboxed at half a pixel", 1, {}, QRectF(0, 0.5, 327, 184)},
        {"spotlight tile, many bands", 1, {}, QRectF(3, 0, 1200, 675)},
        {"2x display", 2, {}, QRectF(0, 0, 327, 184)},
        {"growing into the spotlight", 1, QTransform::fromTranslate(163, 92).scale(1.04, 1.04).translate(-163, -92),
         QRectF(0, 0, 327, 184)},
        {"zoomed and panned", 1, QTransform::fromTranslate(-80, -40).scale(2, 2), QRectF(0, 0, 327, 184)},
        {"turned a quarter", 1, QTransform::fromTranslate(163, 92).rotate(90).translate(-92, -163),
         QRectF(0, 0, 184, 327)},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto draw = [&](bool banded) {
            QImage out((QSizeF(1210, 690) * tc.dpr).toSize(), QImage::Format_RGB32);
            out.setDevicePixelRatio(tc.dpr);
            out.fill(Qt::black);
            QPainter p(&out);
            p.setClipRect(QRect(0, 0, 1205, 685));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setWorldTransform(tc.world);
            if (banded)
                TileDecorations::paintPicture(p, tc.target, picture);
            else
                p.drawImage(tc.target, picture);
            return out;
        };
        EXPECT_TRUE(draw(true) == draw(false));
    }
}

TEST_F(CardTest, APictureAtTheTilesPixelsIsDrawnUnscaled)
{
    // The feed scales the display copy to the tile's device pixels; the tile
    // must then lay it 1:1 on whole pixels, never smooth it a second time.
    CameraFeed *f = feedsNamed(1)[0];
    manager->setShowHUD(false);
    manager->setShowFX(false);
    manager->setShowHeat(false);
    struct Case
    {
        const char *name;
        QSize tile;
        QSize picture;
        bool fill;
    };
    const QList<Case> cases = {
        {"the tile's own shape", {480, 270}, {480, 270}, false},
        {"letterboxed at half a pixel", {480, 271}, {480, 270}, false},
        {"pillarboxed", {600, 270}, {480, 270}, false},
        {"filled, overflowing above and below", {480, 200}, {480, 270}, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        const QImage picture = patterned(tc.picture);
        f->setFillMode(tc.fill);
        f->setDisplayImage(picture);
        FeedCard card(f, manager.get(), true);
        card.resize(tc.tile);
        card.show();
        const QImage shot = card.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(card.devicePixelRatioF(), 1.0);
        const QRectF target = videoContentRect(QSizeF(picture.size()), QSizeF(tc.tile), tc.fill);
        const QPoint at(int(std::round(target.x())), int(std::round(target.y())));
        // Inside the brackets and clear of the header and footer rows.
        const QRect checked = QRect(at, picture.size()).intersected(QRect(12, 48, tc.tile.width() - 24, tc.tile.height() - 96));
        ASSERT_FALSE(checked.isEmpty());
        int differ = 0;
        for (int y = checked.top(); y <= checked.bottom(); ++y)
            for (int x = checked.left(); x <= checked.right(); ++x)
                if (shot.pixel(x, y) != picture.pixel(x - at.x(), y - at.y()) && differ++ < 3)
                    ADD_FAILURE() << "differs at " << x << "," << y;
        EXPECT_EQ(differ, 0);
        // Bars beside a pillarboxed picture are black, not left from before.
        for (int x = 12; x < at.x(); ++x)
            EXPECT_EQ(shot.pixel(x, tc.tile.height() / 2), qRgb(0, 0, 0)) << "bar at " << x;
    }
    f->setFillMode(false);
}

TEST(TilePicture, HudDrawnPieceByPieceEqualsTheWholeOverlay)
{
    // Only where the still parts have ink is drawn: a piece missed, or two
    // pieces laid over each other, shows against a drawing of it whole.
    const QList<QSize> tiles = {{1438, 809}, {480, 270}, {327, 184}, {150, 84}, {60, 34}};
    for (const QSize &tile : tiles) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(tile.width()).arg(tile.height()).toStdString());
        const QImage under = patterned(tile).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage pieces = under, whole = under;
        HUDOverlay hud;
        for (int round = 0; round < 2; ++round) { // built, then from the cache
            pieces = under;
            QPainter p(&pieces);
            hud.paint(p, tile, 3.5);
        }
        {
            QPainter p(&whole);
            p.drawPixmap(0, 0, HUDOverlay::stillFor(tile));
            HUDOverlay::paintRing(p, tile, 3.5);
        }
        EXPECT_TRUE(pieces == whole);
    }
}

TEST(TilePicture, BracketsCornerByCornerEqualOneStroke)
{
    struct Case
    {
        const char *name;
        QRectF rect;
        double width;
        double dpr;
    };
    const QList<Case> cases = {
        {"spotlight tile", QRectF(8, 8, 1422, 793), 1.5, 1},
        {"grid tile at 2x", QRectF(8, 8, 311, 168), 1, 2},
        {"a mark box off the pixel grid", QRectF(40.3, 22.7, 61.5, 90.2), 1.5, 1},
        {"arms just apart", QRectF(4, 4, 41.5, 41.5), 1.5, 1},
        {"arms crossing", QRectF(4, 4, 30, 20), 1.5, 1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto draw = [&](bool split) {
            QImage out((QSizeF(1440, 810) * tc.dpr).toSize(), QImage::Format_RGB32);
            out.setDevicePixelRatio(tc.dpr);
            out.fill(QColor(20, 40, 60));
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            QColor c = Theme::accent;
            c.setAlphaF(0.85f);
            if (split) {
                TileDecorations::paintBrackets(p, tc.rect, c, tc.width);
            } else {
                QPen pen(c, tc.width);
                pen.setJoinStyle(Qt::MiterJoin);
                pen.setMiterLimit(10);
                pen.setCapStyle(Qt::FlatCap);
                p.strokePath(OverlayGeometry::cornerBrackets(tc.rect), pen);
            }
            return out;
        };
        EXPECT_TRUE(draw(true) == draw(false));
    }
}

TEST_F(CardTest, MarksOnlyOnTheCameraThatWasScanned)
{
    const auto feeds = liveWall(2);
    FeedCard a(feeds[0], manager.get(), true, manager->intel());
    FeedCard fullB(feeds[1], manager.get(), true, manager->intel());
    a.resize(640, 360);
    fullB.resize(640, 360);
    const QVector<SceneMark> marks{mark(SceneMark::Kind::human, "person", {0.2, 0.2, 0.3, 0.6})};

    publishMarks(marks, feeds[0]->id());
    EXPECT_TRUE(a.layers().marks);
    EXPECT_FALSE(fullB.layers().marks);
    EXPECT_TRUE(fullB.layers().hud); // the rest of a primary tile stays

    publishMarks(marks, feeds[1]->id());
    EXPECT_FALSE(a.layers().marks);
    EXPECT_TRUE(fullB.layers().marks);

    publishMarks(marks, std::nullopt);
    EXPECT_FALSE(a.layers().marks);
    EXPECT_FALSE(fullB.layers().marks);
}


// Close subjects on a camera turned a quarter or three quarters, or mirrored:
// the labels, as painted (counter-turned about their centres inside the
// turned picture), cover no other label and stay next to their own box.
TEST_F(CardTest, LabelsOfCloseSubjectsOnATurnedCameraDoNotOverlapAsPainted)
{
    const QSizeF tile(640, 360);
    const QRectF content(0, 0, 640, 360);
    // Side by side as seen on a turned camera: stacked in the picture itself.
    ObjectMarkOverlay overlay;
    overlay.setMarks({mark(SceneMark::Kind::human, "SUBJECT 01", {0.30, 0.30, 0.40, 0.12}, 0.9),
                      mark(SceneMark::Kind::human, "SUBJECT 02", {0.32, 0.43, 0.40, 0.12}, 0.9),
                      mark(SceneMark::Kind::human, "SUBJECT 03", {0.31, 0.56, 0.40, 0.12}, 0.9),
                      mark(SceneMark::Kind::animal, "cat", {0.60, 0.20, 0.10, 0.10}, 0.8)},
                     1);
    for (const auto &[rotation, flip] : {std::pair{90.0, false}, {270.0, false}, {90.0, true}, {0.0, true}}) {
        SCOPED_TRACE(testing::Message() << rotation << (flip ? " mirrored" : ""));
        VideoPose pose;
        pose.rotation = rotation;
        pose.scaleX = flip ? -1 : 1;
        const QTransform turn = videoTransform(tile, pose);
        const QRectF room = turn.inverted().mapRect(content).intersected(content);
        const auto placed = overlay.labels(content, room, 1, {rotation, flip, false});
        ASSERT_EQ(placed.size(), 4);
        QList<QRectF> painted;
        for (qsizetype i = 0; i < placed.size(); ++i) {
            if (placed[i].rect.isEmpty())
                continue;
            const QRectF r = (uprightLabelTransform(placed[i].rect.center(), rotation, flip, false) * turn)
                                 .mapRect(placed[i].rect);
            EXPECT_GT(r.width(), r.height()) << "reads upright";
            const QRectF box = turn.mapRect(OverlayGeometry::markRect(overlay.marks()[i].rect, content));
            EXPECT_TRUE(r.adjusted(-3, -3, 3, 3).intersects(box)) << "label " << i << " away from its box";
            for (const QRectF &other : painted)
                EXPECT_FALSE(r.adjusted(0.5, 0.5, -0.5, -0.5).intersects(other)) << "label " << i << " covers another";
            painted << r;
        }
        EXPECT_GE(painted.size(), 3) << "the close subjects keep labels";
    }
}

class StageTest : public WallEnv
{
protected:
    std::unique_ptr<FeedStage> stage(QSize size = {1200, 675})
    {
        auto s = std::make_unique<FeedStage>(manager.get());
        s->resize(size);
        s->show();
        QApplication::processEvents();
        return s;
    }
};

TEST_F(StageTest, MoveFeedLandsOnTheTargetsIndex)
{
    struct Case
    {
        QString dragged, over;
        QStringList order;
    };
    const Case cases[] = {
        {"A", "C", {"B", "C", "A", "D"}}, {"D", "A", {"D", "A", "B", "C"}}, {"B", "C", {"A", "C", "B", "D"}},
        {"C", "B", {"A", "C", "B", "D"}}, {"A", "A", {"A", "B", "C", "D"}}, {"A", "Z", {"A", "B", "C", "D"}},
    };
    for (const Case &c : cases) {
        wall({"A", "B", "C", "D"});
        manager->moveFeed(idOf(c.dragged), idOf(c.over));
        EXPECT_EQ(order(), c.order) << c.dragged.toStdString() << " over " << c.over.toStdString();
    }
}

TEST_F(StageTest, TapSelectsDoubleTapOpensTheSpotlight)
{
    const auto feeds = liveWall(4);
    manager->setGridMode(true);
    auto s = stage();
    ASSERT_EQ(s->mode(), FeedStage::Mode::grid);
    FeedCard *c = s->cardFor(feeds[2]->id());
    ASSERT_TRUE(c);
    click(c, c->rect().center());
    EXPECT_EQ(manager->primaryID(), feeds[2]->id());
    EXPECT_TRUE(manager->gridMode());
    EXPECT_TRUE(s->cardFor(feeds[2]->id())->isPrimary());
    EXPECT_FALSE(s->cardFor(feeds[0]->id())->isPrimary());

    c = s->cardFor(feeds[3]->id());
    doubleClick(c, c->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(manager->primaryID(), feeds[3]->id());
    EXPECT_EQ(s->mode(), FeedStage::Mode::spotlight);
    EXPECT_EQ(s->cards().first()->feed(), feeds[3]);
    EXPECT_EQ(s->cards().size(), 4); // primary plus a strip of three

    // A strip tap swaps that camera into the spotlight.
    FeedCard *strip = s->cardFor(feeds[1]->id());
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->isPrimary());
    click(strip, strip->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(manager->primaryID(), feeds[1]->id());
    EXPECT_EQ(s->cards().first()->feed(), feeds[1]);
    EXPECT_TRUE(s->cards().first()->isPrimary());
}

TEST_F(StageTest, DragReordersLiveAndACancelledDragLeavesNothing)
{
    const auto feeds = liveWall(4);
    manager->setGridMode(true);
    auto s = stage();
    const auto enterAndMaybeDrop = [&](const QString &name, QMimeData *mime, bool drop) {
        FeedCard *target = s->cardFor(idOf(name));
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (drop) {
            QDropEvent dropped(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &dropped);
        }
    };

    FeedCard *a = s->cardFor(idOf("A"));
    bool dimmedDuringDrag = false;
    a->runDrag = [&](QMimeData *mime) {
        EXPECT_EQ(mime->text(), idOf("A"));
        dimmedDuringDrag = manager->draggingFeedID() == idOf("A");
        enterAndMaybeDrop("C", mime, false);
        EXPECT_EQ(order(), QStringList({"B", "C", "A", "D"}));
        enterAndMaybeDrop("D", mime, true); // reorders twice in one drag
        delete mime;
    };
    drag(a, a->rect().center(), {40, 0}); // zoom 1: the drag is a reorder
    EXPECT_TRUE(dimmedDuringDrag);
    EXPECT_EQ(order(), QStringList({"B", "C", "D", "A"}));
    EXPECT_FALSE(manager->draggingFeedID());

    FeedCard *b = s->cardFor(idOf("B"));
    b->runDrag = [&](QMimeData *mime) {
        enterAndMaybeDrop("C", mime, false); // released outside any tile
        delete mime;
    };
    b->startReorderDrag();
    EXPECT_EQ(order(), QStringList({"C", "B", "D", "A"}));
    EXPECT_FALSE(manager->draggingFeedID());
}

TEST_F(StageTest, ManyCamerasScrollInsteadOfBeingCutOff)
{
    const auto feeds = liveWall(20);
    manager->setGridMode(true);
    auto s = stage({1200, 600});
    QApplication::processEvents();
    QScrollBar *bar = s->gridScroll()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(expectSlimBars(s.get()), 1);
    const auto cards = s->cards();
    ASSERT_EQ(cards.size(), 20);
    for (FeedCard *c : cards)
        EXPECT_NEAR(double(c->width()) / c->height(), 16.0 / 9.0, 0.02);

    // The wheel over a tile that is not the primary scrolls the wall.
    FeedCard *c = s->cardFor(feeds[4]->id());
    manager->hoveredFeedID = feeds[4]->id();
    QWheelEvent wheel(QPointF(10, 10), c->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c, &wheel);
    EXPECT_FALSE(wheel.isAccepted()); // the tile passes it on to the wall
    // What the application does with an unaccepted wheel: the parents get it.
    const auto propagate = [&] {
        QWheelEvent again(QPointF(10, 10), c->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s->gridScroll()->viewport(), &again);
    };
    propagate();
    EXPECT_GT(bar->value(), 0);
    // Over the primary tile the wheel is the window's zoom, not a scroll.
    const int before = bar->value();
    manager->hoveredFeedID = feeds[0]->id();
    propagate();
    EXPECT_EQ(bar->value(), before);
}

TEST_F(StageTest, StripHandleDragAndHeight)
{
    liveWall(3);
    auto s = stage({800, 600});
    ASSERT_EQ(s->mode(), FeedStage::Mode::spotlight);
    QWidget *h = s->handle();
    ASSERT_TRUE(h->isVisible());
    EXPECT_EQ(s->height() - h->geometry().bottom() - 2, 144); // strip under the handle
    drag(h, {400, 6}, {0, -60});
    EXPECT_NEAR(s->stripFraction(), 0.34, 1e-9);
    EXPECT_NEAR(defaults->doubleValue(FeedStage::stripFractionKey).value_or(0), 0.34, 1e-9);
    drag(h, {400, 6}, {0, 5000});
    EXPECT_DOUBLE_EQ(s->stripFraction(), 0.14);
}

TEST_F(StageTest, OneCameraTakesTheWholeStageAndFlashesOnCapture)
{
    const auto feeds = liveWall(1);
    auto s = stage({800, 450});
    ASSERT_EQ(s->cards().size(), 1);
    EXPECT_EQ(s->cards().first()->geometry(), QRect(0, 0, 800, 450));
    EXPECT_FALSE(s->handle()->isVisible());
    manager->setFlash(true);
    EXPECT_TRUE(s->flashShown());
    manager->setFlash(false);
    EXPECT_TRUE(waitUntil([&] { return !s->flashShown(); }, 20000));
    manager->setGridMode(true); // the grid draws no flash
    manager->setFlash(true);
    EXPECT_FALSE(s->flashShown());
}

TEST_F(StageTest, ACameraLeavingTheWallTakesItsTileAlong)
{
    const auto feeds = liveWall(3);
    auto s = stage({900, 600});
    manager->hoveredFeedID = feeds[1]->id();
    manager->removeFeed(feeds[1]);
    ASSERT_TRUE(waitUntil([&] { return s->cards().size() == 2; }, 20000));
    waitUntil([] { return false; }, 100); // a few frames of the shared clock
    EXPECT_FALSE(s->cardFor(idOf("B")));
    EXPECT_FALSE(manager->hoveredFeedID); // the retired tile gave up its claim
}

TEST_F(CardTest, AnEmptyWallRepaintsOnlyItsBreathingTitle)
{
    ManualClock clock;
    NoSignalView view;
    view.resize(900, 600);
    view.show();
    QList<QRect> painted;
    struct Spy : QObject
    {
        QList<QRect> *out;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                *out << static_cast<QPaintEvent *>(e)->rect();
            return false;
        }
    } spy;
    spy.out = &painted;
    view.installEventFilter(&spy);
    QCoreApplication::processEvents();
    painted.clear();
    for (int i = 0; i < 10; ++i) {
        AnimationClock::shared().advance(0.05);
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(painted.isEmpty()) << "the title still breathes";
    const QRect title = view.titleRect().toAlignedRect();
    EXPECT_LT(title.height(), view.height() / 4);
    for (const QRect &r : painted)
        EXPECT_TRUE(title.contains(r)) << r.y() << "+" << r.height() << " outside the title band";

    // The title is drawn once and kept; a new reason draws the new words.
    const QImage before = view.grab(title).toImage();
    view.setReason(NoSignalView::Reason::noAuthority);
    EXPECT_NE(view.grab(view.titleRect().toAlignedRect()).toImage(), before);
    view.setReason(NoSignalView::Reason::noCamera);
    EXPECT_EQ(view.grab(title).toImage(), before);
}

// A new picture repaints its own tile and nothing else of the wall.
TEST_F(StageTest, ANewPictureRepaintsOnlyItsTile)
{
    AnimationClock::shared().setManual(true);
    const auto feeds = liveWall(4);
    for (const bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "grid" : "spotlight");
        manager->setGridMode(grid);
        auto s = stage();
        PaintLog log(s.get());
        log.settle();
        for (CameraFeed *f : feeds) {
            log.painted.clear();
            QImage picture = f->displayImage().copy();
            picture.fill(Qt::darkCyan);
            f->setDisplayImage(picture);
            QApplication::processEvents();
            FeedCard *tile = s->cardFor(f->id());
            ASSERT_TRUE(tile);
            EXPECT_TRUE(log.painted.value(tile).contains(tile->rect()));
            for (auto it = log.painted.begin(); it != log.painted.end(); ++it) {
                if (it.key() == tile)
                    continue;
                // Every tile's clock repaints itself once a second, whatever comes.
                QRegion other = it.value();
                if (auto *card = qobject_cast<FeedCard *>(it.key())) {
                    const double fh = TileRows::footerHeight();
                    const QRectF footer(0, card->height() - fh, card->width(), fh);
                    other -= TileRows::clockRect(footer).toAlignedRect().adjusted(-1, -1, 1, 1);
                }
                EXPECT_TRUE(other.isEmpty()) << it.key()->metaObject()->className();
            }
        }
    }
    AnimationClock::shared().setManual(false);
}

TEST_F(StageTest, EmptyWallSaysWhy)
{
    manager->setAuthorized(false);
    auto s = stage();
    EXPECT_EQ(s->mode(), FeedStage::Mode::noSignal);
    EXPECT_EQ(s->noSignal()->title(), "AWAITING CAMERA AUTHORITY");
    manager->setAuthorized(true);
    EXPECT_EQ(s->noSignal()->title(), "NO SIGNAL");

    const auto feeds = liveWall(2);
    manager->setGridMode(true);
    EXPECT_EQ(s->mode(), FeedStage::Mode::grid);
    feeds[0]->setHiddenFromGrid(true);
    EXPECT_EQ(s->cards().size(), 1); // hidden feeds take no cell
    feeds[1]->setHiddenFromGrid(true);
    EXPECT_EQ(s->mode(), FeedStage::Mode::noSignal);
    EXPECT_EQ(s->noSignal()->title(), "ALL CAMERAS HIDDEN FROM GRID");
}

} // namespace

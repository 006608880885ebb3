/*
 * Drives the timeline strip inside the fixture's window. A test puts frames and clips into the
 * manager, lets the window settle, and reads texts, rectangles or pixels back from the strip and
 * its row. Input arrives as Qt key, mouse and wheel events, so the routing in between is covered
 * too. Ages and fades depend on clocks that the tests move by hand. Thumbnails arrive some time
 * after their items, so tests that save or compare pictures first wait until none is pending.
 */
#include "ViewerFixture.h"
#include "ui/kit/Theme.h"
#include "ui/screens/TimelineRow.h"
#include "ui/screens/WheelScrollView.h"
#include "ui/wall/RelativeStamp.h"
#include <QBackingStore>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// The pen grows with the picture, 10 pixels at 640 wide and 5 at 320, so the marks keep their
// proportion when scaled down to a tile.
QImage picture(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QPainter p(&img);
    p.setPen(QPen(Qt::white, std::max(2, w / 60)));
    p.drawLine(0, h, w, 0);
    p.drawEllipse(QPoint(w / 3, h / 2), h / 4, h / 4);
    return img;
}

// Test dates are offsets from this fixed moment; the ageing tests use the fixture's clock instead.
QDateTime base()
{
    return QDateTime(QDate(2026, 3, 14), QTime(21, 40, 0));
}

// 160 items over four cameras and every kind, seven seconds apart.
void fill(DeviceManager &m, int count = 160)
{
    const QStringList triggers{"MOTION 41%", "AUDIO 68dB", "PERSON", "MANUAL", "ANIMAL", "MISSION: HUMAN"};
    const QStringList codes{"CAM-01", "CAM-02", "NET-01", "NET-02"};
    QList<Snapshot> frames;
    QList<Clip> clips;
    for (int i = 0; i < count; ++i) {
        // Item 0 is the newest, so index order is also the order in the row. 160 items reach back
        // 159 * 7 = 1113 seconds, about eighteen and a half minutes.
        const QDateTime date = base().addSecs(-7 * i);
        const QString code = codes[i % codes.size()];
        // 37 shares no factor with 360, so no hue repeats within 160 items.
        const QColor c = QColor::fromHsv((i * 37) % 360, 120, 110);
        // Every ninth item is a clip: 4, 13, 22 and so on, 18 of 160. Those with an even index (4,
        // 22, 40) have no picture and say AUTO; the odd ones have a picture and say REC.
        if (i % 9 == 4)
            clips << Clip(date, QString("/clips/c%1.mp4").arg(i), i % 18 == 4 ? QImage() : picture(320, 180, c), code,
                          12.9, i % 2 ? "REC" : "AUTO");
        else
            frames << Snapshot(date, QString("/ev/f%1.jpg").arg(i), picture(640, 360, c), "Porch", code,
                               triggers[i % triggers.size()], i % 23 == 0 ? std::optional<bool>(true) : std::nullopt);
    }
    // Both lists are set even when one is empty, so a second fill leaves nothing of the first:
    // fill(m, 2) makes no clips and clears the earlier ones.
    m.setSnapshots(frames);
    m.setClips(clips);
}

} // namespace

class TimelineStripTest : public ViewerFixture
{
};

TEST_F(TimelineStripTest, SKeySavesAFrameOnceAndNotWhileTyping)
{
    // Without cameras a save leaves just this message, so its count in the log stands for the
    // number of saves tried.
    const QString nothing = "NOTHING TO SAVE — NO CAMERAS";
    press(Qt::Key_S);
    EXPECT_EQ(logCount(nothing), 1) << "S saves once, through the one key router";
    // With Ctrl held the key is a different shortcut and must not save.
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_S));
    EXPECT_EQ(logCount(nothing), 1);

    // A child of the window, so its keys pass the same router as the S above; with the focus in a
    // text field they must end up as text.
    auto *field = new QLineEdit(root.get());
    field->show();
    field->setFocus();
    QTest::keyClicks(field, "ss");
    EXPECT_EQ(field->text(), "ss");
    EXPECT_EQ(logCount(nothing), 1);
    delete field;

    // The button has to reach the same save as the key, which adds the second message.
    QTest::mouseClick(strip()->findChild<QAbstractButton *>("saveFrame"), Qt::LeftButton);
    EXPECT_EQ(logCount(nothing), 2);
}

TEST_F(TimelineStripTest, FollowsTheControllerAndItsFilters)
{
    TimelineStrip *s = strip();
    ASSERT_TRUE(s);
    // Nothing settles in this test: the strip's texts and chips must already be right when the
    // manager's setter returns.
    manager->setArmed(false);
    EXPECT_TRUE(s->showsEmptyText());
    EXPECT_EQ(s->emptyText(), "AUTO-SAVE IS OFF — PRESS [S] TO SAVE A FRAME YOURSELF");
    EXPECT_EQ(s->captionText(), "[S] · AUTO ON —");
    EXPECT_EQ(s->countText(), "0");
    manager->setArmed(true);
    EXPECT_EQ(s->captionText(), "[S] · AUTO ON MOTION + SOUND + PEOPLE");

    manager->setSnapshots({Snapshot(base(), "/ev/a.jpg", QImage(), "Porch", "CAM-01", "MOTION")});
    EXPECT_FALSE(s->showsEmptyText());
    EXPECT_EQ(s->countText(), "1");
    // With a single camera there is nothing to choose between, so only the six kinds have chips.
    EXPECT_EQ(s->chipLabels(), QStringList({"ALL", "MOTION", "SOUND", "PEOPLE", "BY HAND", "CLIPS"}));

    manager->setClips({Clip(base().addSecs(5), "/c/a.mp4", QImage(), "NET-01", 4, "AUTO")});
    EXPECT_EQ(s->countText(), "2");
    // The second camera code, brought by a clip, adds ALL CAMS and one chip per camera.
    EXPECT_EQ(s->chipLabels(),
              QStringList({"ALL", "MOTION", "SOUND", "PEOPLE", "BY HAND", "CLIPS", "ALL CAMS", "CAM-01", "NET-01"}));

    s->setKind(TimelineItem::Kind::presence);
    EXPECT_EQ(s->emptyText(), "NOTHING SAVED UNDER PEOPLE");
    s->setKind(TimelineItem::Kind::all);
    s->chooseCamera(QString("NET-01"));
    // The count is of the items that pass the filter: the NET-01 clip, but not the CAM-01 frame.
    EXPECT_EQ(s->countText(), "1");
    s->chooseCamera(QString("NET-01"));
    EXPECT_EQ(s->camera(), std::nullopt) << "choosing the chosen camera clears it";

    // The camera filter must not outlive its camera: with NET-01's clip gone
    // its chip is gone, and new frames from CAM-01 must show.
    s->chooseCamera(QString("NET-01"));
    // Removing the clip must clear the filter by itself, with no call to the strip.
    manager->setClips({});
    EXPECT_EQ(s->camera(), std::nullopt);
    manager->setSnapshots({Snapshot(base(), "/ev/a.jpg", QImage(), "Porch", "CAM-01", "MOTION"),
                           Snapshot(base().addSecs(9), "/ev/b.jpg", QImage(), "Porch", "CAM-01", "MANUAL")});
    EXPECT_EQ(s->countText(), "2");
    EXPECT_FALSE(s->showsEmptyText());
}

// The filter chips sit 4 points apart whatever the window's width; the bar
// scrolls only when they do not fit.
TEST_F(TimelineStripTest, FilterChipsKeepTheirSpacingAtEveryWidth)
{
    // One frame per camera, each with its own two-digit code, so the number of frames decides the
    // number of camera chips.
    const auto frames = [](int cameras) {
        QList<Snapshot> out;
        for (int i = 0; i < cameras; ++i)
            out << Snapshot(base().addSecs(-i), QString("/ev/%1.jpg").arg(i), QImage(), "Porch",
                            QString("CAM-%1").arg(i + 1, 2, 10, QChar('0')), "MOTION");
        return out;
    };
    // One camera gives the 6 kinds alone. Two give 6 kinds, the divider, ALL CAMS and 2 cameras,
    // 10 in all; forty give 6 + 1 + 1 + 40 = 48.
    const struct
    {
        int cameras, width;
        qsizetype rects; // chips, and the divider before the camera chips
        bool scrolls;
    } cases[] = {
        {1, 1440, 6, false},  {1, 1920, 6, false},  {2, 1440, 10, false},
        {2, 1920, 10, false}, {40, 1440, 48, true}, {40, 1920, 48, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameras << " cameras at " << c.width);
        manager->setSnapshots(frames(c.cameras));
        root->resize(c.width, 900);
        settle();
        const QList<QRect> rects = strip()->chipRects();
        ASSERT_EQ(rects.size(), c.rects);
        // The far edge is left plus width because QRect::right() is one less, which would make a
        // gap of 4 read as 5.
        for (qsizetype i = 1; i < rects.size(); ++i)
            EXPECT_EQ(rects[i].left() - (rects[i - 1].left() + rects[i - 1].width()), 4) << i;
        EXPECT_EQ(strip()->chipsScroll(), c.scrolls);
        if (c.cameras == 2)
            saveScreen(strip(), QString("timeline-header-%1").arg(c.width));
    }
}

TEST_F(TimelineStripTest, ClickOnATileOpensItsViewer)
{
    fill(*manager, 12);
    settle();
    TimelineRow *row = strip()->row();
    // Copied before the click, so the comparison does not depend on what opening the viewer does
    // to the row.
    const TimelineItem first = row->items().first();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->tileRect(0).center());
    ASSERT_TRUE(manager->viewerSnapshot() || manager->viewerClip());
    // Only the viewer that matches the item's type is read, since the other one may be empty.
    EXPECT_EQ(first.isClip() ? manager->viewerClip()->id : manager->viewerSnapshot()->id, first.id());
}

TEST_F(TimelineStripTest, WheelScrollsTheRowSideways)
{
    fill(*manager, 40);
    settle();
    WheelScrollView *view = strip()->scroller();
    QScrollBar *bar = view->horizontalScrollBar();
    // The steps below go as far as 66, so the row needs that much room or the clamping would spoil
    // the sums.
    ASSERT_GT(bar->maximum(), 100);
    // Qt reports 120 units of angle for one notch of an ordinary wheel. A pixel delta is filled in
    // only for a precise device, such as a touchpad.
    auto wheel = [&](int notches, bool precise) {
        const QPoint at(50, 30);
        QWheelEvent e(at, view->viewport()->mapToGlobal(at), precise ? QPoint(0, notches * 10) : QPoint(),
                      precise ? QPoint(0, notches * 10) : QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    };
    // sendEvent returns after delivery, so the bar can be read at once. At 22 points a notch the
    // values run 22, 22 + 44 = 66, 66 - 22 = 44, and then 44 - 110 is held at 0.
    wheel(-1, false);
    EXPECT_EQ(bar->value(), 22);
    wheel(-2, false);
    EXPECT_EQ(bar->value(), 66);
    wheel(1, false);
    EXPECT_EQ(bar->value(), 44);
    wheel(5, false);
    EXPECT_EQ(bar->value(), 0);
    wheel(-10000, false);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Content narrower than the view is widened to it and does not move.
    fill(*manager, 2);
    settle();
    EXPECT_EQ(strip()->row()->width(), view->viewport()->width());
    wheel(-1, false);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(TimelineStripTest, ScreensWith160ItemsAndFiltered)
{
    fill(*manager);
    root->resize(1440, 900);
    settle();
    TimelineRow *row = strip()->row();
    ASSERT_TRUE(waitUntil([&] { return row->pendingThumbs() == 0; }, 10000));
    EXPECT_EQ(strip()->countText(), "160");
    // Arriving thumbnails change the tiles again, so the window settles once more before the
    // picture is saved.
    settle();
    saveScreen(strip(), "timeline-160");
    // In fill's pattern CAM-02 has the odd indexes 1, 5, 9, while PERSON falls on even ones, so
    // only "MISSION: HUMAN" frames match: 5, 17, 29 up to 149, 13 of the 160.
    strip()->setKind(TimelineItem::Kind::presence);
    strip()->chooseCamera(QString("CAM-02"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return row->pendingThumbs() == 0; }, 10000));
    settle();
    saveScreen(strip(), "timeline-filtered");
    EXPECT_NE(strip()->countText(), "160");
}

TEST_F(TimelineStripTest, TilesEnterAndLeaveWithTheirTransitions)
{
    // Six items are five frames and one clip (index 4), so dropping the newest frame leaves the
    // five expected below.
    fill(*manager, 6);
    settle();
    TimelineRow *row = strip()->row();
    QList<Snapshot> fewer = manager->snapshots();
    fewer.removeFirst();
    manager->setSnapshots(fewer);
    // A leaving tile is counted apart: items() has already lost it while it is still being drawn.
    EXPECT_EQ(row->leavingTiles(), 1) << "the frame that left fades out where it was";
    EXPECT_EQ(row->items().size(), 5);
    settle();
    EXPECT_EQ(row->leavingTiles(), 0);

    // A new frame enters; a screen caught mid-way shows it partly faded.
    fewer.prepend(Snapshot(base().addSecs(30), "/ev/new.jpg", QImage(), "Porch", "CAM-01", "MANUAL"));
    manager->setSnapshots(fewer);
    // A small step into the entry fade. Settling at this point would finish it and make both
    // pictures the same.
    AnimationClock::shared().advance(0.05);
    const QImage mid = row->grab(row->tileRect(0)).toImage();
    settle();
    const QImage done = row->grab(row->tileRect(0)).toImage();
    EXPECT_NE(mid, done);
}

// A tile's age is worked out when it is painted; the strip must repaint it on
// the beat every age on screen shares, or "just now" stays on screen for good.
TEST_F(TimelineStripTest, TileAgesMoveOnWithTheSharedBeat)
{
    manager->setSnapshots({Snapshot(clock.now(), "/ev/now.jpg", picture(640, 360, Qt::darkCyan), "Porch", "CAM-01",
                                    "MANUAL")});
    settle();
    TimelineRow *row = strip()->row();
    ASSERT_EQ(row->items().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return row->pendingThumbs() == 0; }));
    settle();
    // What the window shows: the top-level backing store, not a fresh grab.
    QPaintDevice *device = root->backingStore()->paintDevice();
    // The cast to QImage further down is valid only for this kind of device.
    ASSERT_EQ(device->devType(), QInternal::Image);
    const QRect tile = row->tileRect(0);
    // Only the band under the picture, so a change in the thumbnail cannot pass for a change of
    // age. It is mapped to the window because the backing store covers the whole window.
    const QRect age(row->mapTo(root.get(), QPoint(tile.left(), tile.top() + TimelineRow::thumbSize.height())),
                    QSize(tile.width(), tile.height() - TimelineRow::thumbSize.height()));
    // Handles paints that are already due but asks for none, so a strip that forgets to repaint
    // shows its old text here.
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        return static_cast<QImage *>(device)->copy(age);
    };
    const QImage justNow = onScreen();

    // The clock moves before the beat, so that the repaint works out the age from the new time.
    clock.advance(5 * 60);
    RelativeStamp::tickAll();
    const QImage later = onScreen();
    EXPECT_NE(later, justNow) << "the tile still says just now";
    saveScreen(strip(), "timeline-aged");
}

// "just now" grows to "1 minute ago" on the beat: the line under the picture
// shows it whole, centred under the tile, without a resize. (Laid out in
// whole pixels it once lost its last letters to an ellipsis.)
TEST_F(TimelineStripTest, AGrowingAgeIsLaidOutAgainNotCut)
{
    manager->setSnapshots({Snapshot(clock.now(), "/ev/now.jpg", picture(640, 360, Qt::darkCyan), "Porch", "NET-04",
                                    "MANUAL")});
    settle();
    TimelineRow *row = strip()->row();
    ASSERT_TRUE(waitUntil([&] { return row->pendingThumbs() == 0; }));
    settle();
    // Has to be the font the tile draws with, as the expected end is computed from its widths; the
    // fractional metrics avoid adding up rounding errors.
    const QFontMetricsF fm(Theme::mono(7));
    // The right end of the line's ink, in row coordinates.
    const auto inkEnd = [&] {
        QCoreApplication::processEvents();
        const QRect tile = row->tileRect(0);
        // Reaches 20 pixels past the tile on both sides, so text that is too wide or off centre is
        // still caught.
        const QRect band(tile.left() - 20, tile.top() + TimelineRow::thumbSize.height() + 3, tile.width() + 40,
                         int(fm.height()));
        const QImage shot = row->grab(band).toImage();
        // The top right corner lies outside the only tile, so it gives the plain background.
        const QRgb ground = shot.pixel(shot.width() - 1, 0);
        int end = -1;
        // Columns run left to right, so the last hit is the rightmost ink. A pixel counts when
        // some channel differs from the background by more than 8. With no ink at all, end stays
        // -1 and the result is the band's left edge, far from the expected value.
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (const QRgb c = shot.pixel(x, y); std::max({std::abs(qRed(c) - qRed(ground)),
                                                               std::abs(qGreen(c) - qGreen(ground)),
                                                               std::abs(qBlue(c) - qBlue(ground))}) > 8)
                    end = x;
        return band.left() + end + 1;
    };
    const auto expectedEnd = [&](const QString &age) {
        const QRect tile = row->tileRect(0);
        // A line of length L centred in width W starts at (W - L) / 2 and so ends at (W + L) / 2:
        // with W 100 and L 60 it runs from 20 to 80. L is the code, a gap of 4 and the age.
        return tile.left() + (tile.width() + fm.horizontalAdvance("NET-04") + 4 + fm.horizontalAdvance(age)) / 2;
    };
    EXPECT_NEAR(inkEnd(), expectedEnd("just now"), 1.5);
    int elapsed = 0;
    // The seconds count from the frame's own time, so the clock moves only by the difference: 61,
    // then 720 - 61 = 659. The text gets longer both times.
    for (const auto &[seconds, age] : {std::pair{61, "1 minute ago"}, {12 * 60, "12 minutes ago"}}) {
        SCOPED_TRACE(age);
        clock.advance(seconds - elapsed);
        elapsed = seconds;
        RelativeStamp::tickAll();
        EXPECT_NEAR(inkEnd(), expectedEnd(age), 1.5) << "the age is cut";
        // right() is the last column inside the tile, while inkEnd gives the column after the ink,
        // hence the + 1.
        EXPECT_LE(inkEnd(), row->tileRect(0).right() + 1) << "inside its own tile";
    }
    saveScreen(strip(), "timeline-caption-grown");
}

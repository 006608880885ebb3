/*
 * Drives the real header bar with mouse clicks and checks the layout, the effect on the
 * controller, the dropdown lists and the animation. The fixture keeps one host window at a time:
 * bar() builds it with a HeaderBar inside, click() aims at an item's rectangle, and composite()
 * draws the bar with an open list for a saved picture. Clicks travel from the widget to the
 * manager, and the tests read the result there. Tests that step the shared AnimationClock make it
 * manual before calling bar() and release it at the end.
 */
#include "core/ControllerEnv.h"
#include "fakes/FakeFileReveal.h"
#include "feeds/CameraFeed.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Theme.h"
#include "ui/wall/HeaderBar.h"
#include "ui/wall/LibraryDropdown.h"
#include "ui/wall/LibraryList.h"
#include "ui/wall/SourceDropdown.h"
#include "ui/wall/SourceList.h"
#include "wall2/WallScreens.h"
#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

class HeaderViews : public ControllerEnv {
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        make();
    }
    void TearDown() override
    {
        // The bar holds a raw pointer to the manager, so the window goes before the base class
        // tears down its state.
        host.reset();
        ControllerEnv::TearDown();
    }
    // Replacing host deletes the earlier window together with its bar, so a reference from a
    // previous call must not be used after the next one.
    HeaderBar &bar(int width = 1100)
    {
        host = std::make_unique<QWidget>();
        host->resize(width, 400);
        header = new HeaderBar(manager.get(), host.get());
        header->setGeometry(0, 0, width, 46);
        host->show();
        return *header;
    }
    void click(HeaderBar::Item item)
    {
        // Aims at the centre of the item's current rectangle, so the click still hits when the
        // layout moves with the width.
        QTest::mouseClick(header, Qt::LeftButton, {}, header->itemRect(item).center().toPoint());
    }
    // The bar with any open list drawn where it sits on screen.
    QImage composite(QWidget *popover = nullptr)
    {
        QImage img(host->size(), QImage::Format_ARGB32);
        img.fill(QColor(4, 7, 6));
        QPainter p(&img);
        p.drawPixmap(0, 0, header->grab());
        if (popover)
            p.drawPixmap(host->mapFromGlobal(popover->pos()), popover->grab());
        return img;
    }
    std::unique_ptr<QWidget> host;
    HeaderBar *header = nullptr;
};

TEST_F(HeaderViews, ItemsKeepTheirPlaceAndRunTheirAction)
{
    wall({"Front Door", "Yard", "Garage"});
    HeaderBar &h = bar();
    // Every item is placed inside the bar, none overlapping the next.
    QRectF previous;
    for (auto item : {HeaderBar::Item::emblem, HeaderBar::Item::source,
                      HeaderBar::Item::autoSave, HeaderBar::Item::layout, HeaderBar::Item::record,
                      HeaderBar::Item::aiCloud, HeaderBar::Item::runAlwaysOn, HeaderBar::Item::library,
                      HeaderBar::Item::addCamera, HeaderBar::Item::siren, HeaderBar::Item::settings}) {
        const QRectF r = h.itemRect(item);
        EXPECT_TRUE(QRectF(h.rect()).contains(r)) << int(item);
        // The first item has no left neighbour. After that, the 0.01 slack absorbs rounding where
        // two items touch.
        if (!previous.isNull()) {
            EXPECT_GE(r.left(), previous.right() - 0.01) << int(item);
        }
        previous = r;
    }
    // Taken before any click. Pictures are stored as images because the bar itself is replaced
    // further down.
    QList<QImage> states{h.grab().toImage()};

    struct Step { HeaderBar::Item item; std::function<bool()> done; const char *what; };
    // Each step pairs an item with the controller state its click must produce. The steps run in
    // order on one manager, so their effects add up.
    const QList<Step> steps = {
        {HeaderBar::Item::autoSave, [&] { return !manager->armed(); }, "auto-save off"},
        {HeaderBar::Item::layout, [&] { return manager->gridMode(); }, "grid"},
        {HeaderBar::Item::siren, [&] { return manager->sirenOn(); }, "siren on"},
        {HeaderBar::Item::narration, [&] { return manager->narration() == DeviceManager::Narration::hindi; }, "hindi"},
        {HeaderBar::Item::runAlwaysOn, [&] { return manager->runMode() == DeviceManager::RunMode::alwaysOn; }, "always on"},
        {HeaderBar::Item::aiCloud, [&] { return manager->aiMode() == DeviceManager::AIMode::cloud; }, "cloud"},
        {HeaderBar::Item::addCamera, [&] { return manager->showAddFeed(); }, "add camera"},
        {HeaderBar::Item::mission, [&] { return manager->showMission(); }, "mission"},
        {HeaderBar::Item::settings, [&] { return manager->showSettings(); }, "settings"},
    };
    for (const Step &s : steps) {
        click(s.item);
        EXPECT_TRUE(s.done()) << s.what;
    }
    // The newest log line still comes from the run mode step, although four more items were
    // clicked after it.
    EXPECT_EQ(manager->log().first().text.left(9), "RUN MODE:") ;
    // The bar is already in always-on mode, so a second click must add no line.
    const qsizetype logged = manager->log().size();
    click(HeaderBar::Item::runAlwaysOn);
    EXPECT_EQ(manager->log().size(), logged) << "the selected segment changes nothing";
    manager->setRecording(true);
    manager->setShowMission(true);
    QTest::qWait(300);
    states << h.grab().toImage();

    // A narrow bar keeps ADD CAMERA and the chips whole.
    HeaderBar &narrow = bar(1000);
    const QFontMetricsF fm(Theme::tracked(Theme::mono(10, QFont::Bold), 1));
    // The button needs the width of its tracked text plus 26 px around it, at 1000 px and again at
    // 960 px.
    EXPECT_GE(narrow.itemRect(HeaderBar::Item::addCamera).width(), fm.horizontalAdvance("ADD CAMERA") + 26);
    EXPECT_LE(narrow.itemRect(HeaderBar::Item::runAlwaysOn).right(), narrow.itemRect(HeaderBar::Item::library).left());
    states << narrow.grab().toImage();
    HeaderBar &smallest = bar(960);
    EXPECT_LE(smallest.itemRect(HeaderBar::Item::runAlwaysOn).right(), smallest.itemRect(HeaderBar::Item::library).left());
    EXPECT_GE(smallest.itemRect(HeaderBar::Item::addCamera).width(), fm.horizontalAdvance("ADD CAMERA") + 26);
    states << smallest.grab().toImage();
    // Every state one under the other, widest first, on the console's backdrop.
    QImage sheet(1100, int(states.size()) * 58 + 12, QImage::Format_ARGB32);
    sheet.fill(QColor(4, 7, 6));
    QPainter p(&sheet);
    for (int i = 0; i < states.size(); ++i)
        p.drawImage(0, 12 + i * 58, states[i]);
    p.end();
    saveScreen(sheet, "header-bar-states");
}

// The camera column can be as narrow as 560 px; the switches keep their
// words at every width down to it, whatever else gives way.
TEST_F(HeaderViews, SwitchesKeepTheirWordsAtEveryWidth)
{
    wall({"Front Door", "Yard", "Garage"});
    using I = HeaderBar::Item;
    // Left to right order of the items. The loop below compares each one with its predecessor, so
    // an item moved on the bar must be moved here too.
    const QList<I> order = {I::emblem, I::rule, I::count, I::source, I::autoSave, I::layout, I::record, I::aiCloud,
                            I::aiLocal, I::runStandard, I::runAlwaysOn, I::library, I::addCamera, I::siren,
                            I::narration, I::mission, I::settings};
    const QFont segment = Theme::mono(9, QFont::Bold);
    const auto word = [&](I item) {
        const QList<HeaderSegment> ai = HeaderBarModel::aiSegments(manager->aiMode());
        const QList<HeaderSegment> run = HeaderBarModel::runSegments(manager->runMode());
        const HeaderSegment &s = item == I::aiCloud ? ai[0] : item == I::aiLocal ? ai[1]
                                 : item == I::runStandard ? run[0] : run[1];
        // The least width of a segment: 28 px of fixed parts plus its text in the segment font.
        return 7 + 10 + 4 + QFontMetricsF(segment).horizontalAdvance(s.text) + 7;
    };
    // The layout chip reads GRID in one mode and SPOTLIGHT in the other, so both lengths go
    // through the whole range of widths.
    for (bool grid : {false, true}) {
        manager->setGridMode(grid);
        HeaderBar &h = bar(1600);
        QList<double> last(order.size(), 0);
        // One bar is resized pixel by pixel instead of being rebuilt, so each width can be
        // compared with the one just above it.
        for (int width = 1600; width >= 560; --width) {
            SCOPED_TRACE(testing::Message() << width << (grid ? " grid" : " spotlight"));
            h.resize(width, 46);
            QRectF previous;
            for (int i = 0; i < order.size(); ++i) {
                const QRectF r = h.itemRect(order[i]);
                // Assertions are used here instead of expectations, so the first bad width ends
                // the test and does not repeat its failure for hundreds more.
                ASSERT_GE(r.left(), 0) << i;
                ASSERT_LE(r.right(), width) << i;
                ASSERT_GE(r.left(), previous.right() - 0.01) << i;
                // Narrowing the bar never widens an item.
                if (width < 1600) {
                    ASSERT_LE(r.width(), last[i] + 0.01) << i;
                }
                last[i] = r.width();
                previous = r;
            }
            for (I s : {I::aiCloud, I::aiLocal, I::runStandard, I::runAlwaysOn})
                ASSERT_GE(h.itemRect(s).width() + 0.01, word(s)) << int(s);
            // The two halves of the AI switch must meet with no gap between them.
            ASSERT_NEAR(h.itemRect(I::aiCloud).right(), h.itemRect(I::aiLocal).left(), 0.01);
        }
    }
}

TEST_F(HeaderViews, SourceListTogglesCamerasAndStaysOpen)
{
    auto feeds = wall({"Front Door", "Yard", "Pixel Android"});
    HeaderBar &h = bar();
    SourceDropdown *src = h.sourceDropdown();
    QTest::mouseClick(src, Qt::LeftButton);
    ASSERT_TRUE(src->isOpen());
    SourceList *list = src->popover();
    ASSERT_EQ(list->rows().size(), 4);
    // Row 0 is the all-cameras row, so row 2 is the second camera, Yard. Unticking it leaves the
    // ids of the first and third in the watched set.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(2).center().toPoint());
    EXPECT_TRUE(src->isOpen()) << "a row does not close the list";
    EXPECT_EQ(manager->watchedIDs(), (QSet<QString>{feeds[0]->id(), feeds[2]->id()}));
    QTest::qWait(50);
    saveScreen(composite(list), "header-source-dropdown");
    // A feed joining while the list is open shows at once.
    wall({"Front Door", "Yard", "Pixel Android", "Porch"});
    // Four cameras and the all-cameras row make five. The list must also grow in height, or the
    // last row would be cut off.
    EXPECT_EQ(list->rows().size(), 5);
    EXPECT_GE(list->height(), list->rowRect(4).bottom());
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center().toPoint());
    EXPECT_TRUE(manager->watchedIDs().isEmpty());
    list->hide();
    // Hiding the list from outside must reset the dropdown as well, since isOpen() reports its
    // state.
    EXPECT_FALSE(src->isOpen());
}

TEST_F(HeaderViews, AnEmptyLibraryListsItsSectionsAtZero)
{
    HeaderBar &h = bar();
    LibraryDropdown *lib = h.libraryDropdown();
    QTest::mouseClick(lib, Qt::LeftButton);
    ASSERT_TRUE(lib->isOpen());
    LibraryList *list = lib->popover();
    ASSERT_EQ(list->rows().size(), 3);
    // The evidence and clips folders are not created in this test, and the three sections must be
    // listed all the same.
    for (const auto &row : list->rows())
        EXPECT_EQ(row.count, 0);
    QTest::qWait(50);
    saveScreen(composite(list), "header-library-dropdown-empty");
    list->hide();
}

TEST_F(HeaderViews, LibraryListCountsAtTheClickAndReveals)
{
    QDir().mkpath(places.evidenceDir());
    QDir().mkpath(places.clipsDir());
    // Empty files are enough, because sections count by name. The sound frame counts under images
    // and under audio, which gives 3 and 1.
    for (const QString &name : {QString("a-motion.jpg"), QString("b-audio-spike.jpg"), QString("c-manual.jpg")}) {
        QFile f(places.evidenceDir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString &name : {QString("a.mp4"), QString("b.mp4")}) {
        QFile f(places.clipsDir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    HeaderBar &h = bar();
    LibraryDropdown *lib = h.libraryDropdown();
    QTest::mouseClick(lib, Qt::LeftButton);
    ASSERT_TRUE(lib->isOpen());
    LibraryList *list = lib->popover();
    ASSERT_EQ(list->rows().size(), 3);
    EXPECT_EQ(list->rows()[0].count, 2);
    EXPECT_EQ(list->rows()[1].count, 3);
    EXPECT_EQ(list->rows()[2].count, 1);
    QTest::qWait(50);
    saveScreen(composite(list), "header-library-dropdown");

    FakeFileReveal reveal;
    platform.fileReveal = &reveal;
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(1).center().toPoint());
    EXPECT_FALSE(lib->isOpen()) << "a row closes the list";
    EXPECT_EQ(reveal.shownItems.size(), 1) << "a section with files shows them in the file browser";

    // Counted afresh at the next click: an emptied section opens its folder.
    QFile::remove(places.clipsDir() + "/a.mp4");
    QFile::remove(places.clipsDir() + "/b.mp4");
    QTest::qWait(20);
    lib->click();
    ASSERT_TRUE(lib->isOpen());
    // The list is fetched again after reopening instead of relying on the earlier pointer.
    list = lib->popover();
    EXPECT_EQ(list->rows()[0].count, 0);
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center().toPoint());
    EXPECT_FALSE(lib->isOpen()) << "a row closes the list";
    // With both clips gone there is no file to point at, so the row opens the clips folder itself.
    EXPECT_EQ(reveal.openedFolders, QStringList{places.clipsDir()}) << "an empty section opens its folder";
}

TEST_F(HeaderViews, PulseAndSwitchesMoveOnTheSharedClock)
{
    AnimationClock &clock = AnimationClock::shared();
    // Manual mode comes before bar(), because the pulse starts when the bar is first shown and
    // must start on the stepped clock.
    clock.setManual(true);
    HeaderBar &h = bar();
    // Started once when first shown: 0 → 1 in 1.1 s, back in the next 1.1 s.
    EXPECT_NEAR(h.pulse(), 0.0, 1e-6);
    clock.advance(0.55);
    EXPECT_NEAR(h.pulse(), 0.5, 0.05);
    clock.advance(0.55);
    EXPECT_NEAR(h.pulse(), 1.0, 1e-3);
    clock.advance(1.1);
    EXPECT_NEAR(h.pulse(), 0.0, 1e-3);
    clock.advance(0.3);
    h.hide();
    h.show();
    // By now 3.05 s have passed, which is 0.85 s into the second cycle of 2.2 s, so the rise is
    // more than three quarters done. A pulse restarted by show() would be at 0.55 s, near 0.5.
    clock.advance(0.55);
    EXPECT_GT(h.pulse(), 0.75) << "showing again does not restart it (a restart would be half-way)";
    clock.setManual(false);
}

TEST_F(HeaderViews, BreathingFramesRepaintOnlyTheBreathingMarksAndLeaveTheBarWhole)
{
    AnimationClock &clock = AnimationClock::shared();
    clock.setManual(true);
    wall({"Front Door", "Yard"});
    manager->setArmed(true);
    HeaderBar &h = bar();
    // Lets the first full paint happen before the spies are installed. Otherwise it would count as
    // a repaint and cover the whole bar.
    QCoreApplication::processEvents();
    struct Spy : QObject
    {
        QRegion painted;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint) {
                painted += static_cast<QPaintEvent *>(e)->region();
                ++paints;
            }
            // Returning false passes the event on, so the widget still paints while the spy
            // watches.
            return false;
        }
    } onBar, onSource;
    h.installEventFilter(&onBar);
    // The source dropdown is a widget of its own with its own paint events, so it needs a second
    // spy.
    h.sourceDropdown()->installEventFilter(&onSource);
    // Steps 0.6 s in twelve frames and handles events after each, so the repaints really run and
    // their regions add up in painted.
    for (int i = 0; i < 12; ++i) {
        clock.advance(0.05);
        QCoreApplication::processEvents();
    }
    EXPECT_GT(onBar.paints, 0) << "the pulse still breathes";
    EXPECT_EQ(onSource.paints, 0);
    // These items do not breathe, so no repaint region may reach their centres. This is checked
    // before h.grab() below, which paints the whole bar and would add to the region.
    for (auto item : {HeaderBar::Item::count, HeaderBar::Item::layout, HeaderBar::Item::aiCloud,
                      HeaderBar::Item::addCamera})
        EXPECT_FALSE(onBar.painted.contains(h.itemRect(item).center().toPoint())) << int(item);

    // What the partial repaints left on screen is the bar painted whole.
    const QImage onScreen = host->screen()->grabWindow(host->winId(), 0, 0, h.width(), h.height()).toImage();
    const QImage whole = h.grab().toImage();
    // Both pictures are brought to one format without alpha, so a difference means different
    // pixels and not a different way of storing them.
    EXPECT_EQ(onScreen.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32));
    // Gives the shared clock back to real time for the tests that follow.
    clock.setManual(false);
}

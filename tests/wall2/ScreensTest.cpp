/*
 * Tests the add-camera sheet, the rename layer and the tile menu one at a time, each shown as a
 * window of its own without the console around it. A test sets the state on the manager, shows the
 * widget, types or clicks straight into it and then reads the manager. No root is there to take a
 * widget away, so closing shows only as cleared state on the manager, and the widget stays until
 * the next show(). That also lets a test use a layer whose feed has already been removed.
 */
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "platform/CameraBackend.h"
#include "ui/screens/AddCameraSheet.h"
#include "ui/screens/AddCameraSheetModel.h"
#include "ui/screens/RenameLayer.h"
#include "ui/wall/TileContextMenu.h"
#include "wall2/WallScreens.h"
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include "ui/kit/FlatButton.h"
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>

namespace {
// What the root puts behind a sheet: the console dimmed.
QImage behindSheet(QWidget &w)
{
    // Black at 158 of 255 covers about 62 percent, so some 38 percent of the console shows
    // through.
    return overConsole(w, QColor(0, 0, 0, 158));
}
} // namespace

class WallScreensTest : public ControllerEnv {
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        make();
    }
    // The widget was built on the manager, so it must be gone before the base class tears down.
    void TearDown() override
    {
        view.reset();
        ControllerEnv::TearDown();
    }
    // Destroys the widget shown before and owns the new one, so a reference from an earlier show()
    // or sheet() is dead after the next call. The old one goes before the new one is built, so two
    // never exist together. The wait is checked with EXPECT, as ASSERT can't be used in a function
    // that returns a value.
    template <typename V, typename... A> V &show(QSize size, A &&...args)
    {
        view.reset();
        auto *v = new V(std::forward<A>(args)...);
        view.reset(v);
        v->resize(size);
        v->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v));
        return *v;
    }
    AddCameraSheet &sheet(QSize size = {1000, 760}, AddCameraSheet::Links links = {})
    {
        // Set before the sheet is built, so that a later false means that the sheet asked to
        // close.
        manager->setShowAddFeed(true);
        return show<AddCameraSheet>(size, manager.get(), links);
    }
    std::unique_ptr<QWidget> view;
};

TEST_F(WallScreensTest, AddSheetLinksATypedStreamAndStaysOpenWithARefusal)
{
    AddCameraSheet &s = sheet();
    QStringList labels;
    for (const QLabel *l : s.findChildren<QLabel *>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("ADD NETWORK CAMERA"));
    EXPECT_TRUE(labels.filter("RUZUZ").isEmpty()) << "a placeholder word on screen";
    EXPECT_FALSE(s.addButton()->isEnabled());
    EXPECT_TRUE(s.addButton()->toolTip().startsWith("Enter a full stream URL"));

    // rtsp is refused on purpose: nothing to press, Return does nothing.
    QTest::keyClicks(s.urlField(), "rtsp://127.0.0.1:554/live");
    EXPECT_FALSE(s.addButton()->isEnabled());
    QTest::keyClick(s.urlField(), Qt::Key_Return);
    EXPECT_TRUE(manager->feeds().isEmpty());
    EXPECT_TRUE(manager->showAddFeed());

    s.urlField()->clear();
    QTest::keyClicks(s.labelField(), "Porch\tcam");
    QTest::keyClicks(s.urlField(), "  http://127.0.0.1:9/video ");
    EXPECT_TRUE(s.addButton()->isEnabled());
    EXPECT_EQ(s.addButton()->toolTip(), "Link this stream");
    QTest::mouseClick(s.addButton(), Qt::LeftButton);
    ASSERT_EQ(manager->feeds().size(), 1);
    EXPECT_EQ(manager->feeds()[0]->networkURL(), QUrl("http://127.0.0.1:9/video"));
    EXPECT_FALSE(manager->showAddFeed()) << "linked: the sheet closes";

    // The same stream again: the controller refuses and the sheet says why.
    AddCameraSheet &again = sheet();
    QTest::keyClicks(again.urlField(), "http://127.0.0.1:9/video");
    QTest::keyClick(again.urlField(), Qt::Key_Return);
    EXPECT_EQ(manager->feeds().size(), 1);
    EXPECT_TRUE(manager->showAddFeed()) << "refused: the sheet stays open";
    EXPECT_TRUE(again.refusalLine()->isVisible());
    EXPECT_EQ(again.refusalLine()->text(), "NOT LINKED — " + DeviceManager::alreadyOnWall.toUpper());
    EXPECT_EQ(again.urlField()->text(), "http://127.0.0.1:9/video") << "what was typed stays";
    saveScreen(behindSheet(again), "add-camera-sheet-refusal");
    QTest::keyClicks(again.urlField(), "2");
    EXPECT_FALSE(again.refusalLine()->isVisible()) << "typing clears the old reason";
    QTest::mouseClick(again.findChild<FlatButton *>("cancel"), Qt::LeftButton);
    EXPECT_FALSE(manager->showAddFeed());
}

TEST_F(WallScreensTest, AddSheetAsksTheWifiNameOffTheUiThread)
{
    // The lookup answers only when the test lets it, so "until the name
    // arrives" is looked at while it is surely still out.
    struct Lookup
    {
        // Written on the worker thread and polled from the test's thread, hence atomic. Non-null
        // also tells that the lookup has started.
        std::atomic<QThread *> askedOn = nullptr;
        QSemaphore answer;
    };
    // Shared and captured by value, because the worker can still be in the lookup when a failed
    // ASSERT leaves this function and its locals are gone.
    const auto lookup = std::make_shared<Lookup>();
    // Runs on any return, so a failed ASSERT can't leave the worker blocked in acquire() for ever.
    // When the test passes, the semaphore just gets a second release that nobody waits for.
    const auto answerAnyway = qScopeGuard([lookup] { lookup->answer.release(); });
    AddCameraSheet::Links links;
    links.pairCode = [] { return std::optional<QString>("K7M3QX"); };
    links.wifiName = [lookup] {
        lookup->askedOn = QThread::currentThread();
        lookup->answer.acquire();
        return std::optional<QString>("Home Net");
    };
    AddCameraSheet &s = sheet({1000, 760}, links);
    EXPECT_EQ(s.wifiHint()->text(), "THE PHONE MUST BE ON THE SAME WI-FI NETWORK AS THIS COMPUTER.")
        << "until the name arrives";
    ASSERT_TRUE(waitUntil([&] { return lookup->askedOn.load() != nullptr; }));
    EXPECT_NE(lookup->askedOn.load(), QThread::currentThread());
    lookup->answer.release();
    ASSERT_TRUE(waitUntil([&] { return s.wifiHint()->text().contains("Home Net"); }));
    EXPECT_EQ(s.findChild<QLabel *>("pairCode")->text(), "K7M3QX");

    // No name at all: the hint says so plainly once the answer is in.
    links.wifiName = [] { return std::optional<QString>(); };
    AddCameraSheet &none = sheet({1000, 760}, links);
    // The text for no name is the same as the one shown while waiting, so checked too early it
    // would prove nothing. Waiting for the pool finishes the lookup, and sendPostedEvents then
    // delivers what it posted to this thread; only after both is the answer in.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(none.wifiHint()->text(), "THE PHONE MUST BE ON THE SAME WI-FI NETWORK AS THIS COMPUTER.");
}

TEST_F(WallScreensTest, AddSheetSaysInWordsWhenNoPairCodeCanBeHad)
{
    EXPECT_EQ(AddCameraSheetModel::pairChip(std::nullopt), "PAIRING UNAVAILABLE");
    EXPECT_EQ(AddCameraSheetModel::pairChip(QString()), "PAIRING UNAVAILABLE") << "an empty code is no code";
    EXPECT_EQ(AddCameraSheetModel::pairChip(QString("K7M3QX")), "K7M3QX");

    AddCameraSheet::Links links;
    links.pairCode = [] { return std::optional<QString>(); };
    links.wifiName = [] { return std::optional<QString>(); };
    AddCameraSheet &s = sheet({1000, 760}, links);
    auto *chip = s.findChild<QLabel *>("pairCode");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->text(), "PAIRING UNAVAILABLE");
    EXPECT_FALSE(chip->text().contains(QChar(0x2014))) << "no dashes that read as a code";
    // With no code to type, the steps add the phone by its stream address.
    auto *steps = s.findChild<QLabel *>("pairSteps");
    ASSERT_TRUE(steps);
    EXPECT_FALSE(steps->text().contains("CODE")) << steps->text().toStdString();
    EXPECT_TRUE(steps->text().contains("MJPEG STREAM URL"));
    EXPECT_TRUE(steps->text().contains("CLOUD LINK"));
    saveScreen(behindSheet(s), "add-camera-sheet-no-pairing");

    links.pairCode = [] { return std::optional<QString>("K7M3QX"); };
    AddCameraSheet &paired = sheet({1000, 760}, links);
    auto *codeSteps = paired.findChild<QLabel *>("pairSteps");
    ASSERT_TRUE(codeSteps);
    EXPECT_EQ(codeSteps->text(), "1. OPEN THE PRISM APP ON THE PHONE\n"
                                 "2. TYPE THIS CODE INTO IT — ONE TIME ONLY\n"
                                 "3. THE CAMERA APPEARS HERE BY ITSELF");
}

TEST_F(WallScreensTest, AddSheetLinksHostsAndScrollsALongList)
{
    QList<DiscoveredHost> hosts;
    // Each host gets its own address, with a last part from 10 to 39 as i runs from 0 to 29, so no
    // two are the same stream. The last host, i = 29, gets LAN (29 % 3 = 2) and false in the last
    // field (29 % 4 = 1); it is the one linked below.
    for (int i = 0; i < 30; ++i)
        hosts << DiscoveredHost{i == 2 ? QString("Pixel Android") : QString("Camera %1").arg(i),
                                QString("http://127.0.0.%1:8080/video").arg(i + 10),
                                i % 3 ? "LAN" : "MDNS", i % 4 != 1};
    manager->setDiscoveredHosts(hosts);
    manager->setDiscoveryStatus(QString("30 FOUND — CONNECT BELOW"));
    AddCameraSheet &s = sheet({1000, 700});
    ASSERT_EQ(s.connectButtons().size(), 30);
    EXPECT_LE(s.card()->height(), 700 - 2 * AddCameraSheet::margin);
    EXPECT_GT(s.scroller()->verticalScrollBar()->maximum(), 0) << "a long list scrolls";
    s.scroller()->ensureWidgetVisible(s.connectButtons().last());
    QTest::qWait(20);
    FlatButton *last = s.connectButtons().last();
    // Gives the button's centre in the card's coordinates after scrolling. A list that ran past
    // the card instead of scrolling inside it would put this point outside the card's rectangle.
    const QPoint inCard = last->mapTo(s.card(), last->rect().center());
    EXPECT_TRUE(s.card()->rect().contains(inCard)) << "the last host can be reached";

    // Linking takes the host off the list, 30 to 29, and the sheet's buttons follow. The pointer
    // last belongs to the linked host's button and isn't used after the click.
    QTest::mouseClick(last, Qt::LeftButton);
    ASSERT_EQ(manager->feeds().size(), 1);
    EXPECT_EQ(manager->feeds()[0]->humanName(), "Camera 29");
    EXPECT_EQ(manager->discoveredHosts().size(), 29);
    EXPECT_EQ(s.connectButtons().size(), 29);
    EXPECT_TRUE(manager->showAddFeed()) << "linking a host leaves the sheet open";

    // While a search runs the button cannot be pressed again and the old status hides.
    manager->setDiscoveredHosts({});
    manager->setDiscoveringHosts(true);
    FlatButton *discover = s.discoverButton();
    EXPECT_FALSE(discover->isEnabled());
    EXPECT_EQ(discover->text(), "SCANNING…");
    EXPECT_FALSE(s.findChild<QLabel *>("discoveryStatus")->isVisible());
    manager->setDiscoveringHosts(false);
    EXPECT_TRUE(discover->isEnabled());
    EXPECT_EQ(discover->text(), "⌖ DISCOVER HOSTS ON WI-FI");
    EXPECT_TRUE(s.findChild<QLabel *>("discoveryStatus")->isVisible()) << "no hosts left: the status is back";

    // A short list fits without scrolling; the screenshot shows the rows.
    manager->setDiscoveredHosts(hosts.mid(0, 4));
    AddCameraSheet &few = sheet({1000, 900});
    EXPECT_EQ(few.scroller()->verticalScrollBar()->maximum(), 0);
    saveScreen(behindSheet(few), "add-camera-sheet-hosts");
}

TEST_F(WallScreensTest, RenameSavesWithReturnAndCancelsWithEscape)
{
    auto feeds = wall({"A"});
    CameraFeed *a = feeds[0];
    manager->rename(a, "Front door");
    // The state is set by hand because no root mounts the layer here. Without it the null checks
    // after Return, Escape and the backdrop click would pass whatever the layer did.
    manager->setRenamingFeed(a);
    RenameLayer &r = show<RenameLayer>({1000, 700}, manager.get(), a);
    EXPECT_EQ(r.field()->text(), "Front door");
    EXPECT_EQ(r.field()->placeholderText(), "Front door");
    EXPECT_TRUE(r.field()->hasFocus());
    saveScreen(r, "rename-layer");

    // The field opens with the current name in it; selecting all makes the typing replace the name
    // and not add to it.
    r.field()->selectAll();
    QTest::keyClicks(r.field(), "Back gate");
    QTest::keyClick(r.field(), Qt::Key_Return);
    EXPECT_EQ(a->customName(), "Back gate");
    EXPECT_EQ(manager->renamingFeed(), nullptr);

    const auto lines = manager->activity().size();
    manager->setRenamingFeed(a);
    RenameLayer &esc = show<RenameLayer>({1000, 700}, manager.get(), a);
    QTest::keyClicks(esc.field(), " and more");
    QTest::keyClick(esc.field(), Qt::Key_Escape);
    EXPECT_EQ(a->customName(), "Back gate");
    EXPECT_EQ(manager->renamingFeed(), nullptr);
    EXPECT_EQ(manager->activity().size(), lines) << "no activity line for a cancel";

    manager->setRenamingFeed(a);
    RenameLayer &backdrop = show<RenameLayer>({1000, 700}, manager.get(), a);
    QTest::mouseClick(&backdrop, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(manager->renamingFeed(), nullptr);

    // SAVE with an empty field gives the device name back.
    manager->setRenamingFeed(a);
    RenameLayer &empty = show<RenameLayer>({1000, 700}, manager.get(), a);
    // Spaces alone count as empty: the custom name becomes nullopt, not a blank string, and
    // humanName falls back to the device's name.
    empty.field()->setText("   ");
    QTest::mouseClick(&empty, Qt::LeftButton, {}, empty.saveRect().center().toPoint());
    EXPECT_EQ(a->customName(), std::nullopt);
    EXPECT_EQ(a->humanName(), "A");
}

TEST_F(WallScreensTest, RenameOfAFeedThatLeftDoesNothing)
{
    auto feeds = wall({"A", "B"});
    manager->setRenamingFeed(feeds[0]);
    RenameLayer &r = show<RenameLayer>({1000, 700}, manager.get(), feeds[0]);
    manager->removeFeed(feeds[0]);
    EXPECT_EQ(manager->renamingFeed(), nullptr);
    r.field()->setText("Ghost");
    // Counted after the removal, so a line written by removeFeed itself doesn't spoil the
    // comparison.
    const auto lines = manager->activity().size();
    // The layer is still up and was built for the removed feed. save() has to notice that and
    // write neither an activity line nor a stored name, which would outlast the camera.
    r.save();
    EXPECT_EQ(manager->activity().size(), lines);
    EXPECT_FALSE(defaults->map("feedNames").value_or(QVariantMap()).contains(idOf("A")));
}

TEST_F(WallScreensTest, ContextMenuRunsARowAndCloses)
{
    auto net = wall({"Porch"});
    auto *local = new CameraFeed(CaptureDevice{"usb-1", "Desk Cam", "/dev/video0"}, 0, &clock, manager.get());
    manager->setFeeds({local, net[0]});
    manager->setPrimaryID(local->id());

    // So near the corner that the menu has to move: it ends 4 inside the window, at 1436 and 896,
    // and doesn't start at the point.
    manager->setCtxMenuPoint({1380, 860});
    manager->setCtxMenuFeed(local);
    TileContextMenu &m = show<TileContextMenu>({1440, 900}, manager.get(), local);
    const QRectF menu = m.menuRect();
    EXPECT_DOUBLE_EQ(menu.right(), 1440 - 4);
    EXPECT_DOUBLE_EQ(menu.bottom(), 900 - 4);
    saveScreen(m, "context-menu-local");

    // Choosing Flip Horizontal runs it and closes; reopening shows the tick.
    const auto rows = m.rows();
    int flip = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (!rows[i].separator && rows[i].action == TileMenuAction::flipH)
            flip = i;
    ASSERT_GE(flip, 0);
    QTest::mouseClick(&m, Qt::LeftButton, {}, m.entryRect(flip).center().toPoint());
    EXPECT_TRUE(local->flipH());
    EXPECT_EQ(manager->ctxMenuFeed(), nullptr);

    manager->setCtxMenuPoint({300, 120});
    manager->setCtxMenuFeed(net[0]);
    TileContextMenu &n = show<TileContextMenu>({1440, 900}, manager.get(), net[0]);
    EXPECT_EQ(n.menuRect().topLeft(), QPointF(300, 120));
    saveScreen(n, "context-menu-network");

    // Escape and a click outside close without running anything.
    const bool flipped = net[0]->flipH();
    QTest::keyClick(&n, Qt::Key_Escape);
    EXPECT_EQ(manager->ctxMenuFeed(), nullptr);
    manager->setCtxMenuFeed(net[0]);
    TileContextMenu &o = show<TileContextMenu>({1440, 900}, manager.get(), net[0]);
    const qsizetype feeds = manager->feeds().size();
    // The menu's left edge is at x = 300, so x = 10 is outside it. The flip state and the number
    // of feeds are compared to show that neither a flip nor a delete ran.
    QTest::mouseClick(&o, Qt::LeftButton, {}, QPoint(10, 800));
    EXPECT_EQ(manager->ctxMenuFeed(), nullptr);
    EXPECT_EQ(net[0]->flipH(), flipped);
    EXPECT_EQ(manager->feeds().size(), feeds);

    // A menu whose feed left the wall runs nothing.
    manager->setCtxMenuFeed(net[0]);
    TileContextMenu &gone = show<TileContextMenu>({1440, 900}, manager.get(), net[0]);
    manager->removeFeed(net[0]);
    // Called directly, with no click involved, while the widget still stands. The test reads the
    // feed after its removal to see that nothing flipped, so it counts on the object outliving its
    // place on the wall.
    gone.choose(TileMenuAction::flipH);
    EXPECT_EQ(net[0]->flipH(), flipped);
}

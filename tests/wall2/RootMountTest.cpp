/*
 * Drives the wall's controls inside a real MainWindow, with keys and mouse going in as a user's
 * would. Setting state on the manager, such as the feed to rename, makes the root fill the
 * matching layer; Escape, Return or a chosen row clears that state and the layer empties. The
 * layers move on an animation clock held by hand, so the tests call settle() before they look at a
 * layer's content.
 */
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "ui/kit/AnimationClock.h"
#include "ui/screens/AddCameraSheet.h"
#include "ui/screens/RenameLayer.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/OverlayLayer.h"
#include "ui/shell/RootView.h"
#include "ui/wall/FeedCard.h"
#include "ui/wall/FeedStage.h"
#include "ui/wall/HeaderBar.h"
#include "ui/wall/TileContextMenu.h"
#include "wall2/WallScreens.h"
#include <QApplication>
#include <QLineEdit>
#include <QTest>

// The wall's controls as the console mounts them: through the root's layers
// and its one key router.
class WallInRoot : public ControllerEnv {
protected:
    // The order counts. The animation clock is taken over before any window exists, and the
    // onboarding flag is written before MainWindow is built. The window has to be active, because
    // otherwise no widget has the focus and press() would miss its target.
    void SetUp() override
    {
        ControllerEnv::SetUp();
        AnimationClock::shared().setManual(true);
        make();
        feeds = wall({"Porch", "Yard"});
        // A returning user: no first-run pages over the wall.
        defaults->set(RootView::onboardedKey, true);
        window = std::make_unique<MainWindow>(manager.get());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The boot overlay plays on the fake delay; let it finish before the wall is used.
        for (int i = 0; i < 30 && window->rootView()->bootVisible(); ++i) {
            // The loop gives up after 30 steps of 0.1, 3.0 on the fake delay, so a boot that never
            // ends can't hang the test.
            QCoreApplication::processEvents();
            delay.advance(0.1);
        }
        settle();
    }
    // The window was built on the manager, so it goes before the base class tears down. The
    // animation clock is shared by the whole process and must not stay in manual mode for later
    // tests.
    void TearDown() override
    {
        window.reset();
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }
    RootView &root() { return *window->rootView(); }
    void settle() { AnimationClock::shared().advance(5); }
    // Sends the key where the keyboard would: to the focused widget, or to the window when nothing
    // has the focus. A text field can therefore get a key first, which the typing checks depend
    // on.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, mods);
    }
    // Null means an empty layer or content of another type, so one null check on the result covers
    // both.
    template <typename V> V *content(RootView::Layer layer)
    {
        return qobject_cast<V *>(root().layer(layer)->content());
    }

    QList<CameraFeed *> feeds;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WallInRoot, MissionAndSettingsKeysReachTheHeaderUnlessTyping)
{
    ASSERT_NE(qobject_cast<HeaderBar *>(root().headerBar()), nullptr);
    press(Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(manager->showMission());
    manager->setShowMission(false);
    settle();
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(manager->showSettings());
    manager->setShowSettings(false);
    settle();

    // A text field on the console keeps both keys to itself.
    auto *field = new QLineEdit(root().stage());
    field->show();
    field->setFocus();
    // Checked first because press() follows the focus: without it the keys would go elsewhere and
    // the checks below would say nothing about typing.
    ASSERT_TRUE(field->hasFocus());
    press(Qt::Key_M, Qt::ControlModifier);
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_FALSE(manager->showMission());
    EXPECT_FALSE(manager->showSettings());
}

TEST_F(WallInRoot, MenuOpensFromTheControllerAndClosesWithEscape)
{
    // The point is set before the feed, since the feed is what opens the menu and the menu is
    // placed at the point.
    manager->setCtxMenuPoint({200, 150});
    manager->setCtxMenuFeed(feeds[0]);
    settle();
    auto *menu = content<TileContextMenu>(RootView::Layer::contextMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->menuRect().topLeft(), QPointF(200, 150));
    saveScreen(window->grab().toImage(), "context-menu-in-console");

    // Escape goes to the menu, the topmost layer, and runs no row.
    press(Qt::Key_Escape);
    EXPECT_EQ(manager->ctxMenuFeed(), nullptr);
    EXPECT_FALSE(feeds[0]->flipH());

    // A row: Rename opens the rename layer for the same feed.
    manager->setCtxMenuFeed(feeds[0]);
    settle();
    // Fetched again, because the pointer from the first opening can't be relied on after Escape
    // closed that menu.
    menu = content<TileContextMenu>(RootView::Layer::contextMenu);
    ASSERT_NE(menu, nullptr);
    menu->choose(TileMenuAction::rename);
    settle();
    EXPECT_EQ(manager->ctxMenuFeed(), nullptr);
    EXPECT_EQ(manager->renamingFeed(), feeds[0]);
    ASSERT_NE(content<RenameLayer>(RootView::Layer::rename), nullptr);
}

TEST_F(WallInRoot, RenameThroughTheRouterWithReturnAndEscape)
{
    manager->setRenamingFeed(feeds[1]);
    settle();
    auto *layer = content<RenameLayer>(RootView::Layer::rename);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->field()->hasFocus());
    // The space typed at the end is trimmed on saving.
    QTest::keyClicks(layer->field(), "Back gate ");
    press(Qt::Key_Return);
    EXPECT_EQ(feeds[1]->customName(), "Back gate");
    EXPECT_EQ(manager->renamingFeed(), nullptr);
    EXPECT_EQ(manager->activity().first().text, "Renamed NET-02 to “Back gate”.");
    settle();

    const auto lines = manager->activity().size();
    manager->setRenamingFeed(feeds[1]);
    settle();
    layer = content<RenameLayer>(RootView::Layer::rename);
    ASSERT_NE(layer, nullptr);
    QTest::keyClicks(layer->field(), "X");
    press(Qt::Key_Escape);
    EXPECT_EQ(manager->renamingFeed(), nullptr);
    EXPECT_EQ(feeds[1]->customName(), "Back gate");
    EXPECT_EQ(manager->activity().size(), lines);

    // The feed leaving the wall takes the open layer with it.
    manager->setRenamingFeed(feeds[1]);
    settle();
    manager->removeFeed(feeds[1]);
    settle();
    EXPECT_EQ(root().layer(RootView::Layer::rename)->content(), nullptr);
}

TEST_F(WallInRoot, AddSheetPutsALoopbackStreamOnTheWall)
{
    manager->setGridMode(true);
    root().setStage(new FeedStage(manager.get()));
    manager->setShowAddFeed(true);
    settle();
    auto *sheet = content<AddCameraSheet>(RootView::Layer::sheet);
    ASSERT_NE(sheet, nullptr);
    sheet->urlField()->setFocus();
    QTest::keyClicks(sheet->urlField(), "http://127.0.0.1:9/porch");
    QTest::keyClicks(sheet->labelField(), "Side door");
    // keyClicks typed straight into the label field, whatever had the focus; press() follows the
    // focus, so the URL field gets it back before Return.
    sheet->urlField()->setFocus();
    press(Qt::Key_Return);
    ASSERT_EQ(manager->feeds().size(), 3);
    EXPECT_EQ(manager->feeds().last()->humanName(), "Side door");
    EXPECT_FALSE(manager->showAddFeed());
    settle();
    bool tiled = false;
    for (FeedCard *card : root().stage()->findChildren<FeedCard *>())
        tiled |= card->isVisible() && card->feed() == manager->feeds().last();
    EXPECT_TRUE(tiled) << "the new stream has its tile on the wall";
    EXPECT_EQ(root().layer(RootView::Layer::sheet)->content(), nullptr);
    EXPECT_EQ(qobject_cast<HeaderBar *>(root().headerBar())->itemRect(HeaderBar::Item::count).isNull(), false);

    // The header's ADD CAMERA opens it again.
    auto *header = qobject_cast<HeaderBar *>(root().headerBar());
    QTest::mouseClick(header, Qt::LeftButton, {}, header->itemRect(HeaderBar::Item::addCamera).center().toPoint());
    EXPECT_TRUE(manager->showAddFeed());
}

TEST_F(WallInRoot, RightClickOnATileOpensItsMenuAndARowRunsAndCloses)
{
    manager->setGridMode(true);
    root().setStage(new FeedStage(manager.get()));
    settle();
    FeedCard *tile = nullptr;
    for (FeedCard *card : root().stage()->findChildren<FeedCard *>())
        if (card->isVisible() && card->feed() == feeds[1])
            tile = card;
    ASSERT_NE(tile, nullptr);
    const QPoint at = tile->rect().center();
    QTest::mouseClick(tile, Qt::RightButton, {}, at);
    settle();
    ASSERT_EQ(manager->ctxMenuFeed(), feeds[1]);
    auto *menu = content<TileContextMenu>(RootView::Layer::contextMenu);
    ASSERT_NE(menu, nullptr);
    const QPointF inWindow = tile->mapTo(window.get(), at);
    // Expected through placement() and not as the raw click, because a click near the right or
    // bottom edge moves the menu inwards.
    EXPECT_EQ(menu->menuRect().topLeft(), TileMenuModel::placement(menu->size(), inWindow, menu->menuSize()));
    saveScreen(window->grab().toImage(), "context-menu-network-tile");

    // −1 means not found and stops the test before entryRect is asked. The index counts separators
    // too, as entryRect takes a position in the full list.
    int row = -1;
    const auto rows = menu->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (!rows[i].separator && rows[i].action == TileMenuAction::rotate)
            row = i;
    ASSERT_GE(row, 0);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(row).center().toPoint());
    EXPECT_EQ(feeds[1]->rotation(), 90);
    EXPECT_EQ(manager->ctxMenuFeed(), nullptr);
    settle();
    EXPECT_EQ(root().layer(RootView::Layer::contextMenu)->content(), nullptr);

    // A left click on a tile opens no menu.
    QTest::mouseClick(tile, Qt::LeftButton, {}, at);
    EXPECT_EQ(manager->ctxMenuFeed(), nullptr);
}

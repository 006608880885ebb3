/*
 * Drives the mission and settings sheets inside a real main window, and the mission card on its
 * own, checking what each shows against the state it writes to. SheetsInRoot builds a manager, a
 * Porch feed and a shown MainWindow, gets past the boot overlay, then opens a sheet by raising a
 * flag on the manager and reading the sheet layer's content. Input is mostly mouse clicks and key
 * presses sent to the focused widget; results are read back from the sheet, the manager and its
 * store, ops engine and analyst. The shared animation clock is switched to manual there, so a test
 * can stop it part way through a motion. Card needs only the manager, and most of its tests leave
 * that clock running by itself.
 */
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/Frame.h"
#include "fakes/Screens.h"
#include "intel/CloudAnalyst.h"
#include "intel/SpendMeter.h"
#include "missions/MissionStore.h"
#include "ops/OpsEngine.h"
#include "platform/DesktopFileReveal.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Theme.h"
#include "links/Uplink.h"
#include "platform/SmallFile.h"
#include "ui/panels/IntelStatusRow.h"
#include "ui/panels/MissionCard.h"
#include "ui/panels/SpendReadout.h"
#include "ui/screens/AnalystPanel.h"
#include "ui/kit/Symbols.h"
#include "ui/screens/MissionSheet.h"
#include "ui/screens/OpsPanel.h"
#include "ui/screens/SettingsSheet.h"
#include "ui/screens/SheetParts.h"
#include "ui/shell/BootOverlay.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/OverlayLayer.h"
#include "ui/shell/RootView.h"
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// The sheets as the console mounts them: through the root and its key router.
class SheetsInRoot : public ControllerEnv
{
protected:
    // The order counts. The base fixture comes first, the clock is manual before any widget can
    // start an animation, and the onboarded flag is stored before MainWindow is built, so the root
    // view starts with it already set.
    void SetUp() override
    {
        ControllerEnv::SetUp();
        AnimationClock::shared().setManual(true);
        make();
        manager->mission()->manager = manager.get();
        feeds = wall({"Porch"});
        defaults->set(RootView::onboardedKey, true);
        window = std::make_unique<MainWindow>(manager.get());
        window->resize(1100, 760);
        window->show();
        window->activateWindow();
        // press() aims at the focused widget, and Qt reports one only while a window of the
        // application is active. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The boot overlay runs its course first, as it does before anyone
        // reaches a sheet; left running, its cursor showed under every sheet.
        for (int i = 0; i < 20 && root().bootOverlay(); ++i) {
            // Both sources of time move in step, a quarter second a turn. Twenty turns make five
            // seconds at most, and the loop stops as soon as the overlay is gone.
            delay.advance(0.25);
            AnimationClock::shared().advance(0.25);
        }
        AnimationClock::shared().advance(2);
        // Objects given to deleteLater() go only when their deferred delete event is delivered.
        // Sending those events now means no dying widget is left in the tree when the test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(root().bootOverlay());
    }
    // The window was built on a raw manager pointer, so it is destroyed before the base fixture
    // tears down. The clock is shared by the whole process and is handed back running for the
    // tests that follow.
    void TearDown() override
    {
        window.reset();
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }
    RootView &root() { return *window->rootView(); }
    // One five-second step carries the eased values these tests read to their resting place. The
    // short wait then turns the event loop, so that posted work such as rebuilt rows is done
    // before anything is checked.
    void settle()
    {
        AnimationClock::shared().advance(5);
        QTest::qWait(1);
    }
    // With no focused widget the key goes to the window itself. The same call therefore serves
    // both for typing in a field and for shortcuts that are handled further up.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, mods);
    }
    // Gives null when the layer is empty or holds another kind of sheet, which is why the tests
    // assert on the result before using it.
    template<typename V> V *content()
    {
        return qobject_cast<V *>(root().layer(RootView::Layer::sheet)->content());
    }
    // Opens the sheet through manager state rather than a click, then settles so that it is
    // mounted and at rest. After a close, call this again for a new pointer, as the Escape test
    // does; the old one must not be used.
    MissionSheet *openMission()
    {
        manager->setShowMission(true);
        settle();
        return content<MissionSheet>();
    }
    SettingsSheet *openSettings()
    {
        manager->setShowSettings(true);
        settle();
        return content<SettingsSheet>();
    }
    QImage shot(const QString &name) { return saveScreen(window.get(), name); }

    // Raw pointers from wall(), in which feeds[0] is the Porch camera that the analyst test makes
    // live.
    QList<CameraFeed *> feeds;
    std::unique_ptr<MainWindow> window;
};

// The arm button's text tells the states apart: ARMED while the draft is the active mission
// without edits, SAVE & ARM once it has edits or is some other mission. The test passes through
// each of these.
TEST_F(SheetsInRoot, MissionSheetEscapeDropsEditsAndReturnSavesAndArms)
{
    MissionSheet *sheet = openMission();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->armButton()->text(), "ARMED");
    EXPECT_FALSE(sheet->unsavedShown());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    shot("mission-editor-builtin");

    // Typing in the name, then Escape: closed, nothing stored.
    const QString stored = manager->mission()->active().name;
    sheet->nameField()->setFocus();
    QTest::keyClicks(sheet->nameField(), " edited");
    EXPECT_TRUE(sheet->unsavedShown());
    EXPECT_EQ(sheet->armButton()->text(), "SAVE & ARM");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // The name field still has focus here, so this also shows that a text field does not swallow
    // Escape.
    press(Qt::Key_Escape);
    EXPECT_FALSE(manager->showMission());
    EXPECT_EQ(manager->mission()->active().name, stored);
    settle();

    // A new mission: Return in the directive is a line break, Return in the
    // name field is SAVE & ARM.
    sheet = openMission();
    ASSERT_NE(sheet, nullptr);
    // The button is found by position, not by name. It has to stay the first FlatButton in the
    // sheet's child tree, or this click lands on something else.
    QTest::mouseClick(sheet->findChildren<FlatButton *>().first(), Qt::LeftButton); // TRACK SOMETHING ELSE
    EXPECT_TRUE(sheet->directiveEditor()->hasFocus());
    // Focus has changed but the clock has not moved, so the outline must still have its resting
    // colour. The blended colour is checked after settle().
    EXPECT_EQ(sheet->directiveOutline(), Theme::line) << "the outline eases over, not jumps";
    settle();
    // Compared as 8-bit rgba because QColor's own equality works on finer 16-bit channels, where a
    // blended alpha may differ by a trace that nobody can see.
    EXPECT_EQ(sheet->directiveOutline().rgba(), SheetParts::at(Theme::mission, 0.6).rgba());
    QTest::keyClicks(sheet->directiveEditor(), "How many dogs come in");
    press(Qt::Key_Return);
    QTest::keyClicks(sheet->directiveEditor(), "through the door");
    EXPECT_EQ(sheet->directiveEditor()->toPlainText(), "How many dogs come in\nthrough the door");
    EXPECT_EQ(sheet->model().draft().directive, "How many dogs come in\nthrough the door");
    EXPECT_TRUE(sheet->deleteButton()->isVisible());
    // The draft's id is noted before saving, as it is the one thing that identifies the new
    // mission afterwards: the name changes while it is being configured. The next check shows that
    // drafting alone arms nothing.
    const QString id = sheet->model().draft().id;
    EXPECT_NE(manager->mission()->activeID(), id);
    sheet->nameField()->setFocus();
    QTest::keyClicks(sheet->nameField(), "Dog door");
    press(Qt::Key_Return);
    // Polled rather than read straight after the key, so arming is allowed to finish a little
    // later than the key press.
    ASSERT_TRUE(waitUntil([&] { return manager->mission()->activeID() == id; }));
    EXPECT_NE(manager->mission()->active().name, "Reading your directive…") << "named, and then configured";
    EXPECT_TRUE(manager->showMission()) << "no control closes the sheet";
    settle();
    EXPECT_EQ(sheet->armButton()->text(), "ARMED");
    shot("mission-editor-custom");

    // Return with no field focused arms the draft too.
    auto *row = sheet->findChild<QAbstractButton *>("builtin.intruder");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(sheet->model().draft().id, "builtin.intruder");
    EXPECT_EQ(sheet->armButton()->text(), "SAVE & ARM") << "not the active mission";
    // Focus goes to the window itself, so the Return that follows cannot be taken by the name
    // field or the directive editor.
    window->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(manager->mission()->activeID(), "builtin.intruder");
}

TEST_F(SheetsInRoot, MissionEditorScrollsOnlyWhatOverflowsAndReachesItsDailyCap)
{
    MissionSheet *sheet = openMission();
    ASSERT_NE(sheet, nullptr);
    auto *library = sheet->findChild<QScrollArea *>("libraryScroll");
    auto *form = sheet->findChild<QScrollArea *>("formScroll");
    ASSERT_TRUE(library && form);
    // A precondition, hence ASSERT: if the built-in missions did not fit at this window size, a
    // visible handle would be correct and the next check would mean nothing.
    ASSERT_LE(library->widget()->sizeHint().height(), library->viewport()->height()) << "the built-in library fits";
    EXPECT_FALSE(library->verticalScrollBar()->isVisible()) << "no handle where nothing scrolls";
    EXPECT_GT(form->verticalScrollBar()->maximum(), 0) << "the form is longer than the sheet";
    // Unscrolled, the sheet shows its models down to the whole ADJUDICATOR row.
    auto *adjudicator = sheet->findChild<QWidget *>("adjudicatorBox");
    ASSERT_TRUE(adjudicator);
    // The row's place is measured in viewport coordinates, which shift with scrolling, so the
    // check holds only from the top position.
    ASSERT_EQ(form->verticalScrollBar()->value(), 0);
    // contains() wants the whole box inside, not just a part. A box 60 high starting at 500 ends
    // on pixel row 559, so the viewport would have to be at least 560 high.
    const QRect adjInView(adjudicator->mapTo(form->viewport(), QPoint(0, 0)), adjudicator->size());
    EXPECT_TRUE(form->viewport()->rect().contains(adjInView))
        << adjInView.bottom() << " below " << form->viewport()->height();

    // Scrolled to its end, the cost line and DAILY CAP are in view.
    auto *cap = sheet->findChild<QLineEdit *>("dailyCap");
    ASSERT_TRUE(cap);
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    settle();
    const QRect capInView(cap->mapTo(form->viewport(), QPoint(0, 0)), cap->size());
    EXPECT_TRUE(form->viewport()->rect().contains(capInView));
    shot("mission-editor-cost-and-cap");

    // Many missions: then the library scrolls and shows its handle.
    for (int i = 0; i < 12; ++i) {
        // Each spec has its own id, extra-0 to extra-11, so the upserts add twelve missions
        // instead of replacing one another. The sheet is already open, so its library has to
        // follow the store while mounted.
        MissionSpec m;
        m.id = QStringLiteral("extra-%1").arg(i);
        m.name = QStringLiteral("Extra %1").arg(i);
        m.icon = "eye";
        m.directive = "Watch";
        manager->mission()->upsert(m);
    }
    settle();
    EXPECT_TRUE(library->verticalScrollBar()->isVisible());
}

TEST_F(SheetsInRoot, AChosenReadoutChipTurnsToItsLookOnASpring)
{
    MissionSheet *sheet = openMission();
    ASSERT_NE(sheet, nullptr);
    auto *count = sheet->findChild<FlatButton *>("A COUNT");
    ASSERT_NE(count, nullptr);
    const QColor off = count->look().fill;
    // click() needs no screen position, so the chip does not have to be scrolled into view first,
    // unlike the rows that get real mouse clicks below.
    count->click();
    // Fifty milliseconds has to land inside the motion. With no step the fill would still equal
    // the old one, and with a long step it would already be the final colour; either way one of
    // the two checks fails.
    AnimationClock::shared().advance(0.05);
    const QColor midway = count->look().fill;
    EXPECT_NE(midway, off) << "on its way";
    EXPECT_NE(midway, Theme::count) << "not there at once";
    settle();
    EXPECT_EQ(count->look().fill, Theme::count);
}

namespace {
// The colour of the most covered pixel in columns [from, to) of a picture
// drawn on a clear ground, so antialiasing does not water the colour down.
QColor inkIn(const QImage &img, int from, int to)
{
    // Starts fully clear, so the first pixel with any ink replaces it. Only a strictly higher
    // alpha wins after that, so among equals the first one found is kept. A range without ink
    // comes back as opaque black.
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = from; x < std::min(to, img.width()); ++x)
            if (const QColor c = img.pixelColor(x, y); c.alpha() > best.alpha())
                best = c;
    // Alpha has done its work in picking the pixel. Dropping it leaves a plain colour: ink at
    // alpha 120 beats an edge pixel at alpha 40 and is returned as if solid.
    best.setAlpha(255);
    return best;
}

// The colours a row's box and title are drawn in.
struct OptionInk
{
    QColor box;
    QColor title;
};
// Paints the row off screen and splits the picture into box and title columns by the row's own
// look, so the test judges the drawn pixels and not just the colours the row claims to use.
OptionInk drawnInk(FlatButton *row)
{
    QImage img(row->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        // Passing only DrawChildren leaves out the window background that render() would otherwise
        // paint. The ground stays clear, and alpha then marks ink alone.
        row->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const FlatButton::Look &l = row->look();
    // The left edge rounds down and the right edge up, so no column of the box is lost. With a
    // left padding of 4.5, a symbol of 10 and a gap of 6, the box is columns 4 to 14 and the title
    // starts at 21.
    const int boxLeft = int(l.padding.left()), boxRight = int(std::ceil(l.padding.left() + l.symbolSize));
    return {inkIn(img, boxLeft, boxRight), inkIn(img, boxRight + int(l.symbolGap), img.width())};
}

// The thin empty box has no fully covered pixel: what a colour looks like in
// it comes from drawing the box alone in that colour.
QColor emptyBoxInk(const QColor &colour)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        Symbols::paint(p, QRectF(0, 0, 10, 16), "square", 10, colour);
    }
    // The reference goes through the same pixel choice as the row's ink, so like is compared with
    // like.
    return inkIn(img, 0, 16);
}

// Allows 8 steps out of 255 on each channel separately and ignores alpha. Against (100, 100, 100),
// (108, 92, 100) is close and (109, 100, 100) is not.
bool closeTo(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8
           && std::abs(a.blue() - b.blue()) <= 8;
}
} // namespace

// Takes each of the three rows from off to on and back, reading the drawn colours at rest and once
// part way. The rows start from whatever is stored, so each is first brought to off.
TEST_F(SheetsInRoot, OptionRowsDrawTheBoxInTheAccentWhenOnAndFaintWhenOff)
{
    MissionSheet *sheet = openMission();
    ASSERT_NE(sheet, nullptr);
    for (const char *name : {"ALERT ON MATCH", "SAVE A FRAME", "ESCALATE"}) {
        SCOPED_TRACE(name);
        auto *row = sheet->findChild<FlatButton *>(name);
        ASSERT_NE(row, nullptr);
        // Clicks land where the row is on screen.
        for (QScrollArea *scroll : sheet->findChildren<QScrollArea *>())
            if (scroll->widget() && scroll->widget()->isAncestorOf(row))
                scroll->ensureWidgetVisible(row);
        // The click position is taken from the row's place on screen, so scrolling has to be
        // finished before the first click.
        settle();
        // Draws the row afresh on each call, so one helper serves all the resting states; the
        // label says which of them failed.
        const auto expectInk = [&](const QColor &box, const QColor &title, const char *when) {
            const OptionInk ink = drawnInk(row);
            EXPECT_TRUE(closeTo(ink.box, box)) << when << ": box drawn " << ink.box.name().toStdString();
            EXPECT_TRUE(closeTo(ink.title, title)) << when << ": title drawn " << ink.title.name().toStdString();
        };
        // Only the thin off box needs a drawn reference. The accent of the on box and both title
        // colours are compared directly.
        const QColor off = emptyBoxInk(Theme::faint);
        // Start from off whatever the stored value is.
        if (closeTo(drawnInk(row).box, Theme::accent)) {
            QTest::mouseClick(row, Qt::LeftButton);
            settle();
        }
        expectInk(off, Theme::dim, "off");

        QTest::mouseClick(row, Qt::LeftButton);
        // Forty milliseconds must leave the box at neither end. A change that jumped would already
        // show the accent, and one that had not begun would still match the off colour.
        AnimationClock::shared().advance(0.04);
        const OptionInk midway = drawnInk(row);
        EXPECT_FALSE(closeTo(midway.box, off) || closeTo(midway.box, Theme::accent))
            << "eases over, drawn " << midway.box.name().toStdString();
        settle();
        expectInk(Theme::accent, Theme::text2, "on");

        QTest::mouseClick(row, Qt::LeftButton);
        settle();
        expectInk(off, Theme::dim, "off again");
    }
}

// The model choices and the cap belong to the store, not to the mission draft. Each change must
// therefore reach MissionStore at once while the draft stays clean and the active mission stays
// the same.
TEST_F(SheetsInRoot, ModelSectionWritesThroughWithoutDirtying)
{
    MissionSheet *sheet = openMission();
    ASSERT_NE(sheet, nullptr);
    MissionStore &store = *manager->mission();
    // The full figure is the watcher's share plus the adjudicator's, 0.792 a day with the default
    // models. Turning ESCALATE off leaves the watcher's 0.495, shown as $0.50.
    EXPECT_TRUE(sheet->costLine()->text().startsWith("≈ $0.79/day"));
    EXPECT_TRUE(sheet->adjudicatorBox()->isVisible());

    // ESCALATE off: the box fades while lifting 4 points, then goes.
    auto *escalate = sheet->findChild<FlatButton *>("ESCALATE");
    ASSERT_NE(escalate, nullptr);
    QTest::mouseClick(escalate, Qt::LeftButton);
    // Read straight after the click with no settling: the setting is stored at once and only the
    // box takes its time to leave.
    EXPECT_FALSE(store.useAdjudicator());
    EXPECT_FALSE(sheet->model().dirty());
    EXPECT_TRUE(sheet->costLine()->text().startsWith("≈ $0.50/day")) << sheet->costLine()->text().toStdString();
    // Part way: the first tick of the animation may come late on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return sheet->adjudicatorOpacity() < 1.0; }));
    EXPECT_LT(sheet->adjudicatorOffset(), 0.0);
    // A negative offset means the box has moved up. The limit is the 4 points of travel plus half
    // a point of slack.
    EXPECT_GE(sheet->adjudicatorOffset(), -4.5);
    // The box may be hidden only once its fade is over. The long limit is there for slow machines
    // and costs nothing when the fade ends early.
    ASSERT_TRUE(waitUntil([&] { return !sheet->adjudicatorBox()->isVisible(); }, 10000));
    QTest::mouseClick(escalate, Qt::LeftButton);
    // Exact comparison is intended: the box has to come to rest at full opacity and zero offset,
    // not merely near them.
    ASSERT_TRUE(waitUntil([&] { return sheet->adjudicatorOpacity() == 1.0 && sheet->adjudicatorOffset() == 0.0; }, 10000));

    // The cap: a number is stored, junk reverts to the stored cap.
    sheet->capField()->setFocus();
    // Selecting first makes the typed text replace the stored cap instead of being added to it.
    sheet->capField()->selectAll();
    QTest::keyClicks(sheet->capField(), "2.5");
    press(Qt::Key_Return);
    EXPECT_DOUBLE_EQ(store.spend()->dailyCapUSD(), 2.5);
    // The cap field keeps Return for itself, so the sheet stays open and nothing is armed.
    EXPECT_TRUE(manager->showMission());
    sheet->capField()->selectAll();
    // A number parser may well accept this word, yet comparing any spend with NaN gives false, so
    // such a cap would never be reached. The field must refuse it and go back to 2.5.
    QTest::keyClicks(sheet->capField(), "nan");
    press(Qt::Key_Return);
    EXPECT_DOUBLE_EQ(store.spend()->dailyCapUSD(), 2.5);
    EXPECT_EQ(sheet->capField()->text(), "2.5");
    EXPECT_FALSE(sheet->model().dirty());
    EXPECT_EQ(store.activeID(), "builtin.general") << "Return in the cap field is not SAVE & ARM";
}

TEST_F(SheetsInRoot, SettingsEscapeAndStorage)
{
    SettingsSheet *sheet = openSettings();
    ASSERT_NE(sheet, nullptr);
    // The texts are read right after each setter without settling, so the open sheet has to follow
    // the manager immediately.
    manager->setStorageBytes(0);
    EXPECT_EQ(sheet->sizeText(), "Zero KB");
    EXPECT_EQ(sheet->countsText(), "0 FRAMES · 0 CLIPS");
    manager->setStorageBytes(1'500'000);
    manager->setClipCount(3);
    // Sizes count in thousands: 1,500,000 bytes is 1.5 MB, where steps of 1024 would give about
    // 1.43.
    EXPECT_EQ(sheet->sizeText(), "1.5 MB");
    EXPECT_EQ(sheet->countsText(), "0 FRAMES · 3 CLIPS");
    shot("settings-sheet");
    press(Qt::Key_Escape);
    EXPECT_FALSE(manager->showSettings());
}

// The key has three gates: the analyst is on, it is not busy, and no text field has focus. Each is
// shut in turn with the others open or beside the point, and only the last press, with all three
// open, may hand over a request.
TEST_F(SheetsInRoot, AnalyseKeyOnlyWhenEnabledIdleAndNotTyping)
{
    feeds[0]->setStatus(CameraFeed::Status::live);
    // A live camera with a picture gives the analyst something to look at. The empty request lists
    // below then come from the gates and not from a lack of frames.
    feeds[0]->setLatestFrame([] {
        auto f = Frame::allocate(Frame::Format::BGRA, 64, 48);
        // Fills by stride times height because a row may be padded beyond its 64 pixels of 4
        // bytes. Every byte becomes 90, an even grey.
        std::fill(f->mutablePlane(0), f->mutablePlane(0) + f->stride(0) * 48, uint8_t(90));
        return FramePtr(f);
    }());
    CloudAnalyst &analyst = *manager->analyst();
    SettingsSheet *sheet = openSettings();
    ASSERT_NE(sheet, nullptr);
    // The first argument switches the analyst on, the second marks it busy. The one-millisecond
    // wait after each change lets the panel catch up before it is read.
    analyst.setStandIn(false, false);
    QTest::qWait(1);
    EXPECT_EQ(sheet->analyst()->analyseButton(), nullptr) << "no button while the analyst is off";
    shot("settings-analyst-disabled");
    press(Qt::Key_A);
    QCoreApplication::processEvents();
    EXPECT_TRUE(analyst.handedRequests().isEmpty());

    analyst.setStandIn(true, true);
    QTest::qWait(1);
    // The button is fetched again after each change instead of being kept, since it does not exist
    // while the analyst is off.
    ASSERT_NE(sheet->analyst()->analyseButton(), nullptr);
    EXPECT_EQ(sheet->analyst()->analyseButton()->text(), "WORKING…");
    EXPECT_FALSE(sheet->analyst()->analyseButton()->isEnabled());
    EXPECT_EQ(sheet->analyst()->stampText(), "ANALYZING…");
    shot("settings-analyst-busy");
    press(Qt::Key_A);
    QCoreApplication::processEvents();
    EXPECT_TRUE(analyst.handedRequests().isEmpty()) << "busy";

    analyst.setStandIn(true, false);
    QTest::qWait(1);
    EXPECT_EQ(sheet->analyst()->analyseButton()->text(), "ANALYZE NOW [A]");
    // A throwaway field inside the sheet's card takes focus. The letter must end up in its text,
    // which shows that the press arrived and was used for typing rather than lost.
    auto *field = new QLineEdit(sheet->card());
    field->show();
    field->setFocus();
    press(Qt::Key_A);
    QCoreApplication::processEvents();
    EXPECT_TRUE(analyst.handedRequests().isEmpty()) << "typing";
    EXPECT_EQ(field->text(), "a");
    // Deleted before the last press, with focus then moved to the window, so nothing on the sheet
    // can claim the key as text.
    delete field;
    window->setFocus();
    press(Qt::Key_A);
    // Waits for exactly one request; a press that queued two before the first look would time out
    // here.
    ASSERT_TRUE(waitUntil([&] { return analyst.handedRequests().size() == 1; }));
    EXPECT_EQ(analyst.handedRequests()[0].trigger, "OPERATOR");
    EXPECT_TRUE(analyst.handedRequests()[0].explicitRequest);
    shot("settings-analyst");
}

// Opens one way out after another and reads the row after each. The green state is allowed only in
// the first step, where the AI mode is local, the uplink is off and no key is stored.
TEST_F(SheetsInRoot, PrivacyRowSaysLocalOnlyWhenNothingLeaves)
{
    SettingsSheet *sheet = openSettings();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(manager->uplink()->enabled());
    manager->setAIMode(DeviceManager::AIMode::local);
    EXPECT_TRUE(sheet->analyst()->privacyRow().ok);
    EXPECT_EQ(sheet->analyst()->privacyRow().value, "ALL LOCAL — NOTHING LEAVES THIS COMPUTER");
    // The uplink is still off, but frames now go to the cloud.
    manager->setAIMode(DeviceManager::AIMode::cloud);
    EXPECT_FALSE(sheet->analyst()->privacyRow().ok);
    EXPECT_EQ(sheet->analyst()->privacyRow().value, "FRAMES TO CLOUD AI");
    // Back to local with a key stored: the chat and mission setup use the cloud.
    manager->setAIMode(DeviceManager::AIMode::local);
    // Only a file changes here and no setter is called, so privacyRow() has to look for stored
    // keys when it is asked and not repeat an earlier answer.
    ASSERT_TRUE(writeFileAtomically(places.configFile("openrouter.key"), "sk-test"));
    EXPECT_FALSE(sheet->analyst()->privacyRow().ok);
    EXPECT_EQ(sheet->analyst()->privacyRow().value, "CHAT + MISSION SETUP TO CLOUD AI");
    // A voice key: spoken lines go to the cloud voice.
    ASSERT_TRUE(writeFileAtomically(places.configFile("elevenlabs.key"), "voice-key"));
    EXPECT_EQ(sheet->analyst()->privacyRow().value, "CHAT + MISSION SETUP TO CLOUD AI · CLOUD VOICE");
}

TEST_F(SheetsInRoot, AnalystStatusRowsStayOneLineAndCutALongValueInTheMiddle)
{
    SettingsSheet *sheet = openSettings();
    ASSERT_NE(sheet, nullptr);
    manager->setAIMode(DeviceManager::AIMode::local);
    ASSERT_TRUE(writeFileAtomically(places.configFile("openrouter.key"), "sk-test"));
    ASSERT_TRUE(writeFileAtomically(places.configFile("elevenlabs.key"), "voice-key"));
    // The mode ends where it started, but both calls are real changes. Setting local alone would
    // change nothing, and the row widgets could still show the text from before the key files.
    manager->setAIMode(DeviceManager::AIMode::cloud);
    manager->setAIMode(DeviceManager::AIMode::local); // rebuilds the rows
    settle();
    const QString value = sheet->analyst()->privacyRow().value;
    ASSERT_EQ(value, "CHAT + MISSION SETUP TO CLOUD AI · CLOUD VOICE");
    // The list follows child order, privacy first and engine second, which the use of rows[0]
    // below relies on.
    const QList<IntelStatusRow *> rows = sheet->analyst()->findChildren<IntelStatusRow *>("statusRow");
    ASSERT_EQ(rows.size(), 2) << "privacy and engine";
    for (IntelStatusRow *row : rows)
        EXPECT_EQ(row->height(), 14) << "one line, never wrapped";
    EXPECT_EQ(rows[0]->value(), value);
    EXPECT_FALSE(rows[0]->ok());
    // Narrower than the value: its start and its end stay, the middle goes.
    const QString cut = IntelStatusRow::fitted(QStringLiteral("PRIVACY"), value, 170);
    EXPECT_TRUE(cut.startsWith("CHAT")) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith("VOICE")) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_EQ(rows[0]->toolTip(), value) << "the whole value on hover";
}

// Follows the switches into OpsEngine and back out into the rows the panel lists. Dependent rows
// exist only while their switch is on, so control() is asked again for each click.
TEST_F(SheetsInRoot, OpsSwitchesAndChipsWriteThrough)
{
    SettingsSheet *sheet = openSettings();
    ASSERT_NE(sheet, nullptr);
    OpsEngine &ops = *manager->ops();
    OpsPanel *panel = sheet->ops();
    EXPECT_FALSE(panel->rows().contains("chips")) << "voice alerts start off";
    QTest::mouseClick(panel->control("VOICE ALERTS"), Qt::LeftButton);
    EXPECT_TRUE(ops.voiceAlerts());
    // The engine has the new value at once, but the row list is rebuilt through the event loop,
    // hence a short wait before rows() is read.
    QTest::qWait(1);
    ASSERT_TRUE(panel->rows().contains("chips"));
    QTest::mouseClick(panel->control("NOISE"), Qt::LeftButton);
    EXPECT_FALSE(ops.voiceOn(OpsEngine::VoiceCategory::noise));
    QTest::qWait(1);
    QTest::mouseClick(panel->control("VOICE ALERTS"), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_FALSE(panel->rows().contains("chips"));
    EXPECT_FALSE(ops.voiceOn(OpsEngine::VoiceCategory::noise)) << "mutes stay while the chips are hidden";
    QTest::mouseClick(panel->control("AUTO-CLIP ON MOTION"), Qt::LeftButton);
    EXPECT_TRUE(ops.autoClips());

    // The start hour is later than the end hour, so this window runs over midnight. Setting it
    // alone must not show the row; only the schedule switch does.
    ops.setArmWindow(22, 7);
    EXPECT_FALSE(panel->rows().contains("ARMED 22:00 – 07:00"));
    QTest::mouseClick(panel->control("AUTO-ARM SCHEDULE"), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_TRUE(panel->rows().contains("ARMED 22:00 – 07:00"));

    // The length slider moves in fives and the readout follows at once.
    EXPECT_EQ(panel->timelapseText(), "NEED 4+ SAVED FRAMES (HAVE 0)");
    // Each slider step is worth five seconds: 24 steps give 120 and 1 step gives 5.
    panel->lengthSlider()->setValue(24);
    EXPECT_DOUBLE_EQ(ops.timelapseSeconds(), 120.0);
    panel->lengthSlider()->setValue(1);
    EXPECT_DOUBLE_EQ(ops.timelapseSeconds(), 5.0);
    shot("settings-operations");
}

TEST_F(SheetsInRoot, CtrlPFiresPanicOnlyWhileSettingsAreOpen)
{
    OpsEngine &ops = *manager->ops();
    // The closed case has to come first. Once the latch is set, a later press that was ignored
    // would look the same as one that worked.
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(ops.panicLatched()) << "the sheet is closed";
    SettingsSheet *sheet = openSettings();
    ASSERT_NE(sheet, nullptr);
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(ops.panicLatched());
}

// OPEN FOLDER hands the evidence folder to the desktop's opener, and asks
// nothing for a folder that is not there.
TEST_F(SheetsInRoot, OpenFolderRunsTheOpenerOnlyForAnExistingFolder)
{
    const QString bin = home() + "/bin";
    const QString marker = home() + "/opened.txt";
    QDir().mkpath(bin);
    // A fake opener that appends its first argument to the marker file, one line per call, so the
    // test can see both whether it ran and what it was given.
    QFile script(bin + "/xdg-open");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + marker + "'\n").toUtf8());
    // Closing writes out the buffered text; the file also needs the execute permission set next
    // before it can be started as a program.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front of the existing PATH, so a lookup finds the fake before any installed opener
    // while sh and the rest remain reachable.
    qputenv("PATH", bin.toUtf8() + ":" + path);
    // No connection is registered under this name, so the object is not connected and nothing can
    // be asked over D-Bus. That leaves the opener program as the route.
    DesktopFileReveal reveal{QDBusConnection(QStringLiteral("none"))};
    platform.fileReveal = &reveal;

    SettingsSheet *sheet = openSettings();
    ASSERT_NE(sheet, nullptr);
    const QString folder = home() + "/Pictures/Kestrel";
    QDir(folder).removeRecursively();
    QTest::mouseClick(sheet->openFolderButton(), Qt::LeftButton);
    EXPECT_FALSE(QDir(folder).exists()) << "the folder is not created";
    // A fixed wait, because there is no event to wait for when nothing should happen. It gives a
    // wrongly started opener time to leave its mark.
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(marker));

    QDir().mkpath(folder);
    QTest::mouseClick(sheet->openFolderButton(), Qt::LeftButton);
    // Waits for content and not just for the file, since the shell creates it for the redirect
    // before printf has written anything.
    const bool opened = waitUntil([&] { return QFileInfo(marker).size() > 0; }, 30000);
    // Leaves a moment for an unwanted second call to arrive, which would add a line and break the
    // exact comparison at the end.
    QTest::qWait(50);
    // The environment and the raw pointer to a local object are put back ahead of the ASSERT on
    // the result, so a folder that never opened does not leave them behind.
    qputenv("PATH", path);
    platform.fileReveal = nullptr;
    ASSERT_TRUE(opened);
    QFile got(marker);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    // The opener is given a file URL, not a bare path. Trimming removes the newline the script
    // adds.
    EXPECT_EQ(QString::fromUtf8(got.readAll()).trimmed(), QUrl::fromLocalFile(folder).toString());
}

// The rail's card, on its own, in each of its readouts.
class Card : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        make();
        manager->mission()->manager = manager.get();
    }
    // Replaces any earlier card, so a reference from a previous call is dead after the next one.
    // The card is 300 wide and as high as its hint for the current readout.
    MissionCard &card()
    {
        view = std::make_unique<MissionCard>(manager->mission(), manager.get());
        view->resize(300, view->sizeHint().height());
        view->show();
        return *view;
    }
    // The id is the same every time, so arming again changes the one mission's readout and label
    // instead of adding another beside it.
    void arm(MissionSpec::Readout readout, std::optional<QString> label)
    {
        MissionSpec m;
        m.id = "M";
        m.name = "Dog Door";
        m.icon = "pawprint";
        m.directive = "How many dogs come in";
        m.readout = readout;
        m.countLabel = label;
        m.autoConfigured = true;
        manager->mission()->upsert(m);
        manager->mission()->activate("M");
    }
    void shoot(const QString &name)
    {
        // The height hint depends on what the card shows, so the size is taken again before each
        // picture.
        view->resize(300, view->sizeHint().height());
        QTest::qWait(1);
        saveScreen(view.get(), name);
    }
    std::unique_ptr<MissionCard> view;
};

// Takes one card through its readouts by arming the mission again. Local mode is set first because
// the warning needs both a readout and an AI mode that is not cloud.
TEST_F(Card, ReadoutsWarningAndMatches)
{
    manager->setAIMode(DeviceManager::AIMode::local);
    MissionCard &c = card();
    EXPECT_EQ(c.readout(), MissionCard::Readout::continuous);
    EXPECT_FALSE(c.cloudWarningShown()) << "no readout, no warning";
    EXPECT_FALSE(c.clockTicking());
    shoot("mission-card-continuous");

    arm(MissionSpec::Readout::count, "DOGS");
    EXPECT_EQ(c.readout(), MissionCard::Readout::tally);
    EXPECT_TRUE(c.cloudWarningShown());
    // Each call adds its count of 1, so five of them make the tally 5. The single record further
    // down carries a count of 9 and moves the figure from 0 to 9 by itself.
    for (int i = 0; i < 5; ++i)
        manager->mission()->record(true, QString("dog %1 came in through the door flap at speed").arg(i), 1, i * 2, "Porch",
                                   std::nullopt);
    EXPECT_EQ(c.figure(), "5");
    EXPECT_EQ(c.stateLine(), "TODAY · 5 THIS SESSION");
    ASSERT_EQ(c.matchLines().size(), 3) << "only the three newest";
    // The newest match comes first, so index 0 holds the last one recorded, dog 4.
    EXPECT_TRUE(c.matchLines()[0].endsWith("dog 4 came in through the door flap at speed"));
    shoot("mission-card-tally");
    QTest::mouseClick(c.resetButton(), Qt::LeftButton);
    EXPECT_EQ(c.figure(), "0");
    // figure() is the true count and shownFigure() the number on screen. They part only on the way
    // up: a reset jumps, an increase runs.
    EXPECT_EQ(c.shownFigure(), "0") << "a reset shows at once";
    manager->mission()->record(true, "a pack of dogs", 9, 1, "Porch", std::nullopt);
    EXPECT_EQ(c.figure(), "9");
    EXPECT_LT(c.shownFigure().toInt(), 9) << "the tally counts up";
    EXPECT_TRUE(waitUntil([&] { return c.shownFigure() == "9"; }, 10000));
    QTest::mouseClick(c.resetButton(), Qt::LeftButton);
    // The warning's own button changes the mode, which takes away the reason for the warning.
    QTest::mouseClick(c.cloudButton(), Qt::LeftButton);
    EXPECT_EQ(manager->aiMode(), DeviceManager::AIMode::cloud);
    EXPECT_FALSE(c.cloudWarningShown());

    arm(MissionSpec::Readout::duration, std::nullopt);
    EXPECT_EQ(c.readout(), MissionCard::Readout::clock);
    EXPECT_TRUE(c.clockTicking()) << "the clock redraws each second only while timing";
    EXPECT_EQ(c.stateLine(), "TODAY · STOPPED");
    shoot("mission-card-clock");
    arm(MissionSpec::Readout::none, std::nullopt);
    EXPECT_FALSE(c.clockTicking());

    // Raises the same manager flag that SheetsInRoot uses to open the mission sheet.
    QTest::mouseClick(c.editButton(), Qt::LeftButton);
    EXPECT_TRUE(manager->showMission());
}

// Follows the opacity of the whole column and of each row separately, stopping the clock part way
// each time. The first match fades the column in, later ones fade only their own row.
TEST_F(Card, RecentMatchesFadeInAndOutOnTheSharedClock)
{
    AnimationClock::shared().setManual(true);
    // Card's teardown does not touch the clock, so this guard returns it to running on every way
    // out, including a failed ASSERT.
    struct Restore
    {
        ~Restore() { AnimationClock::shared().setManual(false); }
    } restore;
    arm(MissionSpec::Readout::count, "DOGS");
    MissionCard &c = card();
    EXPECT_EQ(c.matchesShown(), 0);
    EXPECT_TRUE(c.matchLines().isEmpty());

    manager->mission()->record(true, "a dog at the flap", 1, 1, "Porch", std::nullopt);
    EXPECT_EQ(c.matchesShown(), 0) << "the column starts from nothing";
    AnimationClock::shared().advance(0.08);
    EXPECT_GT(c.matchesShown(), 0);
    EXPECT_LT(c.matchesShown(), 1);
    AnimationClock::shared().advance(2);
    EXPECT_EQ(c.matchesShown(), 1);
    EXPECT_EQ(c.matchRowShown(0), 1);

    // A second match joins a column already up: only its row fades in.
    manager->mission()->record(true, "another dog", 1, 2, "Porch", std::nullopt);
    EXPECT_EQ(c.matchesShown(), 1);
    // The new match takes index 0 and starts clear, while the old row moves to index 1 and must
    // bring its full opacity along.
    EXPECT_EQ(c.matchRowShown(0), 0);
    EXPECT_EQ(c.matchRowShown(1), 1) << "the older match stays as it was";
    AnimationClock::shared().advance(0.08);
    EXPECT_GT(c.matchRowShown(0), 0);
    EXPECT_LT(c.matchRowShown(0), 1);
    AnimationClock::shared().advance(2);
    EXPECT_EQ(c.matchRowShown(0), 1);

    // Cleared (a new mission starts): the rows fade out rather than vanish.
    MissionSpec other;
    other.id = "N";
    other.name = "Porch Watch";
    other.icon = "eye";
    other.directive = "Who comes to the porch";
    manager->mission()->upsert(other);
    manager->mission()->activate("N");
    // The data is gone at once while the column is still drawn: the fade works on what was shown,
    // not on the current list of matches.
    EXPECT_TRUE(c.matchLines().isEmpty());
    AnimationClock::shared().advance(0.08);
    EXPECT_GT(c.matchesShown(), 0);
    EXPECT_LT(c.matchesShown(), 1);
    const QWidget *column = c.findChild<QWidget *>("recentMatches");
    ASSERT_TRUE(column);
    EXPECT_TRUE(column->isVisible()) << "still fading";
    AnimationClock::shared().advance(2);
    EXPECT_EQ(c.matchesShown(), 0);
    // The column is hidden only when the fade has ended, so it does not stay on as an empty, fully
    // clear widget.
    EXPECT_FALSE(column->isVisible());
}

TEST_F(Card, SpendReadoutColourAndTooltip)
{
    SpendReadout r(manager->mission());
    EXPECT_EQ(r.amount(), manager->mission()->spend()->shortLabel());
    EXPECT_EQ(r.amountColour(), Theme::faint);
    EXPECT_TRUE(r.toolTip().startsWith("Cloud AI spend today — 0 calls."));
    // The readout already exists when the setting changes, so its tooltip has to follow the store
    // without being built again.
    manager->mission()->setUseAdjudicator(false);
    EXPECT_TRUE(r.toolTip().endsWith("Adjudicator: off"));
}

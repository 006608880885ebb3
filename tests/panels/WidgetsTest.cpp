/*
 * Drives the rail, footer, chat, activity deck and event log as an operator would, with clicks and
 * typed keys, and checks what reaches the controller and what the widgets then show. Each fixture
 * builds on PanelsEnv, which supplies the manager, its stored defaults and a wall clock that the
 * cases move by hand. Animations run on the separate AnimationClock, so a case makes a change,
 * reads the value at once, advances, and reads again. Widgets that a change may replace are looked
 * up afresh after it.
 */
#include "PanelsEnv.h"
#include "fakes/Screens.h"
#include "feeds/CameraFeed.h"
#include "platform/Defaults.h"
#include "missions/ChatEngine.h"
#include "ops/OpsEngine.h"
#include "ui/panels/ActivityFeedView.h"
#include "ui/panels/ChatView.h"
#include "ui/panels/EventLogView.h"
#include "intel/CloudAnalyst.h"
#include "intel/SpendMeter.h"
#include "missions/MissionStore.h"
#include "ui/kit/Theme.h"
#include "ui/panels/MiniTelemetryFooter.h"
#include "ui/panels/PanelText.h"
#include "ui/panels/SpendReadout.h"
#include "ui/panels/TelemetryRail.h"
#include "ui/panels/TelemetryRow.h"
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

class RailTest : public PanelsEnv
{
};

TEST_F(RailTest, OpensOnLiveEveryTimeAndKeepsTheOpenTabOnASecondClick)
{
    {
        // This rail is gone at the end of the block, so the second one shows that the open tab is
        // not remembered.
        TelemetryRail rail(manager.get());
        rail.resize(440, 900);
        rail.show();
        EXPECT_EQ(rail.tab(), TelemetryRail::Tab::activity);
        EXPECT_NE(rail.activity(), nullptr);
        EXPECT_NE(rail.footer(), nullptr);
        rail.tabButton(TelemetryRail::Tab::system)->click();
        EXPECT_EQ(rail.tab(), TelemetryRail::Tab::system);
        // The page of a tab that is not open does not exist, so a pointer to it must not be kept
        // across a switch.
        EXPECT_EQ(rail.activity(), nullptr);
        // Lets the selection finish its glide, or the rectangle read next would be one from midway
        // and the comparison below would fail.
        AnimationClock::shared().advance(1.0);
        const QRectF sel = rail.selectionRect();
        rail.tabButton(TelemetryRail::Tab::system)->click();
        EXPECT_EQ(rail.tab(), TelemetryRail::Tab::system);
        AnimationClock::shared().advance(1.0);
        EXPECT_EQ(rail.selectionRect(), sel);
        EXPECT_EQ(sel, QRectF(rail.tabButton(TelemetryRail::Tab::system)->geometry()));
    }
    TelemetryRail again(manager.get());
    EXPECT_EQ(again.tab(), TelemetryRail::Tab::activity);
}

TEST_F(RailTest, RestoreButtonSingularPluralAbsent)
{
    TelemetryRail rail(manager.get());
    rail.setTab(TelemetryRail::Tab::system);
    EXPECT_EQ(rail.restoreButton(), nullptr);
    manager->setDisabledOpticsCount(1);
    // Asked for again after each change of the count, because the button comes and goes with it.
    // The ASSERT ends the case before a null button is used.
    ASSERT_NE(rail.restoreButton(), nullptr);
    EXPECT_EQ(rail.restoreButton()->text(), "RESTORE 1 HIDDEN CAMERA");
    manager->setDisabledOpticsCount(3);
    ASSERT_NE(rail.restoreButton(), nullptr);
    EXPECT_EQ(rail.restoreButton()->text(), "RESTORE 3 HIDDEN CAMERAS");
    manager->setDisabledOpticsCount(0);
    EXPECT_EQ(rail.restoreButton(), nullptr);
}

TEST_F(RailTest, SystemRowsMarkAndMakeThePrimaryCameraAndTheAddButtonOpensTheSheet)
{
    const QList<CameraFeed *> feeds = wall({"A", "B"});
    TelemetryRail rail(manager.get());
    rail.resize(440, 900);
    rail.show();
    rail.setTab(TelemetryRail::Tab::system);
    auto rows = rail.systemList()->findChildren<TelemetryRow *>();
    ASSERT_EQ(rows.size(), 2);
    manager->setPrimaryID(std::nullopt);
    // The list can be rebuilt when the primary camera changes, so the rows are fetched again and
    // not reused. The same holds after the click below.
    rows = rail.systemList()->findChildren<TelemetryRow *>();
    EXPECT_FALSE(rows[0]->isPrimary());
    EXPECT_FALSE(rows[1]->isPrimary());
    click(rows[1], QPointF(40, 30));
    EXPECT_EQ(manager->primaryID(), feeds[1]->id());
    rows = rail.systemList()->findChildren<TelemetryRow *>();
    EXPECT_TRUE(rows[1]->isPrimary());
    EXPECT_EQ(rows[0]->removeHelp(), "Remove this network camera");

    // The button only raises a flag on the manager, and that flag is what is checked here.
    rail.addButton()->click();
    EXPECT_TRUE(manager->showAddFeed());
}

// The spend readout lives in whichever footer the LIVE tab shows, follows the
// AI mode, and sits between the camera count and the collapsed footer's dots
// whatever the width, the count or the amount.
TEST_F(RailTest, SpendReadoutSurvivesTabSwitchesAndNeverCoversTheCameraCount)
{
    // Local mode hides the readout, so cloud mode has to be on before the first placed(). The loop
    // ends in cloud mode too, ready for the second width.
    manager->setAIMode(DeviceManager::AIMode::cloud);
    for (int width : {360, 620}) {
        SCOPED_TRACE(width);
        wall({"A"});
        TelemetryRail rail(manager.get());
        rail.resize(width, 900);
        rail.show();
        // Looked up at each call because the footer belongs to the LIVE tab and a switch can
        // replace it. Null means that there is no footer or no readout in it.
        const auto readout = [&]() -> SpendReadout * {
            return rail.footer() ? rail.footer()->findChild<SpendReadout *>() : nullptr;
        };
        // Measures the free stretch of the header and checks that the readout lies inside it: to
        // the right of the camera count, against the trailing side, and vertically centred.
        const auto placed = [&](const char *when) {
            // A new amount reaches the footer as posted layout requests.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents();
            SpendReadout *spend = readout();
            ASSERT_NE(spend, nullptr) << when;
            ASSERT_TRUE(spend->isVisible()) << when;
            const MiniTelemetryFooter &footer = *rail.footer();
            const QRectF h = footer.headerRect();
            const int n = int(manager->feeds().size());
            // Has to be the font the header draws its count with, or the measured width would not
            // be the one on screen.
            const QFontMetricsF heading(Theme::mono(9, QFont::Bold));
            const double countRight = h.left() + 14 + heading.horizontalAdvance(PanelText::camerasHeader(n));
            // A collapsed footer draws one dot per camera, 12 wide each. Twelve cameras take 144,
            // so the readout then ends 146 before the header's right edge; expanded it ends 2
            // before it.
            const double dots = footer.expanded() ? 0 : n * 12.0;
            const QRect r = spend->geometry();
            // The readout must have its full size: a squeezed one could pass the position checks
            // with its amount cut off.
            EXPECT_EQ(r.size(), spend->sizeHint()) << when;
            EXPECT_GE(r.left(), countRight) << when << ": over the camera count";
            EXPECT_NEAR(r.left() + r.width(), h.right() - dots - 2, 1.0) << when << ": at the trailing side";
            EXPECT_NEAR(r.center().y(), h.center().y(), 1.0) << when;
        };
        placed("first shown");
        // An ASSERT inside placed() leaves only the lambda. This one ends the case itself, before
        // the lines below use a readout that is not there.
        ASSERT_NE(readout(), nullptr) << "the rail's footer shows no spend";
        rail.tabButton(TelemetryRail::Tab::system)->click();
        rail.tabButton(TelemetryRail::Tab::activity)->click();
        placed("LIVE again");
        rail.tabButton(TelemetryRail::Tab::ask)->click();
        rail.tabButton(TelemetryRail::Tab::activity)->click();
        placed("LIVE a third time");

        wall({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"});
        placed("more cameras");
        rail.footer()->toggle();
        // Covers the time the footer takes to close, so the header is measured at its final place.
        AnimationClock::shared().advance(0.25);
        placed("collapsed, before the dots");
        const int narrow = readout()->sizeHint().width();
        // The manager, and the spend recorded with it, is the same for both widths, so the second
        // round needs a far larger count for the amount to become wider once more.
        const qint64 tokens = width == 360 ? 4'000'000'000'000 : 4'000'000'000'000'000;
        manager->mission()->spend()->record("x", tokens, tokens);
        // Without a wider amount the next placed() would only repeat the earlier check.
        ASSERT_GT(readout()->sizeHint().width(), narrow);
        placed("a wider amount");
        saveScreen(&rail, QStringLiteral("panels_rail_live_spend_%1").arg(width));
        rail.resize(width + 40, 900);
        placed("wider rail");
        // The open or closed state is stored and outlives the footer, so it is set back to open
        // for the next width.
        rail.footer()->toggle();

        manager->setAIMode(DeviceManager::AIMode::local);
        // The readout is still there but hidden, which is why readout() can be used without a null
        // check.
        EXPECT_FALSE(readout()->isVisible()) << "local mode shows no spend";
        rail.tabButton(TelemetryRail::Tab::system)->click();
        rail.tabButton(TelemetryRail::Tab::activity)->click();
        EXPECT_FALSE(readout()->isVisible());
        manager->setAIMode(DeviceManager::AIMode::cloud);
        placed("cloud again");
    }
}

class FooterTest : public PanelsEnv
{
};

TEST_F(FooterTest, TapOnAHiddenCameraShowsItFirstThenMakesItPrimary)
{
    const QList<CameraFeed *> feeds = wall({"A", "B"});
    manager->setPrimaryID(feeds[0]->id());
    feeds[1]->setHiddenFromGrid(true);
    MiniTelemetryFooter footer(manager.get());
    footer.resize(420, footer.targetHeight());
    footer.show();
    ASSERT_TRUE(footer.expanded());

    // Each handler notes the camera's state at the moment of the signal, so the list shows both
    // the order of the two changes and what a listener would see.
    QStringList order;
    QObject::connect(feeds[1], &CameraFeed::hiddenFromGridChanged, &footer, [&] {
        order << QStringLiteral("shown:%1").arg(feeds[1]->hiddenFromGrid() ? "no" : "yes");
    });
    QObject::connect(manager.get(), &DeviceManager::primaryIDChanged, &footer, [&] {
        // The camera is already back on the grid when it becomes primary.
        order << QStringLiteral("primary:%1").arg(feeds[1]->hiddenFromGrid() ? "hidden" : "visible");
    });
    // Aimed 80 to the left of the centre so that it lands on the line itself and not on its hide
    // control.
    click(&footer, footer.lineRect(1).center() - QPointF(80, 0));
    EXPECT_EQ(order, QStringList({"shown:yes", "primary:visible"}));
    EXPECT_EQ(manager->primaryID(), feeds[1]->id());

    // A visible camera only becomes primary.
    order.clear();
    click(&footer, footer.lineRect(0).center() - QPointF(80, 0));
    // A single entry is the point here: no change of visibility came before it. The word in it
    // still speaks of the second camera, which the first click put back on the grid.
    EXPECT_EQ(order, QStringList({"primary:visible"}));
    EXPECT_FALSE(feeds[0]->hiddenFromGrid());

    // The line's own hide control hides without changing the primary camera.
    manager->setPrimaryID(feeds[0]->id());
    click(&footer, footer.hideRect(1).center());
    EXPECT_TRUE(feeds[1]->hiddenFromGrid());
    EXPECT_EQ(manager->primaryID(), feeds[0]->id());
}

TEST_F(FooterTest, HeaderTogglesAndTheStateOutlivesTheFooter)
{
    wall({"A", "B", "C"});
    {
        MiniTelemetryFooter footer(manager.get());
        footer.resize(420, footer.targetHeight());
        footer.show();
        // Read before the click, since targetHeight() changes as soon as the footer is toggled.
        const int open = footer.targetHeight();
        click(&footer, footer.headerRect().center());
        EXPECT_FALSE(footer.expanded());
        EXPECT_LT(footer.targetHeight(), open);
        // The target changes at once, but the real height only reaches it when the 0.25 s have
        // passed.
        AnimationClock::shared().advance(0.25);
        EXPECT_EQ(footer.height(), footer.targetHeight());
        // A closed footer has no lines to hit, so a click in that place cannot pick a camera.
        EXPECT_FALSE(footer.lineAt(footer.lineRect(0).center()));
    }
    EXPECT_EQ(defaults->boolValue(MiniTelemetryFooter::expandedKey), std::optional<bool>(false));
    // Opens the stored settings again, so the new footer can know the state only from what the
    // first one saved.
    reopenDefaults();
    MiniTelemetryFooter next(manager.get());
    EXPECT_FALSE(next.expanded());
}

class ChatTest : public PanelsEnv
{
protected:
    // A transcript in the test's hands, answering like the engine: blank
    // questions and questions while thinking are not taken.
    QList<ChatView::Message> messages;
    // Stays true after an accepted question until the case clears it. The view notices such a
    // change only when refresh() is called.
    bool thinking = false;
    // Holds every text handed to the port, the refused ones included, since it is filled before
    // the check.
    QStringList asked;
    int clears = 0;

    // Builds a port whose functions work on the fixture's own fields, so a case can play the
    // engine by changing them.
    ChatView::Port port()
    {
        ChatView::Port p;
        p.messages = [this] { return messages; };
        p.thinking = [this] { return thinking; };
        p.ask = [this](const QString &q) {
            asked << q;
            // The return value tells the view whether the question was taken. Refused questions
            // add no message and do not start the thinking state.
            if (thinking || q.trimmed().isEmpty())
                return false;
            messages << ChatView::Message{QUuid::createUuid(), "user", q, {}};
            thinking = true;
            return true;
        };
        p.clear = [this] {
            ++clears;
            messages.clear();
        };
        // Becomes null by itself when the manager is destroyed, so open can still be called
        // afterwards and does nothing. ThumbnailsOpenTheFrameViewerAndTextIsSelectable relies on
        // this.
        QPointer<DeviceManager> dm = manager.get();
        p.open = [dm](const Snapshot &s) {
            if (dm)
                dm->openViewer(s);
        };
        return p;
    }
};

TEST_F(ChatTest, SendPassesTheRawTextAndClearsTheField)
{
    ChatView chat(port());
    chat.resize(420, 700);
    chat.show();
    EXPECT_TRUE(chat.welcomeShown());
    EXPECT_FALSE(chat.clearShown());
    EXPECT_FALSE(chat.sendEnabled());

    chat.field()->setText("  Who came by?  ");
    EXPECT_TRUE(chat.sendEnabled());
    chat.sendButton()->click();
    // The blanks at both ends are still there: trimming is left to the engine, and the view passes
    // on what was typed.
    EXPECT_EQ(asked, QStringList({"  Who came by?  "}));
    EXPECT_EQ(chat.input(), "");
    EXPECT_FALSE(chat.welcomeShown());
    EXPECT_TRUE(chat.thinkingShown());
    EXPECT_TRUE(chat.clearShown());

    // Blank text: sent, ignored, and the field clears.
    thinking = false;
    // Without this the view would still believe an answer is pending and would keep sending
    // disabled.
    chat.refresh();
    chat.field()->setText("   ");
    EXPECT_TRUE(chat.sendEnabled());
    QTest::keyClick(chat.field(), Qt::Key_Return);
    // The port refuses blank text, yet the field is emptied, unlike a real question that is
    // refused, which stays in the field. The message count stays at 1 because nothing was added.
    EXPECT_EQ(asked.last(), "   ");
    EXPECT_EQ(chat.input(), "");
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(ChatTest, TheWelcomePanelFadesOnlyWhenItsChangeIsAnimated)
{
    ChatView chat(port());
    chat.resize(420, 700);
    chat.show();
    // Passing this to refresh() is what makes a change animated; calling refresh() without it
    // swaps the forms at once.
    const Animation motion = Animation::easeInOut(0.3);

    // Plain changes (as the engine's) swap the forms at once.
    messages << ChatView::Message{QUuid::createUuid(), "user", "Who came by?", {}};
    // With no animation given, both the form and its opacity are already final when refresh()
    // returns.
    chat.refresh();
    EXPECT_FALSE(chat.welcomeShown());
    EXPECT_EQ(chat.welcomeOpacity(), 0.0);
    messages.clear();
    chat.refresh();
    EXPECT_EQ(chat.welcomeOpacity(), 1.0);

    // Leaving inside an animation: the list is there at once, the panel fades over it.
    messages << ChatView::Message{QUuid::createUuid(), "user", "Who came by?", {}};
    chat.refresh(motion);
    EXPECT_FALSE(chat.welcomeShown());
    // The two answers differ on purpose: welcomeShown() tells which form is current, and
    // welcomeOpacity() how much of the panel can still be seen.
    EXPECT_EQ(chat.welcomeOpacity(), 1.0);
    AnimationClock::shared().advance(0.15);
    EXPECT_GT(chat.welcomeOpacity(), 0.0);
    EXPECT_LT(chat.welcomeOpacity(), 1.0);
    // Coming back half-way turns round from where it got to.
    const double midway = chat.welcomeOpacity();
    messages.clear();
    chat.refresh(motion);
    EXPECT_TRUE(chat.welcomeShown());
    // Starting again from 0 would make the panel blink, so the fade back begins at the opacity it
    // had reached.
    EXPECT_NEAR(chat.welcomeOpacity(), midway, 1e-9);
    AnimationClock::shared().advance(0.1);
    EXPECT_GT(chat.welcomeOpacity(), midway);
    EXPECT_LT(chat.welcomeOpacity(), 1.0);
    AnimationClock::shared().advance(1.0);
    EXPECT_EQ(chat.welcomeOpacity(), 1.0);

    // A plain change during a fade ends it where the form now is.
    messages << ChatView::Message{QUuid::createUuid(), "user", "Who came by?", {}};
    chat.refresh(motion);
    // Leaves the fade unfinished, so the plain refresh() below has something to cut short.
    AnimationClock::shared().advance(0.1);
    messages.clear();
    chat.refresh();
    EXPECT_TRUE(chat.welcomeShown());
    EXPECT_EQ(chat.welcomeOpacity(), 1.0);
}

TEST_F(ChatTest, AQuestionTypedWhileAnAnswerIsPendingIsKept)
{
    ChatView chat(port());
    chat.show();
    // Goes through the port like a typed question and so sets thinking, which the rest of the case
    // depends on.
    chat.askSuggestion(2);
    EXPECT_EQ(asked, QStringList({"Summarize the last hour"}));
    ASSERT_TRUE(thinking);

    chat.field()->setText("and the garage?");
    // The text alone would enable sending; it is the pending answer that blocks it.
    EXPECT_FALSE(chat.sendEnabled());
    EXPECT_FALSE(chat.suggestionsEnabled());
    QTest::keyClick(chat.field(), Qt::Key_Return);
    // Called directly as well as through the Return key, because the disabled button guards
    // neither way.
    chat.send();
    EXPECT_EQ(chat.input(), "and the garage?");
    // The view itself holds the question back. It never reaches the port, so the single entry is
    // still the suggestion.
    EXPECT_EQ(asked.size(), 1);

    // The answer arrives: the kept question can go.
    messages << ChatView::Message{QUuid::createUuid(), "assistant", "Nobody.", {}};
    thinking = false;
    chat.refresh();
    EXPECT_TRUE(chat.sendEnabled());
    EXPECT_TRUE(chat.suggestionsEnabled());
    QTest::keyClick(chat.field(), Qt::Key_Return);
    EXPECT_EQ(asked.last(), "and the garage?");
    EXPECT_EQ(chat.input(), "");
}

TEST_F(ChatTest, AQuestionTheEngineRefusesStaysInTheField)
{
    ChatView::Port p = port();
    p.ask = [this](const QString &q) {
        asked << q;
        // Here thinking() says false and ask() still refuses. The view cannot know this
        // beforehand, so it must clear the field only after the port has accepted the question.
        return false; // e.g. an answer started elsewhere a moment ago
    };
    ChatView chat(p);
    chat.field()->setText("still there?");
    chat.send();
    EXPECT_EQ(asked, QStringList({"still there?"}));
    EXPECT_EQ(chat.input(), "still there?");
}

TEST_F(ChatTest, ThumbnailsOpenTheFrameViewerAndTextIsSelectable)
{
    // The second frame carries markup in its trigger text, to show that such text is not rendered.
    const Snapshot a = frame("CAM-A", "MOTION"), b = frame("CAM-B", "<b>MANUAL</b>");
    messages << ChatView::Message{QUuid::createUuid(), "user", "door?", {}};
    messages << ChatView::Message{QUuid::createUuid(), "assistant", "Someone at 14:02.", {a, b}};
    // A role that is neither user nor assistant still gets a bubble, hence the three texts
    // expected below.
    messages << ChatView::Message{QUuid::createUuid(), "system", "odd role", {}};
    ChatView chat(port());
    chat.resize(420, 700);
    chat.show();
    const QList<QWidget *> thumbs = chat.thumbnails();
    // The list covers the whole transcript, so its two entries are the frames of the one answer,
    // in their order.
    ASSERT_EQ(thumbs.size(), 2);
    EXPECT_EQ(thumbs[1]->size(), QSize(92, 58));
    EXPECT_EQ(thumbs[0]->toolTip(), "CAM-A · MOTION — click to view");
    // Qt shows a tooltip as rich text when it looks like markup, so the text has to be escaped to
    // appear as it was typed.
    EXPECT_EQ(thumbs[1]->toolTip(), "CAM-B · &lt;b&gt;MANUAL&lt;/b&gt; — click to view"); // shown as typed
    click(thumbs[1], QPointF(40, 20));
    // The viewer's frame is optional, and an empty one must end the case before it is
    // dereferenced.
    ASSERT_TRUE(manager->viewerSnapshot().has_value());
    EXPECT_EQ(manager->viewerSnapshot()->id, b.id);

    const QList<QLabel *> texts = chat.bubbleTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1]->text(), "Someone at 14:02.");
    // Plain text keeps any markup in an answer from being rendered.
    EXPECT_EQ(texts[1]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(texts[1]->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Gone controller: the tap does nothing.
    manager->closeViewer();
    // From here on the QPointer in the port is null while the chat lives on. A raw pointer would
    // dangle in the click that follows.
    manager.reset();
    click(chat.thumbnails()[0], QPointF(40, 20));
}

TEST_F(ChatTest, ScrollsOnlyWhenTheMessageCountChanges)
{
    ChatView chat(port());
    chat.resize(420, 400);
    chat.show();
    // Showing the view may scroll already, so the counts are taken relative to this value.
    const int before = chat.scrolls();
    chat.askSuggestion(0);
    // The question and the thinking line appear together and cause one scroll.
    EXPECT_EQ(chat.scrolls(), before + 1);
    thinking = false;
    chat.refresh(); // the thinking line going away alone does not scroll
    EXPECT_EQ(chat.scrolls(), before + 1);
    chat.refresh();
    EXPECT_EQ(chat.scrolls(), before + 1);
    messages.clear();
    chat.refresh(); // count drops to zero: nothing to scroll to
    EXPECT_EQ(chat.scrolls(), before + 1);
    EXPECT_TRUE(chat.welcomeShown());
}

TEST_F(ChatTest, AutoScrollGlidesToTheNewestMessage)
{
    // Twelve wrapped lines are taller than the 400 high view; without an overflow there would be
    // nothing to scroll.
    for (int i = 0; i < 12; ++i)
        messages << ChatView::Message{QUuid::createUuid(), i % 2 ? "assistant" : "user",
                                      QStringLiteral("Line %1 of a transcript long enough to scroll, with words.").arg(i),
                                      {}};
    ChatView chat(port());
    chat.resize(420, 400);
    chat.show();
    chat.refresh();
    QCoreApplication::processEvents();
    // Ends the glide that belongs to opening the view, so it cannot mix with the one under test.
    AnimationClock::shared().advance(1);
    QScrollBar *bar = chat.transcript()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the transcript overflows";
    bar->setValue(0); // the reader went back to the start

    messages << ChatView::Message{QUuid::createUuid(), "assistant", "The newest answer.", {}};
    chat.refresh();
    // The new bubble has to be laid out first, as the bar's maximum and the scroll target both
    // depend on its height.
    QCoreApplication::processEvents();
    const int target = chat.scrollTarget();
    // The newest message's row ends at the bottom (the list's own margin below it).
    EXPECT_GE(target, bar->maximum() - 12);
    EXPECT_LE(target, bar->maximum());
    EXPECT_EQ(bar->value(), 0) << "no jump";
    AnimationClock::shared().advance(0.15);
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), target) << "on its way";
    AnimationClock::shared().advance(1);
    EXPECT_EQ(bar->value(), target);

    // Taking the bar stops a glide under way.
    bar->setValue(0);
    messages << ChatView::Message{QUuid::createUuid(), "user", "And then?", {}};
    chat.refresh();
    QCoreApplication::processEvents();
    AnimationClock::shared().advance(0.1);
    // The position a little way into the glide. It must still be the same a whole second later.
    const int held = bar->value();
    // This is the signal Qt sends when the handle is grabbed with the mouse. If the glide went on,
    // it would pull the handle away from the reader.
    emit bar->sliderPressed();
    AnimationClock::shared().advance(1);
    EXPECT_EQ(bar->value(), held);
}

TEST_F(ChatTest, ALongAnswerIsShownToItsLastLine)
{
    const QString answer = QStringLiteral(
        "Three things stood out. At 13:12 a fox crossed the lawn from the hedge to the shed and stayed by the compost "
        "for about two minutes before leaving the way it came. At 14:40 a neighbour's cat sat on the fence for most of "
        "an hour.\n\nNothing else moved apart from the trees in the wind; the garden camera saw no people after 16:07.");
    messages << ChatView::Message{QUuid::createUuid(), "user", "What happened in the garden?", {}}
             << ChatView::Message{QUuid::createUuid(), "assistant", answer, {}};
    // The width decides how often the text wraps and so how tall the bubble must be. A new view
    // for each width keeps an earlier layout from helping.
    for (int width : {320, 440, 600}) {
        ChatView chat(port());
        chat.resize(width, 640);
        chat.show();
        QCoreApplication::processEvents();
        AnimationClock::shared().advance(1);
        QLabel *text = chat.bubbleTexts().last();
        ASSERT_EQ(text->text(), answer);
        QWidget *bubble = text->parentWidget();
        // The whole text fits inside its bubble: nothing below the last line is cut.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << width;
        // The label's geometry is given in the bubble's coordinates, so its bottom can be compared
        // with the bubble's height directly.
        EXPECT_LE(text->geometry().bottom(), bubble->height()) << width;
        // The row around the bubble must be at least as tall, or it would cut the bubble itself.
        EXPECT_GE(bubble->parentWidget()->height(), bubble->height()) << width;
    }
}

TEST_F(ChatTest, AnswersSpaceTheirLinesAndQuestionsCastAShadow)
{
    const QString longText = QStringLiteral(
        "A courier came to the front door at 14:02 and left a parcel on the step; nobody else has been there since "
        "the morning, and the side gate stayed shut all afternoon.");
    messages << ChatView::Message{QUuid::createUuid(), "user", longText, {}}
             << ChatView::Message{QUuid::createUuid(), "assistant", longText, {}};
    ChatView chat(port());
    chat.resize(420, 640);
    chat.show();
    QCoreApplication::processEvents();
    AnimationClock::shared().advance(1);
    const QList<QLabel *> texts = chat.bubbleTexts();
    ASSERT_EQ(texts.size(), 2);
    QLabel *question = texts[0], *answer = texts[1];
    EXPECT_EQ(answer->text(), longText) << "still the plain text";
    EXPECT_EQ(answer->textFormat(), Qt::PlainText);

    // The same text at the same width: the answer's lines stand 2.5 further apart.
    const QFontMetricsF fm(answer->font());
    const int width = answer->width();
    // A plain label with the same font, text, wrapping and selection flags serves as the measure,
    // so the line spacing is the one difference left.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    plain.setFont(answer->font());
    plain.setText(longText);
    plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Height divided by line spacing gives the number of lines, and rounding removes the small
    // remainder.
    const int lines = int(std::lround(plain.heightForWidth(width) / fm.lineSpacing()));
    // With three lines the expected difference is 5, which is outside the tolerance of 2.5 around
    // zero. With two lines it would be 2.5, and an answer without any spacing would pass.
    ASSERT_GE(lines, 3);
    // The extra space lies between lines, so there is one gap fewer than lines: four lines give 3
    // x 2.5 = 7.5.
    EXPECT_NEAR(answer->heightForWidth(width) - plain.heightForWidth(width), (lines - 1) * 2.5, 2.5) << lines;
    EXPECT_GE(answer->height(), answer->heightForWidth(width)) << "the bubble makes room for the spacing";

    // Under the question bubble its accent shadow, 2 down; under the answer none.
    QWidget *body = chat.transcript()->widget();
    // Grabs the whole content and not the visible part, so the positions computed next hold
    // wherever the list is scrolled.
    const QImage shot = body->grab().toImage();
    const QRect q(question->parentWidget()->mapTo(body, QPoint(0, 0)), question->parentWidget()->size());
    const QRect a(answer->parentWidget()->mapTo(body, QPoint(0, 0)), answer->parentWidget()->size());
    // The bottom left corner lies outside the bubbles and gives the bare background to compare
    // with.
    const QColor panel = shot.pixelColor(2, body->height() - 2);
    // How much greener a pixel is than the background, in steps of 255. Comparing with the
    // background keeps the check free of the panel's own colour.
    auto greener = [&](QPoint at) { return shot.pixelColor(at).green() - panel.green(); };
    EXPECT_GT(greener(QPoint(q.center().x(), q.bottom() + 2)), 6) << "a green glow below the question";
    EXPECT_LE(std::abs(greener(QPoint(a.center().x(), a.bottom() + 4))), 2) << "nothing below the answer";
}

TEST_F(ChatTest, OverTheControllersEngineWithoutAKey)
{
    ChatView chat(manager->chat());
    chat.show();
    QTest::keyClicks(chat.field(), "  who was here?  ");
    QTest::keyClick(chat.field(), Qt::Key_Return);
    EXPECT_EQ(chat.input(), "");
    // Without a key the engine answers straight away with a message of its own, so question and
    // answer are both there with no waiting.
    ASSERT_EQ(manager->chat()->messages().size(), 2);
    // Here it is the engine that has trimmed the blanks; the view sends the text as typed.
    EXPECT_EQ(manager->chat()->messages()[0].text, "who was here?");
    EXPECT_EQ(chat.bubbleTexts().size(), 2);
    EXPECT_FALSE(chat.welcomeShown());
}

class DeckTest : public PanelsEnv
{
protected:
    // Builds an analyst's reply as JSON. The observation goes in without escaping, so it must not
    // contain quotes, backslashes or a percent sign followed by a digit.
    static QString reply(const char *observation, int priority)
    {
        return QStringLiteral("{\"observation\":\"%1\",\"delta\":\"NONE\",\"match\":false,\"subject\":\"\","
                              "\"count_delta\":0,\"priority\":%2,\"tags\":[]}")
            .arg(observation)
            .arg(priority);
    }
};

TEST_F(DeckTest, TheSearchTextLivesInTheOperationsEngine)
{
    manager->narrate("Parcel at the door", LogEntry::Level::info);
    manager->narrate("Quiet garage", LogEntry::Level::info);
    {
        ActivityFeedView deck(manager.get(), manager->analyst());
        deck.show();
        QTest::keyClicks(deck.searchField(), "parcel");
        EXPECT_EQ(manager->ops()->searchQuery(), "parcel");
        EXPECT_EQ(deck.model().shown().size(), 1);
        // Changed in the engine and not in the field, to show that the text travels in this
        // direction too and that the list narrows with it.
        manager->ops()->setSearchQuery(QStringLiteral("garage"));
        EXPECT_EQ(deck.searchField()->text(), "garage");
        ASSERT_EQ(deck.model().shown().size(), 1);
        EXPECT_EQ(deck.model().shown()[0].text, "Quiet garage");
    }
    // The first deck is gone, so the search text can come only from the engine.
    ActivityFeedView again(manager.get(), manager->analyst());
    EXPECT_EQ(again.searchQuery(), "garage");
    EXPECT_TRUE(again.clearShown());
    EXPECT_EQ(again.model().shown().size(), 1);
}

TEST_F(DeckTest, TapOpensAFrameOnlyForLinesWithAFrameStillOnFile)
{
    const Snapshot s = frame("CAM-A", "MOTION");
    manager->setSnapshots({s});
    manager->narrate("Plain line", LogEntry::Level::info, QStringLiteral("CAM-B"));
    manager->narrate("Movement at the door", LogEntry::Level::alert, QStringLiteral("CAM-A"), s.id);
    // This id belongs to no frame on file, as when the frame of an old line has been removed.
    manager->narrate("Pruned frame", LogEntry::Level::warn, QStringLiteral("CAM-A"), QUuid::createUuid());
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(420, 600);
    deck.show();
    ASSERT_EQ(deck.model().shown().size(), 3);
    EXPECT_EQ(deck.model().shown()[1].text, "Movement at the door");

    click(deck.viewport(), deck.rowRect(2).center()); // newest first: "Plain line" is last
    EXPECT_FALSE(manager->viewerSnapshot());
    // Row 0 is the line with the missing frame. It carries an id, but that alone does not open the
    // viewer.
    click(deck.viewport(), deck.rowRect(0).center());
    EXPECT_FALSE(manager->viewerSnapshot());
    click(deck.viewport(), deck.rowRect(1).center());
    // Stops here if the viewer stayed empty, as the next line dereferences it.
    ASSERT_TRUE(manager->viewerSnapshot());
    EXPECT_EQ(manager->viewerSnapshot()->id, s.id);
}

TEST_F(DeckTest, FilterTabsSearchAndClear)
{
    manager->narrate("Movement in the yard", LogEntry::Level::alert, QStringLiteral("CAM-A"));
    manager->narrate("Quiet evening", LogEntry::Level::info, QStringLiteral("CAM-A"));
    manager->narrate("movement by the gate", LogEntry::Level::info, QStringLiteral("CAM-B"));
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(420, 600);
    deck.show();
    EXPECT_FALSE(deck.clearShown());
    click(deck.viewport(), deck.tabRect(1).center());
    EXPECT_EQ(manager->activityFilter(), DeviceManager::ActivityFilter::alerts);
    EXPECT_EQ(deck.model().shown().size(), 1);
    AnimationClock::shared().advance(1.0);
    // The underline's position counts in tabs, so 1.0 means that it has come to rest under the
    // second one.
    EXPECT_NEAR(deck.underlineAt(), 1.0, 1e-3);

    QTest::keyClicks(deck.searchField(), "GATE");
    EXPECT_EQ(deck.searchQuery(), "GATE");
    EXPECT_TRUE(deck.clearShown());
    // The search works within the open tab: the line about the gate is no alert, so nothing is
    // left to show here.
    EXPECT_TRUE(deck.model().shown().isEmpty());
    EXPECT_EQ(deck.noticeText(), "No activity matches “GATE”.");
    click(deck.viewport(), deck.tabRect(3).center()); // switching the tab keeps the search
    EXPECT_EQ(deck.searchQuery(), "GATE");
    ASSERT_EQ(deck.model().shown().size(), 1);
    EXPECT_EQ(deck.model().shown()[0].text, "movement by the gate");

    click(deck.viewport(), deck.clearRect().center());
    EXPECT_EQ(deck.searchQuery(), "");
    EXPECT_EQ(deck.searchField()->text(), "");
    EXPECT_FALSE(deck.clearShown());
    // Clearing the search leaves the tab as it was, so the two info lines are shown and not all
    // three.
    EXPECT_EQ(deck.model().shown().size(), 2);
}

TEST_F(DeckTest, OnlyNewLinesSlideIn)
{
    manager->narrate("First", LogEntry::Level::alert);
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(420, 600);
    deck.show();
    EXPECT_EQ(deck.entrance(0), 1.0); // what was there when the deck opened is simply there
    manager->narrate("Second", LogEntry::Level::info);
    ASSERT_EQ(deck.model().shown()[0].text, "Second");
    // A new line starts at 0 and rises to 1, while the line it pushed down keeps its finished
    // value.
    EXPECT_EQ(deck.entrance(0), 0.0);
    EXPECT_EQ(deck.entrance(1), 1.0);
    AnimationClock::shared().advance(0.2);
    EXPECT_GT(deck.entrance(0), 0.0);
    EXPECT_LT(deck.entrance(0), 1.0);
    AnimationClock::shared().advance(0.2);
    EXPECT_EQ(deck.entrance(0), 1.0);
    // Lines coming back with a filter change do not enter again.
    manager->setActivityFilter(DeviceManager::ActivityFilter::alerts);
    manager->setActivityFilter(DeviceManager::ActivityFilter::all);
    // "Second" is no alert, so it left the list and came back. Its entrance is not played again,
    // because it was not new.
    EXPECT_EQ(deck.entrance(0), 1.0);
}

TEST_F(DeckTest, LinesTheControllerDropsFadeOutWhereTheyStood)
{
    for (int i = 0; i < 250; ++i)
        manager->narrate(QStringLiteral("Line %1").arg(i), LogEntry::Level::info);
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(420, 600);
    deck.show();
    // Noted while the line still exists; afterwards the id is the only way to ask the deck about
    // it.
    const QUuid oldest = manager->activity().last().id;
    ASSERT_EQ(manager->activity().last().text, "Line 0");
    EXPECT_FALSE(deck.leaving(oldest));

    manager->narrate("Line 250", LogEntry::Level::info); // the controller keeps 250: "Line 0" goes
    ASSERT_NE(manager->activity().last().id, oldest);
    // An empty result means that the line is not leaving; otherwise the value is the opacity that
    // is left, starting at 1.
    ASSERT_TRUE(deck.leaving(oldest));
    EXPECT_EQ(*deck.leaving(oldest), 1.0);
    // It stays under the lines that remain, where the push of the new line
    // put it, and not over the line now last.
    const QRectF last = deck.rowRect(int(deck.model().shown().size()) - 1);
    // Its place is one spacing below the last remaining row, so the two do not overlap during the
    // fade.
    EXPECT_NEAR(deck.leavingRect(oldest).top(), last.bottom() + ActivityDeckModel::spacing, 0.01);
    AnimationClock::shared().advance(0.2);
    ASSERT_TRUE(deck.leaving(oldest));
    EXPECT_GT(*deck.leaving(oldest), 0.0);
    EXPECT_LT(*deck.leaving(oldest), 1.0);
    AnimationClock::shared().advance(0.3);
    EXPECT_FALSE(deck.leaving(oldest)) << "gone once faded";

    // Lines a filter hides are not leaving the day: they simply go.
    const QUuid plain = manager->activity().first().id;
    manager->setActivityFilter(DeviceManager::ActivityFilter::alerts);
    // The line is hidden by the filter but still in the controller's list, and only lines dropped
    // from that list fade out.
    EXPECT_FALSE(deck.leaving(plain));
}

TEST_F(DeckTest, TheReadCardFadesOutAndGivesUpItsSpace)
{
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(420, 600);
    deck.show();
    ActivityFeedView::Read r;
    r.report = QStringLiteral("A car waits at the gate with its lights on.");
    deck.setRead(r);
    AnimationClock::shared().advance(2.0);
    ASSERT_EQ(deck.cardShown(), 1.0);
    const double full = deck.cardHeight();
    // Makes sure that the card really takes up room; the comparisons with full would mean little
    // otherwise.
    ASSERT_GT(full, 40);

    // An empty read takes the card away.
    deck.setRead({});
    EXPECT_EQ(deck.cardShown(), 1.0); // still all there at the moment it starts to go
    AnimationClock::shared().advance(0.15);
    EXPECT_GT(deck.cardShown(), 0.0);
    EXPECT_LT(deck.cardShown(), 1.0);
    EXPECT_GT(deck.cardHeight(), 0.0);
    EXPECT_LT(deck.cardHeight(), full);
    // The header sits directly under the card, so it moves up at the same pace as the card
    // shrinks.
    EXPECT_NEAR(deck.headerTop(), deck.cardHeight(), 1e-9);
    AnimationClock::shared().advance(2.0);
    EXPECT_EQ(deck.cardShown(), 0.0);
    EXPECT_EQ(deck.cardHeight(), 0.0);
    EXPECT_EQ(deck.headerTop(), 0.0);

    // A read arriving while the old one fades comes in afresh.
    deck.setRead(r);
    AnimationClock::shared().advance(0.1);
    deck.setRead({});
    AnimationClock::shared().advance(0.05);
    deck.setRead(r);
    // The new read gets its full height at once and does not grow from what the interrupted fade
    // had left.
    EXPECT_EQ(deck.cardHeight(), full);
    AnimationClock::shared().advance(2.0);
    EXPECT_EQ(deck.cardShown(), 1.0);
}

// The card names no camera: it shows the read of the camera in front of the
// operator, never one made of another camera before or after a switch.
TEST_F(DeckTest, TheReadCardFollowsThePrimaryCamera)
{
    const QList<CameraFeed *> feeds = wall({"YARD", "GARDEN", "CELLAR"});
    manager->setPrimaryID(feeds[0]->id());
    CloudAnalyst *analyst = manager->analyst();
    analyst->host = manager.get(); // each camera's reads are in its watch, reached through the host
    ActivityFeedView deck(manager.get(), analyst);
    // Stands in a fixed text for a missing report, so that a case without a card fails with a
    // readable message.
    const auto shown = [&] { return deck.currentRead().report.value_or("(no card)"); };

    analyst->apply(reply("Four people walk past the shed.", 3), feeds[0]->shortCode(), false);
    EXPECT_EQ(shown(), "Four people walk past the shed.");
    EXPECT_EQ(deck.currentRead().threat, 3);
    // This read is newer than the one on the card but belongs to a camera that is not primary. It
    // is kept with its own camera and appears once that camera becomes primary.
    analyst->apply(reply("A cat sits on the wall.", 1), feeds[1]->shortCode(), true);
    EXPECT_EQ(shown(), "Four people walk past the shed.") << "a read of another camera stays off the card";

    manager->setPrimaryID(feeds[1]->id());
    EXPECT_EQ(shown(), "A cat sits on the wall.") << "the new camera's newest read";
    EXPECT_EQ(deck.currentRead().threat, 1);
    manager->setPrimaryID(feeds[2]->id());
    EXPECT_EQ(shown(), "(no card)") << "no read of this camera yet";
    analyst->apply(reply("The cellar is dark and empty.", 0), feeds[2]->shortCode(), false);
    EXPECT_EQ(shown(), "The cellar is dark and empty.");
    manager->setPrimaryID(feeds[0]->id());
    // Going back brings up this camera's own last read again, although other cameras have had
    // newer ones since.
    EXPECT_EQ(shown(), "Four people walk past the shed.");

    // Earlier reads no longer apply to another mission.
    analyst->missionChanged();
    // Changing the mission empties the card at once, without waiting for a new read.
    EXPECT_EQ(shown(), "(no card)");
}

// A read of a camera that is down is not presented as current: the card
// says "NOT LIVE" and how old the read is, for as long as the camera is down
// or its picture frozen.
TEST_F(DeckTest, TheReadOfACameraThatIsDownSaysSoAndHowOldItIs)
{
    const QList<CameraFeed *> feeds = wall({"YARD", "GARDEN"});
    for (CameraFeed *f : feeds)
        f->setStatus(CameraFeed::Status::live);
    manager->setPrimaryID(feeds[0]->id());
    CloudAnalyst *analyst = manager->analyst();
    analyst->host = manager.get(); // each camera's reads are in its watch, reached through the host
    ActivityFeedView deck(manager.get(), analyst);
    // Works out the age against the clock the case controls. No value means that the read counts
    // as current.
    const auto said = [&] { return ActivityFeedView::notLiveText(deck.currentRead(), clock.now()); };

    analyst->apply(reply("Four people are in view.", 3), feeds[0]->shortCode(), false);
    EXPECT_EQ(said(), std::nullopt);
    // The camera is still live during these 35 seconds, which shows that the age runs from the
    // read and not from the moment the camera went down.
    clock.advance(35);
    feeds[0]->setStatus(CameraFeed::Status::fault);
    EXPECT_EQ(said(), "NOT LIVE · 35 seconds ago");
    EXPECT_EQ(deck.currentRead().report, "Four people are in view.") << "the read stays, as what it was";
    clock.advance(60);
    // 35 + 60 = 95 seconds, and only whole minutes are named.
    EXPECT_EQ(said(), "NOT LIVE · 1 minute ago");
    feeds[0]->setStatus(CameraFeed::Status::live);
    EXPECT_EQ(said(), std::nullopt);

    // Live with its picture frozen: the card and the SYSTEM row say so too.
    CameraFeed::Window measured;
    measured.fps = 10;
    feeds[0]->publishWindow(measured);
    feeds[0]->setPictureFrozen(true);
    EXPECT_EQ(said(), "NOT LIVE · 1 minute ago");
    // The status that was set is still live; shownStatus() turns it into standby for as long as
    // the picture is frozen.
    EXPECT_EQ(PanelText::statusWord(feeds[0]->shownStatus()), "STANDBY");
    // The measured rate of 10 is held back and not lost: it returns below without a new
    // measurement.
    EXPECT_EQ(PanelText::rate(*feeds[0]), "00.0 FPS");
    feeds[0]->setPictureFrozen(false);
    EXPECT_EQ(said(), std::nullopt);
    EXPECT_EQ(PanelText::statusWord(feeds[0]->shownStatus()), "LIVE");
    EXPECT_EQ(PanelText::rate(*feeds[0]), "10.0 FPS");

    // The camera followed is the one in front of the operator.
    manager->setPrimaryID(feeds[1]->id());
    analyst->apply(reply("A cat sits on the wall.", 1), feeds[1]->shortCode(), false);
    feeds[0]->setStatus(CameraFeed::Status::standby);
    // The first camera is down now, but the card belongs to the second one, which is still live.
    EXPECT_EQ(said(), std::nullopt);
    feeds[1]->setStatus(CameraFeed::Status::standby);
    // No time has passed on the clock since this read was applied, so its age is given in words
    // and not as a number.
    EXPECT_EQ(said(), "NOT LIVE · just now");
}

TEST_F(DeckTest, HeaderStaysPinnedWhileTheReadCardScrollsAway)
{
    for (int i = 0; i < 60; ++i)
        manager->narrate(QStringLiteral("Line %1 of the day").arg(i), LogEntry::Level::info);
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(420, 500);
    deck.show();
    EXPECT_EQ(deck.cardHeight(), 0);
    ActivityFeedView::Read r;
    r.report = QStringLiteral("Two people at the front door, one carrying a parcel.");
    r.threat = 4;
    deck.setRead(r);
    // The card has its full height as soon as the read is set, so no time has to pass before it is
    // measured.
    const double card = deck.cardHeight();
    ASSERT_GT(card, 40);
    EXPECT_EQ(deck.headerTop(), card);
    // The bar takes whole numbers, so the half is cut here and cut in the same way in the expected
    // value below.
    deck.verticalScrollBar()->setValue(int(card / 2));
    EXPECT_NEAR(deck.headerTop(), card - int(card / 2), 1);
    deck.verticalScrollBar()->setValue(deck.verticalScrollBar()->maximum());
    // The header follows the scrolling only until it reaches the top edge and then stays at 0,
    // while the lines move on beneath it.
    EXPECT_EQ(deck.headerTop(), 0);
    // The search field rides with the header.
    EXPECT_LT(deck.searchField()->geometry().top(), ActivityFeedView::headerHeight());
}

class LogTest : public PanelsEnv
{
};

TEST_F(LogTest, NewLinesSlideInAtTheTop)
{
    manager->post("Storage checked");
    EventLogView log(manager.get());
    log.resize(420, 400);
    log.show();
    EXPECT_EQ(log.entrance(0), 1.0); // what was there when the log opened is simply there
    manager->post("Camera link lost", LogEntry::Level::warn);
    // The newest line comes first, so row 0 is the new one and row 1 the line that was there when
    // the log opened.
    ASSERT_EQ(manager->log().first().text, "Camera link lost");
    EXPECT_EQ(log.entrance(0), 0.0);
    EXPECT_EQ(log.entrance(1), 1.0);
    AnimationClock::shared().advance(0.15);
    EXPECT_GT(log.entrance(0), 0.0);
    EXPECT_LT(log.entrance(0), 1.0);
    // Far longer than the slide, so the value must have stopped at exactly 1 without running past
    // it.
    AnimationClock::shared().advance(2.0);
    EXPECT_EQ(log.entrance(0), 1.0);
}

} // namespace

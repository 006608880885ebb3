/*
 * Puts the side panels into fixed states and saves a picture of each, with a few checks on scroll
 * bars, line counts and the thinking line along the way. The helpers of one fixture fill the
 * manager or a chat port with sample data, the case then builds and shows the widget, and settle()
 * runs the animations out before saveScreen() takes the picture. Skipping settle() would catch a
 * panel in the middle of a fade or slide. Each case builds its own data, so the cases do not
 * depend on one another.
 */
#include "PanelsEnv.h"
#include "fakes/Screens.h"
#include "fakes/ScrollBarLook.h"
#include "feeds/CameraFeed.h"
#include "intel/IntelEngine.h"
#include "ui/panels/ActivityFeedView.h"
#include "ui/panels/ChatView.h"
#include "ui/panels/MiniTelemetryFooter.h"
#include "ui/panels/SceneIntelPanel.h"
#include "ui/panels/TelemetryRail.h"
#include "ui/panels/ThreatGauge.h"
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>

namespace {

// Renders the side panels offscreen into build/screens/ for people to look at.
class PanelScreens : public PanelsEnv
{
protected:
    // Gives one camera of each status, live, standby and fault in that order, with readings to
    // match, and makes the first one primary.
    QList<CameraFeed *> cameras()
    {
        const QList<CameraFeed *> feeds = wall({"Front door", "Garage", "Back yard"});
        // Read by the index of the feed, so a further name in wall() needs a further status here.
        const CameraFeed::Status states[] = {CameraFeed::Status::live, CameraFeed::Status::standby,
                                             CameraFeed::Status::fault};
        for (int i = 0; i < feeds.size(); ++i) {
            CameraFeed *f = feeds[i];
            f->setStatus(states[i]);
            CameraFeed::Window w;
            // The three cameras get 24.5, 15.5 and 0 FPS with a luma of 0.46, 0.36 and 0.004. The
            // last is under the 0.01 below which the panels colour the luma red.
            w.fps = i == 2 ? 0 : 24.5 - i * 9;
            w.luma = i == 2 ? 0.004 : 0.46 - i * 0.1;
            w.resolution = i == 2 ? QString() : QStringLiteral("1280x720");
            f->publishWindow(w);
            for (int k = 0; k < 40; ++k) {
                CameraFeed::MotionSample m;
                // The first camera's motion peaks near 0.4, past the 0.18 where motion turns red,
                // while the other two stay at 0.08 or less.
                m.motion = std::abs(std::sin(k * 0.3 + i)) * (i == 0 ? 0.4 : 0.08);
                f->publishMotion(m);
                // Swings between -44 and -16 dB, so the sound crosses the -18 limit in both
                // directions.
                if (i == 0)
                    f->publishAudio(-30 + 14 * std::sin(k * 0.5));
            }
        }
        feeds[0]->setHasAudio(true);
        feeds[1]->setHiddenFromGrid(true);
        manager->setPrimaryID(feeds[0]->id());
        return feeds;
    }

    void dayOfActivity(int n)
    {
        // The frame is put on file before any line points at its id; a line whose frame is not on
        // file cannot be opened.
        const Snapshot s = frame("FRNT", "MOTION");
        manager->setSnapshots({s});
        const QStringList texts = {
            "Someone walked up to the front door and waited for a moment before leaving a parcel.",
            "Movement in the back yard — probably the neighbour's cat.",
            "Garage camera went quiet.",
            "All cameras reporting normally.",
            "A car pulled into the driveway and parked.",
        };
        const LogEntry::Level levels[] = {LogEntry::Level::alert, LogEntry::Level::warn, LogEntry::Level::info,
                                          LogEntry::Level::ok, LogEntry::Level::info};
        for (int i = 0; i < n; ++i) {
            clock.advance(37);
            // The different remainders mix the optional parts independently of each other. For
            // example i = 5 makes an alert with a frame and the last flag set but no camera code,
            // while i = 0 makes one with both a code and a frame.
            manager->narrate(texts[i % 5], levels[i % 5], i % 3 == 2 ? std::nullopt : std::optional(QStringLiteral("FRNT")),
                             i % 5 == 0 ? std::optional(s.id) : std::nullopt, i % 4 == 1);
        }
    }

    // A conversation that cannot change: it is never thinking and it refuses every question. The
    // remaining functions of the port stay unset.
    ChatView::Port transcript()
    {
        ChatView::Port p;
        const QList<Snapshot> ev = {frame("FRNT", "MOTION", QColor(70, 110, 80)),
                                    frame("GRGE", "MANUAL", QColor(90, 80, 60)),
                                    frame("YARD", "MOTION", QColor(40, 60, 90))};
        // The frames are captured by value because the view calls this long after transcript() has
        // returned.
        p.messages = [ev] {
            return QList<ChatView::Message>{
                {QUuid::createUuid(), "user", "Anyone been at the door today?", {}},
                {QUuid::createUuid(), "assistant",
                 "Yes — a courier came to the front door at 14:02 and left a parcel on the step. Nobody else "
                 "has been there since the morning.",
                 ev},
                {QUuid::createUuid(), "user", "Is the garage ok?", {}},
                {QUuid::createUuid(), "assistant", "The garage camera is on standby; its last frame shows the door shut.",
                 {}},
            };
        };
        p.thinking = [] { return false; };
        p.ask = [](const QString &) { return false; };
        return p;
    }

    void settle()
    {
        // Two seconds outlast the panels' animations. The clock moves first, then the events it
        // caused are handled, and the second pass picks up what the first one posted.
        AnimationClock::shared().advance(2.0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(PanelScreens, RailTabs)
{
    cameras();
    dayOfActivity(40);
    // A count above zero is what makes the restore button appear on the SYSTEM tab.
    manager->setDisabledOpticsCount(2);
    for (int i = 0; i < 12; ++i)
        manager->post(QStringLiteral("CAMERA LINK %1 UP — 1280x720 @ 25 FPS, the stream reconnected after the router restarted")
                          .arg(i),
                      i % 4 == 0 ? LogEntry::Level::warn : LogEntry::Level::info);
    IntelEngine::Results r;
    r.humanPresent = true;
    r.humanCount = 2;
    r.animals = {"CAT"};
    r.labels = {SceneLabel{QUuid::createUuid(), "DOORWAY", 0.953}, SceneLabel{QUuid::createUuid(), "PERSON", 0.81}};
    r.aiReport = QStringLiteral("Two people at the front door.");
    manager->intel()->publish(r);

    TelemetryRail rail(manager.get());
    // Set before the ASK tab is opened, so that tab shows the fixed transcript and not the
    // controller's own conversation.
    rail.setChatFactory([this] { return new ChatView(transcript()); });
    rail.resize(440, 980);
    rail.gauge()->setLevel(7);
    rail.show();
    ActivityFeedView::Read read;
    read.report = QStringLiteral("A courier is at the front door holding a parcel; the garage is quiet.");
    read.threat = 4;
    read.matched = true;
    read.subject = QStringLiteral("courier");
    rail.activity()->setRead(read);
    settle();
    saveScreen(&rail, "panels_rail_live");
    // The deck and the SYSTEM list scroll with the console's one bar (the chat's below).
    int bars = expectSlimBars(&rail);
    rail.setTab(TelemetryRail::Tab::ask);
    settle();
    saveScreen(&rail, "panels_rail_ask");
    bars += expectSlimBars(&rail);
    rail.setTab(TelemetryRail::Tab::system);
    settle();
    saveScreen(&rail, "panels_rail_system");
    bars += expectSlimBars(&rail);
    // The sum covers all three tabs. The short transcript fits at this height and adds no bar; the
    // same chat made lower is checked for one in ChatWelcomeAndTranscript.
    EXPECT_EQ(bars, 2);
    settle();
    // A scroll bar clamps its value to its maximum, so any large number means the very end.
    rail.findChild<QScrollArea *>()->verticalScrollBar()->setValue(10000);
    settle();
    saveScreen(&rail, "panels_rail_system_log");
}

TEST_F(PanelScreens, DeckWithAFullDayAndWithASearch)
{
    // 250 is the most the controller keeps, so this is the fullest deck there can be.
    dayOfActivity(250);
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(440, 700);
    deck.show();
    ActivityFeedView::Read read;
    read.report = QStringLiteral("Quiet street; one car parked since noon.");
    read.threat = 7;
    deck.setRead(read);
    settle();
    EXPECT_EQ(deck.model().shown().size(), 250);
    saveScreen(&deck, "panels_deck_250");
    deck.verticalScrollBar()->setValue(400);
    settle();
    saveScreen(&deck, "panels_deck_250_scrolled");
    deck.verticalScrollBar()->setValue(0);
    // Typed key by key to go through the field as an operator would. One text in five mentions a
    // parcel, so 50 of the 250 lines remain.
    QTest::keyClicks(deck.searchField(), "parcel");
    settle();
    saveScreen(&deck, "panels_deck_search");
    deck.setSearchQuery(QStringLiteral("giraffe"));
    settle();
    saveScreen(&deck, "panels_deck_search_none");
}

TEST_F(PanelScreens, DeckWithTheReadOfACameraThatIsDown)
{
    dayOfActivity(12);
    ActivityFeedView deck(manager.get(), manager->analyst());
    deck.resize(440, 400);
    deck.show();
    ActivityFeedView::Read read;
    read.report = QStringLiteral("4 people are in view.");
    read.threat = 1;
    // Taken from the clock after dayOfActivity() has moved it, so the card gives the read an age
    // of 35 seconds.
    read.at = clock.now().addSecs(-35);
    read.notLive = true;
    deck.setRead(read);
    settle();
    saveScreen(&deck, "panels_deck_not_live");
}

TEST_F(PanelScreens, ChatWelcomeAndTranscript)
{
    // None of the port's functions is set, and the view still has to show its welcome panel.
    ChatView::Port empty;
    ChatView welcome(empty);
    welcome.resize(440, 640);
    welcome.show();
    settle();
    saveScreen(&welcome, "panels_chat_welcome");

    ChatView chat(transcript());
    chat.resize(440, 640);
    chat.show();
    settle();
    saveScreen(&chat, "panels_chat_answers");
    // Made low enough for the four messages to overflow, which brings up the scroll bar.
    chat.resize(440, 300);
    settle();
    EXPECT_EQ(expectSlimBars(&chat), 1);

    // A question waiting for its answer, then a long answer.
    QList<ChatView::Message> messages = {{QUuid::createUuid(), "user", "What happened in the garden this afternoon?", {}}};
    bool thinking = true;
    ChatView::Port live;
    // These functions read the locals by reference, so both locals are declared before the view
    // and outlive it. The view sees a change at its next refresh().
    live.messages = [&] { return messages; };
    live.thinking = [&] { return thinking; };
    live.ask = [](const QString &) { return false; };
    ChatView waiting(live);
    waiting.resize(440, 640);
    waiting.show();
    settle();
    EXPECT_TRUE(waiting.thinkingShown());
    saveScreen(&waiting, "panels_chat_thinking");
    messages << ChatView::Message{
        QUuid::createUuid(), "assistant",
        "Three things stood out. At 13:12 a fox crossed the lawn from the hedge to the shed and stayed by the compost for "
        "about two minutes before leaving the way it came. At 14:40 a neighbour's cat sat on the fence for most of an "
        "hour. At 16:05 a delivery driver walked round the side of the house looking for the back door, left a parcel "
        "by the garden gate and went back to the van.\n\nNothing else moved apart from the trees in the wind; the "
        "garden camera saw no people after 16:07.",
        {}};
    thinking = false;
    waiting.refresh();
    // Lets the new bubble be laid out before settle() moves the clock, so the two seconds run on
    // the finished layout.
    QCoreApplication::processEvents();
    settle();
    saveScreen(&waiting, "panels_chat_long_answer");
}

TEST_F(PanelScreens, FooterOpenAndClosed)
{
    cameras();
    MiniTelemetryFooter footer(manager.get());
    footer.resize(440, footer.targetHeight());
    footer.show();
    settle();
    saveScreen(&footer, "panels_footer_open");
    footer.toggle();
    settle();
    saveScreen(&footer, "panels_footer_closed");
    // In cloud mode the heading carries the day's spend.
    footer.toggle();
    manager->setAIMode(DeviceManager::AIMode::cloud);
    settle();
    saveScreen(&footer, "panels_footer_cloud_spend");
}

TEST_F(PanelScreens, ScenePanelHealthStates)
{
    const QList<std::tuple<QString, QString, QString>> states = {
        {"healthy", "ONLINE · ON-DEVICE", "ARMED"},
        {"core_down", "UNAVAILABLE · NO LOCAL LANGUAGE MODEL ON THIS MACHINE, INSTALL ONE TO ENABLE", "ARMED"},
        {"shield_off", "ONLINE", "OFF"},
    };
    for (const auto &[name, core, shield] : states) {
        // Without a controller the panel shows just what setState() hands it. A new panel for each
        // state keeps the results of the healthy one out of the next two pictures.
        SceneIntelPanel panel(nullptr);
        SceneIntelPanel::State s;
        s.aiCoreStatus = core;
        s.nsfwStatus = shield;
        if (name == "healthy") {
            s.lastScan = QDateTime(QDate(2026, 12, 12), QTime(14, 3, 27));
            s.humanPresent = true;
            s.humanCount = 3;
            s.animals = {"DOG", "CAT"};
            // Confidences with two, one and three digits when written as percentages: 95, 05 and
            // 100.
            s.labels = {SceneLabel{QUuid::createUuid(), "DRIVEWAY", 0.953},
                        SceneLabel{QUuid::createUuid(), "VEHICLE", 0.05}, SceneLabel{QUuid::createUuid(), "OUTDOOR", 1.0}};
            s.aiReport = QStringLiteral("Three people near the car in the driveway, two dogs... one cat on the wall.");
        }
        panel.setState(s);
        panel.resize(440, 10);
        panel.show();
        settle();
        saveScreen(&panel, "panels_scene_" + name);
    }
}

} // namespace

namespace {

// Unnamed namespaces in one source file are the same namespace, so the fixture from above can be
// used here. Levels 0, 6 and 9 fall in the tiers ROUTINE, ELEVATED and CRITICAL.
TEST_F(PanelScreens, GaugeAcrossTheScale)
{
    for (int level : {0, 6, 9}) {
        ThreatGauge g(level);
        g.resize(440, g.sizeHint().height());
        g.show();
        settle();
        saveScreen(&g, QStringLiteral("panels_gauge_%1").arg(level));
    }
}

} // namespace

/*
 * Checks how the controller takes in and lets go of network feeds: which addresses it accepts,
 * what it reports on refusal, how it stores names, and what it forgets when a feed leaves. Each
 * test calls make() for its manager, acts through it, and then reads the feeds, the log, the
 * activity list and the stored defaults. The log and the activity list hold their newest entry
 * first, so first() is the result of the latest call.
 */
#include "core/ControllerEnv.h"
#include "feeds/UrlText.h"
#include "ui/screens/AddCameraSheetModel.h"

class WallControllerMends : public ControllerEnv {};

// The one address rule: what the sheet offers to link is what the controller takes.
TEST_F(WallControllerMends, UrlRuleIsSharedBySheetAndController)
{
    const QString noHost = "the address names no host";
    const QString badScheme = "only http:// and https:// addresses are watched";
    const QString notURL = "not a valid address";
    struct Row { const char *url; QString refusal; };
    // An empty refusal marks an address that must be accepted. Outer spaces are trimmed and the
    // scheme may be in capitals, but a space inside the host is refused. An address without a
    // scheme is reported as not valid, not as a bad scheme.
    const Row rows[] = {
        {"http://cam", ""},
        {"http://192.168.1.5:8080/video", ""},
        {"  https://cam.local:8443/stream  ", ""},
        {"HTTP://Cam:81", ""},
        {"http://[::1]:8080/", ""},
        {"http://-", notURL},
        {"http://_", noHost},
        {"http://cam.", noHost},
        {"http://", noHost},
        {"http:///video", noHost},
        {"192.168.1.5:8080/video", notURL},
        {"rtsp://cam:554/live", badScheme},
        {"httpx://cam", badScheme},
        {"ftp://cam/video", badScheme},
        {"", "no address given"},
        {"   ", "no address given"},
        {"http://ca m", notURL},
    };
    make();
    int added = 0;
    for (const Row &r : rows) {
        EXPECT_EQ(feedUrlProblem(r.url).value_or(""), r.refusal) << r.url;
        EXPECT_EQ(AddCameraSheetModel::urlIsValid(r.url), r.refusal.isEmpty()) << r.url;
        // Starts with a leftover text, so an accepted address must clear it for the comparison
        // with an empty refusal to hold.
        QString why = "stale";
        const bool ok = manager->addNetworkFeed("", r.url, false, &why);
        EXPECT_EQ(ok, r.refusal.isEmpty()) << r.url;
        EXPECT_EQ(why, r.refusal) << r.url;
        added += ok;
    }
    // The accepted rows are five different addresses, so none is turned away as a duplicate and
    // each adds one feed.
    EXPECT_EQ(manager->feeds().size(), added);
    EXPECT_EQ(added, 5);
}

TEST_F(WallControllerMends, RefusalSaysWhyAndLogsIt)
{
    make();
    QString why;
    ASSERT_TRUE(manager->addNetworkFeed("Door", "http://127.0.0.1:8081/video", false, &why));
    EXPECT_TRUE(why.isEmpty());
    // The spaces around the address are dropped before the check for duplicates, so this counts as
    // the feed added above, and the log shows the trimmed form.
    EXPECT_FALSE(manager->addNetworkFeed("Again", " http://127.0.0.1:8081/video ", false, &why));
    EXPECT_EQ(why, DeviceManager::alreadyOnWall);
    EXPECT_EQ(manager->log().first().text, "FEED ALREADY ON BUS: http://127.0.0.1:8081/video");
    EXPECT_FALSE(manager->addNetworkFeed("", "rtsp://127.0.0.1:554/live", false, &why));
    EXPECT_EQ(why, "only http:// and https:// addresses are watched");
    EXPECT_EQ(manager->log().first().text, "INVALID FEED URL: rtsp://127.0.0.1:554/live");
}

TEST_F(WallControllerMends, NamesWithLineBreaksAreStoredOnOneLine)
{
    struct Row { QString typed; QString stored; };
    // CR, LF, CR LF and the Unicode line and paragraph separators each become one space, and the
    // ends are trimmed. Two breaks in a row give two spaces, so runs are not collapsed.
    const QList<Row> rows = {
        {"Front\ndoor", "Front door"},
        {"Front\r\ndoor", "Front door"},
        {"Front\rdoor", "Front door"},
        {QString("Front") + QChar(0x2028) + "door" + QChar(0x2029) + "cam", "Front door cam"},
        {"\n Back yard \n", "Back yard"},
        {"Side\n\ngate", "Side  gate"},
    };
    make();
    auto feeds = wall({"A"});
    for (const Row &r : rows) {
        manager->rename(feeds[0], r.typed);
        EXPECT_EQ(feeds[0]->customName(), r.stored) << r.typed.toStdString();
        EXPECT_EQ(activityTexts().first(), "Renamed NET-01 to “" + r.stored + "”.");
        // The stored map is keyed by feed id, and it must hold the cleaned name, not the typed
        // one.
        EXPECT_EQ(defaults->map("feedNames")->value(idOf("A")).toString(), r.stored);
    }

    // Labels reach the controller from the sheet, mDNS and rendezvous alike.
    ASSERT_TRUE(manager->addNetworkFeed("Porch\ncam\r\n", "http://127.0.0.1:8082/video", false));
    EXPECT_EQ(manager->feeds().last()->humanName(), "Porch cam");
    EXPECT_FALSE(manager->activity().first().text.contains('\n'));
    EXPECT_FALSE(manager->log().first().text.contains('\n'));
    ASSERT_TRUE(manager->addNetworkFeed("\n", "http://127.0.0.1:8083/video", false));
    // Nothing is left of such a label after trimming, so the default name takes over.
    EXPECT_EQ(manager->feeds().last()->humanName(), "NETWORK CAMERA") << "a label of breaks only is empty";
}

// A menu or rename layer left open on a feed that leaves the wall must not
// act on it afterwards, whichever road takes the feed off.
TEST_F(WallControllerMends, RemovalClearsMenuAndRenameFeed)
{
    make();
    auto feeds = wall({"A", "B"});
    struct Road { const char *name; std::function<void(CameraFeed *)> remove; };
    // The lambdas read manager when they are called, so they act on the controller that make()
    // creates inside the loop, not on the one that existed when the table was built.
    const Road roads[] = {
        {"removeFeed", [&](CameraFeed *f) { manager->removeFeed(f); }},
        {"disableFeed", [&](CameraFeed *f) { manager->disableFeed(f); }},
    };
    for (const Road &road : roads) {
        make();
        // Feeds are fetched again because the old pointers belong to the previous controller.
        feeds = wall({"A", "B"});
        manager->setCtxMenuFeed(feeds[0]);
        manager->setRenamingFeed(feeds[0]);
        int menuSignals = 0, renameSignals = 0;
        // Connected after the two setters, so the counters start at the removal and must reach
        // exactly one: no missing signal and no repeat.
        QObject::connect(manager.get(), &DeviceManager::ctxMenuFeedChanged, [&] { ++menuSignals; });
        QObject::connect(manager.get(), &DeviceManager::renamingFeedChanged, [&] { ++renameSignals; });
        road.remove(feeds[0]);
        EXPECT_EQ(manager->ctxMenuFeed(), nullptr) << road.name;
        EXPECT_EQ(manager->renamingFeed(), nullptr) << road.name;
        EXPECT_EQ(menuSignals, 1) << road.name;
        EXPECT_EQ(renameSignals, 1) << road.name;

        // Another feed's menu stays open.
        manager->setCtxMenuFeed(feeds[1]);
        manager->setRenamingFeed(feeds[1]);
        manager->removeFeed(feeds[0]);
        EXPECT_EQ(manager->ctxMenuFeed(), feeds[1]) << road.name;
        EXPECT_EQ(manager->renamingFeed(), feeds[1]) << road.name;
    }
}

/*
 * Runs whole scan passes against scripted phones and checks what reaches the wall, the activity
 * list, the log and adb's command line. Most tests follow one pattern: script the phones, scan
 * once to reach a known state, change one thing, then scan again and compare. Counts from
 * saidCount() add up over the life of a manager, so a later check expects the sum of the passes so
 * far, while adb's log starts over at clearLog(). Tests that need a new launch call make(), which
 * replaces the manager and the bridge but keeps the scripted answers.
 */
#include "fakes/WallSteps.h"
#include "phones/PhoneEnv.h"
#include <QFile>

class Scan : public PhoneEnv
{
};

namespace {
// A killed process stays listed as a zombie until its parent collects it, so state Z counts as
// gone.
bool alive(const QString &pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}
} // namespace

TEST_F(Scan, MonitoringTickNeverWaitsForAPhonePass)
{
    // The 30 s are real time, not fake time, so a tick that waited for the pass would run past its
    // 5 s limit below.
    adb->hang({"mdns", "services"}, 30);
    // Nineteen quiet ticks, then the twentieth starts the phone pass.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(drive(manager->tick(), {}, 5000)) << "tick " << i + 1 << " waited";
    EXPECT_TRUE(bridge->isScanning());
    // A second pass asked for meanwhile returns at once.
    ASSERT_TRUE(drive(bridge->scan(), {}, 2000));
    // One call in the log shows that the second scan() started no pass of its own.
    ASSERT_TRUE(waitUntil([&] { return adb->count("mdns services") == 1; }));

    // Quitting ends the adb child the pass still waits on.
    ASSERT_TRUE(waitUntil([&] { return !adb->sleeperPids().isEmpty(); }));
    const QString sleeper = adb->sleeperPids().first();
    EXPECT_TRUE(alive(sleeper));
    // The bridge goes with its manager, so the bridge pointer must not be used from here on. The 5
    // s limit below is shorter than the 30 s sleep, so the child must have been stopped rather
    // than have finished.
    manager.reset();
    EXPECT_TRUE(waitUntil([&] { return !alive(sleeper); }, 5000));
    // The pass resumes into a bridge that is gone and stops quietly.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST_F(Scan, FailedListingDropsNobodyAndVanishedPhonesLeave)
{
    phone(41, 200);
    // Both serials are the same phone: one carries the address itself, the other yields it through
    // its route. They share one stream, so the wall shows a single feed.
    listDevices({"127.0.0.41:5555", "R58N"});
    script("127.0.0.41:5555", "Pixel 7");
    script("R58N", "Pixel 7", "src 127.0.0.41\n");
    ASSERT_TRUE(scan());
    ASSERT_EQ(wallURLs(), QStringList{lan(41)});

    // Neither text holds the listing header, so the pass learns nothing about who is connected.
    // The header without phones, used at the end of this test, does mean that all have left.
    for (const char *broken : {"", "error: protocol fault (couldn't read status): Connection reset by peer\n"}) {
        adb->on({"devices"}, broken);
        ASSERT_TRUE(scan());
        EXPECT_EQ(wallURLs(), QStringList{lan(41)}) << broken;
        EXPECT_EQ(saidCount("left the network"), 0);
    }
    // One of the phone's two serials goes: the feed stays.
    listDevices({"R58N"});
    ASSERT_TRUE(scan());
    EXPECT_EQ(wallURLs(), QStringList{lan(41)});
    // The last one goes: the feed leaves with a line.
    listDevices({});
    ASSERT_TRUE(scan());
    EXPECT_TRUE(wallURLs().isEmpty());
    EXPECT_EQ(saidCount("Android phone left the network — its camera stream was removed."), 1);
}

TEST_F(Scan, RefusedLinkIsNeitherAnnouncedNorRetried)
{
    phone(42, 200);
    // The user's own feed reaches the same endpoint under another path.
    ASSERT_TRUE(manager->addNetworkFeed("MINE", lan(42, "/video?res=hd"), true));
    listDevices({"127.0.0.42:5555"});
    script("127.0.0.42:5555", "Pixel 7");
    ASSERT_TRUE(scan());
    EXPECT_EQ(wallURLs(), QStringList{lan(42, "/video?res=hd")});
    EXPECT_EQ(saidCount("Auto-linked"), 0);
    // The serial is tied to the user's own feed although no feed was added for it. The passes
    // below therefore have nothing left to set up and do not ask for the model again.
    EXPECT_EQ(bridge->linkedStreams().value("127.0.0.42:5555"), lan(42, "/video?res=hd"));
    adb->clearLog();
    ASSERT_TRUE(scan());
    ASSERT_TRUE(scan());
    EXPECT_EQ(adb->count("-s 127.0.0.42:5555 shell getprop ro.product.model"), 0);
    EXPECT_EQ(saidCount("Auto-linked"), 0);
}

TEST_F(Scan, UntrustedAddressesNeverReachUrlsOrArguments)
{
    // An option, an address with five parts, an IPv6 address and one with a prefix length: none is
    // a plain IPv4 address.
    const QStringList routes{"src -oProxyCommand=x\n", "src 127.0.0.1.5\n", "src fe80::1\n", "src 10.0.0.1/8\n"};
    for (const QString &route : routes) {
        // A new manager and bridge for each route, so that a refusal from the round before cannot
        // satisfy the check.
        make();
        adb->clearLog();
        listDevices({"R58N"});
        script("R58N", "Pixel 7", route);
        ASSERT_TRUE(scan());
        EXPECT_TRUE(posted("PHONE ADDRESS REFUSED")) << route.toStdString();
        // The refusal has to come before the app is looked up on the phone, so setup stops at the
        // address.
        EXPECT_FALSE(adb->calledWith("pm list")) << route.toStdString();
        EXPECT_TRUE(bridge->knownPhones().isEmpty());
    }
    // Wireless-debugging targets and remembered phones are checked the same way.
    make();
    adb->clearLog();
    defaults->set(AndroidBridge::knownPhonesKey, QVariantMap{{"-c.1.2.3", "Evil"}, {"127.0.0.43", "Pixel"}});
    // The first target starts with a dash, and the second has a port above 65535.
    adb->on({"mdns", "services"}, "adb-x\t_adb-tls-connect._tcp\t-1.2.3.4:5555\n"
                                  "adb-y\t_adb-tls-connect._tcp\t127.0.0.44:99999\n");
    listDevices({});
    ASSERT_TRUE(scan());
    for (const QString &call : adb->calls())
        if (call.startsWith("connect")) {
            EXPECT_EQ(call, "connect 127.0.0.43:5555");
        }
    EXPECT_TRUE(adb->calledWith("connect 127.0.0.43:5555"));
    const auto refusals = [&] {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text.startsWith("PHONE ADDRESS REFUSED") ? 1 : 0;
        return n;
    };
    // One for the remembered "-c.1.2.3" and one for each of the two targets. The second pass meets
    // the same three and must not log them again.
    EXPECT_EQ(refusals(), 3);
    ASSERT_TRUE(scan());
    EXPECT_EQ(refusals(), 3);
}

TEST_F(Scan, DisabledPhoneStaysOffAcrossLaunchesUntilRestored)
{
    // Linked through the tunnel; disabling records the phone's LAN stream.
    listDevices({"127.0.0.45:5555"});
    script("127.0.0.45:5555", "Pixel 7");
    tunnel->answer("/shot", 200);
    ASSERT_TRUE(scan());
    ASSERT_EQ(wallURLs(), QStringList{tunnelURL()});
    manager->disableFeed(feedAt(tunnelURL()));
    EXPECT_TRUE(wallURLs().isEmpty());
    EXPECT_TRUE(bridge->isSuppressed(lan(45)));
    EXPECT_FALSE(bridge->isSuppressed(tunnelURL()));

    // Next launch: the phone is back, and stays off.
    reopenDefaults();
    make();
    EXPECT_TRUE(bridge->isSuppressed(lan(45)));
    EXPECT_EQ(bridge->knownPhones().value("127.0.0.45"), "Pixel 7");
    ASSERT_TRUE(scan());
    ASSERT_TRUE(scan());
    EXPECT_TRUE(wallURLs().isEmpty());
    // A phone that was switched off must not be taken for one whose app has stopped.
    EXPECT_EQ(saidCount("Prism died"), 0);

    // Restoring hidden cameras clears the entry for good and relinks.
    manager->resetDisabledOptics();
    EXPECT_FALSE(bridge->isSuppressed(lan(45)));
    // Restoring starts a pass by itself, so the test waits for that one instead of calling scan().
    ASSERT_TRUE(settle());
    EXPECT_EQ(wallURLs(), QStringList{tunnelURL()});
    reopenDefaults();
    // Read through a fresh object on reopened defaults, so the check covers what was stored and
    // not what the bridge remembers.
    EXPECT_FALSE(PhoneSuppression(defaults.get()).contains(lan(45)));
}

TEST_F(Scan, DeadTunnelGetsItsForwardBackBeforeTheRelaunch)
{
    listDevices({"127.0.0.46:5555"});
    script("127.0.0.46:5555", "Pixel 7");
    tunnel->answer("/shot", 200);
    ASSERT_TRUE(scan());
    ASSERT_EQ(wallURLs(), QStringList{tunnelURL()});

    // The tunnel still accepts connections, but any status other than 200 counts as a dead stream.
    tunnel->answer("/shot", 503);
    adb->clearLog();
    ASSERT_TRUE(scan());
    const QStringList calls = adb->calls();
    const auto forward = calls.indexOf(
        QStringLiteral("-s 127.0.0.46:5555 forward tcp:%1 tcp:%2").arg(settings.firstTunnelPort).arg(settings.companionPort));
    const auto relaunch = calls.indexOf("-s 127.0.0.46:5555 shell am start -n com.brant.prism/.MainActivity");
    // indexOf() gives -1 for a call that was not made. With forward at 0 or more and relaunch
    // greater still, both calls took place and in this order.
    EXPECT_GE(forward, 0) << calls.join('\n').toStdString();
    EXPECT_GT(relaunch, forward);
    EXPECT_EQ(saidCount("Prism died on a linked phone — relaunching it over ADB."), 1);
    // Every pass while it stays dead.
    ASSERT_TRUE(scan());
    EXPECT_EQ(saidCount("Prism died on a linked phone"), 2);
    tunnel->answer("/shot", 200);
    ASSERT_TRUE(scan());
    EXPECT_EQ(saidCount("Prism died on a linked phone"), 2);
}

TEST_F(Scan, RestoringHiddenCamerasMidPassRelaunchesNoLivePhone)
{
    ProbeServer &first = phone(51, 200);
    phone(52, 200);
    listDevices({"127.0.0.51:5555", "127.0.0.52:5555"});
    script("127.0.0.51:5555", "Pixel 7");
    script("127.0.0.52:5555", "Pixel 8");
    ASSERT_TRUE(scan());
    ASSERT_EQ(wallURLs().size(), 2);
    ASSERT_EQ(saidCount("Prism died"), 0);

    // The first phone's app stops answering; while the pass waits on it, the
    // user restores hidden cameras, which forgets every linked phone.
    first.setSilent(true);
    adb->clearLog();
    // The first pass has already asked for /shot, so only a higher count shows that the pass under
    // test has reached this phone.
    const qsizetype shotsBefore = first.requests.count("/shot");
    bool restored = false;
    ASSERT_TRUE(scan([&] {
        // The callback runs on each round of the event loop; the flag keeps the restore to a
        // single time.
        if (!restored && first.requests.count("/shot") > shotsBefore) {
            restored = true;
            manager->resetDisabledOptics();
        }
    }));
    // Without a restore in the middle of the pass, the checks below would prove nothing.
    ASSERT_TRUE(restored);
    // The links are emptied while the pass is still under way. A link that is missing for this
    // reason must not be read as a stream that died.
    EXPECT_EQ(adb->count("-s 127.0.0.52:5555 shell am start -n com.brant.prism/.MainActivity"), 0)
        << "the second phone's stream is alive";
    EXPECT_EQ(adb->count("-s 127.0.0.51:5555 shell am start -n com.brant.prism/.MainActivity"), 1);
    EXPECT_EQ(saidCount("Prism died on a linked phone"), 1) << "only the phone that did not answer";
}

TEST_F(Scan, WirelessTargetsAreTriedOncePerRun)
{
    adb->on({"mdns", "services"}, "List of discovered mdns services\n"
                                  "adb-R58N-abc\t_adb-tls-connect._tcp\t127.0.0.47:37001\n"
                                  "adb-R58N-abc\t_adb-tls-pairing._tcp\t127.0.0.47:37999\n");
    // The connect succeeds, but the device listing stays empty. The phone never becomes a linked
    // one, so only the memory of tried targets can hold back a second attempt.
    adb->on({"connect", "127.0.0.47:37001"}, "already connected to 127.0.0.47:37001\n");
    listDevices({});
    ASSERT_TRUE(scan());
    EXPECT_EQ(adb->count("connect 127.0.0.47:37001"), 1);
    EXPECT_FALSE(adb->calledWith("37999"));
    EXPECT_EQ(saidCount("Found an Android phone with wireless debugging (127.0.0.47) — connecting to set it up as a "
                        "camera…"),
              1);
    ASSERT_TRUE(scan());
    EXPECT_EQ(adb->count("connect 127.0.0.47:37001"), 1);
    bridge->forgetAll();
    ASSERT_TRUE(scan());
    // The log was not cleared, so this is the first attempt plus one more after forgetAll()
    // dropped the memory of it.
    EXPECT_EQ(adb->count("connect 127.0.0.47:37001"), 2);
}

TEST_F(Scan, DarkPhoneHintOncePer600Seconds)
{
    // Has its own folder, so its answers and its log stay apart from adb's.
    FakeAdb ping(home() + "/pingtool", "ping");
    ping.on({"-n", "-c", "1", "-W", "2", "127.0.0.48"}, "64 bytes from 127.0.0.48: icmp_seq=1 ttl=64 time=0.1 ms\n");
    settings.pingCandidates = {ping.path};
    // SetUp() has already handed the settings over, so the change has to be passed on again.
    bridge->configure(settings);
    phone(49, 503);
    // .48: answers ping only; .49: app up but not serving; .50: on the wall.
    defaults->set(AndroidBridge::knownPhonesKey,
                  QVariantMap{{"127.0.0.48", "Pixel 7"}, {"127.0.0.49", "Galaxy"}, {"127.0.0.50", "Moto"}});
    // The port differs from the companion port, yet the phone is not pinged: its host being on the
    // wall is enough.
    ASSERT_TRUE(manager->addNetworkFeed("MOTO", "http://127.0.0.50:9/video", false));
    listDevices({});
    ASSERT_TRUE(scan());
    EXPECT_EQ(saidCount("Pixel 7 is on Wi-Fi (127.0.0.48) but wireless debugging is off and Prism isn't running — "
                        "toggle Wireless debugging in Developer options and I'll relink it automatically."),
              1);
    EXPECT_EQ(saidCount("Galaxy is on Wi-Fi"), 0);
    EXPECT_TRUE(ping.calledWith("127.0.0.49"));
    EXPECT_FALSE(ping.calledWith("127.0.0.50"));

    ASSERT_TRUE(scan());
    EXPECT_EQ(saidCount("Pixel 7 is on Wi-Fi"), 1);
    // One second past the 600, so the next pass may give the hint again.
    clock.advance(601);
    ASSERT_TRUE(scan());
    EXPECT_EQ(saidCount("Pixel 7 is on Wi-Fi"), 2);
}

TEST_F(Scan, AStepOfTheWallClockNeitherCutsNorLengthensTheGapBetweenDarkPhoneHints)
{
    FakeAdb ping(home() + "/pingtool", "ping");
    ping.on({"-n", "-c", "1", "-W", "2", "127.0.0.48"}, "64 bytes from 127.0.0.48: icmp_seq=1 ttl=64 time=0.1 ms\n");
    // No configure() call is needed here, since make() gives the settings to the bridge it builds.
    settings.pingCandidates = {ping.path};
    defaults->set(AndroidBridge::knownPhonesKey, QVariantMap{{"127.0.0.48", "Pixel 7"}});
    listDevices({});
    const auto hints = [&] { return saidCount("Pixel 7 is on Wi-Fi (127.0.0.48)"); };
    const std::vector<WallStepWait> waits = {
        {"the gap between hints about a phone whose wireless debugging is off", 600,
         [&] {
             // Starts the wait: the first hint opens the gap of 600 seconds. The count is exactly
             // 1 only with a new manager, whose activity holds no earlier hints.
             ASSERT_TRUE(scan());
             ASSERT_EQ(hints(), 1);
         },
         [&] { return scan() && hints() == 2; }},
    };
    expectWaitsKeepAcrossWallSteps(clock, waits, [&] { make(); });
}

#include "phones/PhoneEnv.h"

namespace {
// What each path of setting a phone up must do. IP stands for the phone's
// loopback address; lan/tunnel: the /shot status of the companion app on
// that road (-1: nothing listens); *AfterRestart: its status once the app
// was force-stopped and launched again.
struct Case
{
    const char *name;
    QString serial;
    QString model;
    QString route;       // `ip route` output; empty: not scripted
    QString packages;    // `pm list packages` output
    QString version;     // versionCode dump
    bool apk;
    QString install;     // `install -r` output
    int lan;
    int lanAfterRestart;
    int tunnel;
    int tunnelAfterRestart;
    QString feed;        // "lan", "tunnel" or "" (no feed)
    QStringList say;     // fragments narrated, in this order
    QStringList neverSay;
    QStringList calls;   // argument lists that must have been run
    QStringList neverCalls;
};

const QString current = "package:com.brant.prism\n";
const QString v2 = "    versionCode=2 minSdk=26 targetSdk=34\n";
const QString routeTo = "192.168.1.0/24 dev wlan0 proto kernel scope link src IP \n";
} // namespace

class Attach : public PhoneEnv
{
};

TEST_F(Attach, EveryRoadOfSettingAPhoneUp)
{
    const QString m7 = "Auto-linked Pixel 7's camera over Wi-Fi (IP) via Prism.";
    const Case cases[] = {
        {"serial is address:port, direct 200", "IP:5555", "Pixel 7", "", current, v2, true, "", 200, 200, -1, -1,
         "lan", {m7}, {"Updating", "New phone"}, {},
         {"shell ip route", "install", "am start", "pm grant", "forward"}},
        {"USB serial takes the route's src", "R58N", "Pixel 7", routeTo, current, v2, true, "", 200, 200, -1, -1,
         "lan", {m7}, {}, {"-s R58N shell ip route"}, {"install"}},
        {"no src in the route table", "R58N", "Pixel 7", "default via 192.168.1.1 dev wlan0\n", current, v2, true,
         "", 200, 200, -1, -1, "", {}, {"Auto-linked"}, {"-s R58N shell ip route"},
         {"pm list", "am start", "forward"}},
        {"old app: update then install", "IP:5555", "Pixel 7", "", current, "    versionCode=1\n", true,
         "Performing Streamed Install\nSuccess\n", 200, 200, -1, -1, "lan",
         {"Updating Prism on Pixel 7 to v1.1…", "New phone on the network — setting up Pixel 7 as a camera", m7}, {},
         {"install -r", "pm grant com.brant.prism android.permission.CAMERA",
          "pm grant com.brant.prism android.permission.POST_NOTIFICATIONS"},
         {}},
        {"no version in the dump counts as old", "IP:5555", "Pixel 7", "", current, "", true, "Success\n", 200, 200,
         -1, -1, "lan", {"Updating Prism on Pixel 7", "New phone on the network", m7}, {}, {"install -r"}, {}},
        {"not installed: install", "IP:5555", "Pixel 7", "", "", "", true, "Success\n", 200, 200, -1, -1, "lan",
         {"New phone on the network", m7}, {"Updating"}, {"install -r"}, {"dumpsys"}},
        {"first install fails", "IP:5555", "Pixel 7", "", "", "", true, "Failure [INSTALL_FAILED]\n", 200, 200, -1,
         -1, "", {"New phone on the network", "Prism install on Pixel 7 failed — is wireless debugging still authorized?"},
         {"Auto-linked"}, {"install -r"}, {"pm grant", "am start"}},
        {"failed update goes on with the old app", "IP:5555", "Pixel 7", "", current, "    versionCode=1\n", true,
         "Failure\n", 200, 200, -1, -1, "lan", {"Prism install on Pixel 7 failed", m7}, {}, {"pm grant"}, {}},
        {"no apk shipped", "IP:5555", "Pixel 7", "", "", "", false, "", 200, 200, -1, -1, "",
         {"Pixel 7 is reachable but Prism isn't installed and no APK is bundled with this build."},
         {"New phone"}, {}, {"install"}},
        {"LAN silent, tunnel answers", "IP:5555", "Pixel 7", "", current, v2, true, "", -1, -1, 200, 200, "tunnel",
         {"Direct LAN access is blocked — streaming Pixel 7 through an ADB tunnel instead.", m7}, {"macOS"},
         {"am start -n com.brant.prism/.MainActivity", "forward tcp:TUNNEL tcp:COMPANION"}, {"force-stop"}},
        {"tunnel answers 503, restart brings it", "IP:5555", "Pixel 7", "", current, v2, true, "", -1, -1, 503, 200,
         "tunnel", {"Prism on Pixel 7 was stuck — restarted it and the stream is back.", m7}, {"ADB tunnel"},
         {"am force-stop com.brant.prism"}, {}},
        {"no tunnel, LAN answers 503, restart on LAN", "IP:5555", "Pixel 7", "", current, v2, true, "", 503, 200,
         -1, -1, "lan", {"Prism on Pixel 7 was stuck", m7}, {}, {"am force-stop com.brant.prism"}, {}},
        {"nothing answers", "IP:5555", "Pixel 7", "", current, v2, true, "", -1, -1, -1, -1, "",
         {"Pixel 7 is on the network but Prism's stream didn't come up — I'll keep retrying every 20s."},
         {"Auto-linked"}, {"forward"}, {"force-stop"}},
        {"empty model name", "IP:5555", "", "", current, v2, true, "", 200, 200, -1, -1, "lan",
         {"Auto-linked Android phone's camera over Wi-Fi (IP) via Prism."}, {}, {}, {}},
    };

    int n = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        make();
        adb->clearLog();
        const QString ip = QStringLiteral("127.0.0.%1").arg(n);
        const auto fill = [&](QString s) {
            return s.replace("IP", ip)
                .replace("TUNNEL", QString::number(settings.firstTunnelPort))
                .replace("COMPANION", QString::number(settings.companionPort));
        };
        const QString serial = fill(c.serial);
        settings.apkPath = c.apk ? home() + "/prism.apk" : home() + "/missing.apk";
        bridge->configure(settings);
        listDevices({serial});
        adb->on({"-s", serial, "shell", "getprop", "ro.product.model"}, c.model + "\n");
        adb->on({"-s", serial, "shell", "ip", "route"}, fill(c.route));
        adb->on({"-s", serial, "shell", "pm", "list", "packages", "com.brant.prism"}, c.packages);
        adb->on({"-s", serial, "shell", "dumpsys package com.brant.prism | grep versionCode"}, c.version);
        adb->on({"-s", serial, "install", "-r", QFileInfo(settings.apkPath).absoluteFilePath()}, c.install);

        ProbeServer *lanServer = c.lan > 0 ? &phone(n, c.lan) : nullptr;
        if (c.tunnel > 0)
            tunnel->answer("/shot", c.tunnel);
        else
            tunnel->answer("/shot", 0);
        std::unique_ptr<ProbeServer> closedTunnel;
        const bool tunnelListens = c.tunnel > 0;
        if (!tunnelListens) {
            // Nothing may answer on the tunnel port: move the server away.
            tunnel.reset();
        }
        bool restarted = false;
        ASSERT_TRUE(scan([&] {
            if (!restarted && adb->calledWith("force-stop")) {
                restarted = true;
                if (lanServer)
                    lanServer->answer("/shot", c.lanAfterRestart);
                if (tunnel)
                    tunnel->answer("/shot", c.tunnelAfterRestart);
            }
        }));

        const QStringList urls = wallURLs();
        if (c.feed.isEmpty()) {
            EXPECT_TRUE(urls.isEmpty()) << urls.join(' ').toStdString();
        } else {
            const QString want = c.feed == "lan" ? lan(n) : tunnelURL();
            EXPECT_EQ(urls, QStringList{want});
            ASSERT_NE(feedAt(want), nullptr);
            EXPECT_EQ(feedAt(want)->name(), c.model.isEmpty() ? "ANDROID ANDROID PHONE" : "ANDROID PIXEL 7");
            EXPECT_EQ(bridge->knownPhones().value(ip), c.model.isEmpty() ? "Android phone" : c.model);
            EXPECT_EQ(manager->primaryID(), feedAt(want)->id()) << "the only camera on the wall is the primary";
            // Not saved with the user's own network feeds.
            EXPECT_FALSE(defaults->rows("networkFeeds").has_value() && !defaults->rows("networkFeeds")->isEmpty());
        }
        const QStringList lines = said();
        qsizetype from = 0;
        for (const QString &fragment : c.say) {
            const QString f = fill(fragment);
            qsizetype at = -1;
            for (qsizetype i = from; i < lines.size() && at < 0; ++i)
                if (lines[i].contains(f))
                    at = i;
            EXPECT_GE(at, 0) << "not said (in order): " << f.toStdString() << "\n" << lines.join('\n').toStdString();
            from = at < 0 ? from : at + 1;
        }
        for (const QString &fragment : c.neverSay)
            EXPECT_EQ(saidCount(fill(fragment)), 0) << fragment.toStdString();
        for (const QString &call : c.calls)
            EXPECT_TRUE(adb->calledWith(fill(call))) << call.toStdString() << "\n"
                                                     << adb->calls().join('\n').toStdString();
        for (const QString &call : c.neverCalls)
            EXPECT_FALSE(adb->calledWith(fill(call))) << call.toStdString();

        if (!tunnel) {
            tunnel = std::make_unique<ProbeServer>();
            // A fresh tunnel port for the next case.
            ASSERT_TRUE(tunnel->listen("127.0.0.1", 0));
            settings.firstTunnelPort = tunnel->port();
        }
        companionServers.clear();
    }
}

TEST_F(Attach, ThrottledNoticesShareOneClockOf300Seconds)
{
    listDevices({"127.0.0.21:5555"});
    script("127.0.0.21:5555", "Pixel 7");
    tunnel.reset();
    const QString m8 = "Pixel 7 is on the network but Prism's stream didn't come up";
    ASSERT_TRUE(scan());
    EXPECT_EQ(saidCount(m8), 1);
    // Attach failed, so the next pass tries again; the notice stays quiet.
    adb->clearLog();
    ASSERT_TRUE(scan());
    EXPECT_TRUE(adb->calledWith("getprop"));
    EXPECT_EQ(saidCount(m8), 1);
    clock.advance(301);
    ASSERT_TRUE(scan());
    EXPECT_EQ(saidCount(m8), 2);
}

TEST_F(Attach, SuppressedAndSecondSerialLinkNothingNew)
{
    phone(22, 200);
    listDevices({"127.0.0.22:5555", "R58N"});
    script("127.0.0.22:5555", "Pixel 7");
    script("R58N", "Pixel 7", "x src 127.0.0.22 metric 600\n");
    ASSERT_TRUE(scan());
    EXPECT_EQ(wallURLs(), QStringList{lan(22)});
    EXPECT_EQ(saidCount("Auto-linked"), 1);
    EXPECT_EQ(bridge->linkedStreams().value("R58N"), lan(22));
    EXPECT_EQ(bridge->linkedStreams().value("127.0.0.22:5555"), lan(22));

    // A suppressed phone: nothing but the model and address are asked.
    make();
    adb->clearLog();
    bridge->suppressed().add(lan(22));
    listDevices({"127.0.0.22:5555"});
    ASSERT_TRUE(scan());
    EXPECT_TRUE(wallURLs().isEmpty());
    EXPECT_FALSE(adb->calledWith("pm list"));
    EXPECT_EQ(saidCount("Auto-linked"), 0);
}

TEST_F(Attach, TunnelPortsGoUpPerAddressAndStayWithIt)
{
    listDevices({"127.0.0.31:5555", "127.0.0.32:5555"});
    script("127.0.0.31:5555", "Pixel 7");
    script("127.0.0.32:5555", "Galaxy");
    tunnel->answer("/shot", 200);
    ASSERT_TRUE(scan());
    const int first = settings.firstTunnelPort;
    EXPECT_TRUE(adb->calledWith(QStringLiteral("-s 127.0.0.31:5555 forward tcp:%1 tcp:").arg(first)));
    // The second phone's tunnel gets the next port (nothing listens there).
    EXPECT_TRUE(adb->calledWith(QStringLiteral("-s 127.0.0.32:5555 forward tcp:%1 tcp:").arg(first + 1)));
    EXPECT_EQ(wallURLs(), QStringList{tunnelURL()});

    // The user removes the feed: the phone is linked again on the same port.
    manager->removeFeed(feedAt(tunnelURL()));
    adb->clearLog();
    ASSERT_TRUE(scan());
    EXPECT_EQ(wallURLs(), QStringList{tunnelURL()});
    EXPECT_FALSE(adb->calledWith(QStringLiteral("forward tcp:%1 ").arg(first + 2)));
    // Forgetting every phone keeps the counter going up.
    bridge->forgetAll();
    manager->removeFeed(feedAt(tunnelURL()));
    adb->clearLog();
    ASSERT_TRUE(scan());
    EXPECT_TRUE(adb->calledWith(QStringLiteral("forward tcp:%1 ").arg(first + 2)));
}

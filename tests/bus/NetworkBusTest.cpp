#include "bus/BusEnv.h"
#include "feeds/UrlText.h"
#include "links/AndroidBridge.h"
#include "platform/Defaults.h"
#include "ui/panels/TelemetryRail.h"
#include "ui/panels/TelemetryRow.h"
#include "ui/wall/TileContextMenu.h"

class NetworkBus : public BusEnv
{
protected:
    QList<QPair<QString, QString>> saved() const
    {
        QList<QPair<QString, QString>> out;
        for (const QVariantMap &m : defaults->rows("networkFeeds").value_or(QList<QVariantMap>()))
            out << qMakePair(m.value("url").toString(), m.value("label").toString());
        return out;
    }
};

TEST_F(NetworkBus, AddressesAreAcceptedOnlyWithAnHttpScheme)
{
    struct Row
    {
        QString typed;
        bool added;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8080/video", true},
        {"https://127.0.0.1/video", true},
        {"  http://127.0.0.1:8081/video \n", true},
        {"rtsp://127.0.0.1:554/stream", false},
        {"127.0.0.1:8080", false},
        {"localhost:8080/video", false},
        {"/video", false},
        {"", false},
        {"http://127.0.0.1:80 80/video", false},
        {"HTTPS://127.0.0.1/video", true},
        {"httpx://127.0.0.1:8080/video", false},
        {"https+unix://127.0.0.1/video", false},
        {"http:/video", false},
        {"http:///video", false},
        {"http://:8080/video", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        defaults->remove("networkFeeds");
        make();
        EXPECT_EQ(manager->addNetworkFeed("Yard", row.typed), row.added);
        const QString trimmed = row.typed.trimmed();
        if (row.added) {
            ASSERT_EQ(manager->feeds().size(), 1);
            EXPECT_EQ(manager->feeds().first()->shortCode(), "NET-01");
            EXPECT_EQ(manager->feeds().first()->networkURL(), QUrl(trimmed));
        } else {
            EXPECT_TRUE(manager->feeds().isEmpty());
            EXPECT_EQ(logTexts(), QStringList{"INVALID FEED URL: " + trimmed});
            EXPECT_EQ(levelOf("INVALID FEED URL: " + trimmed), LogEntry::Level::alert);
            EXPECT_FALSE(defaults->rows("networkFeeds"));
        }
    }
}

TEST_F(NetworkBus, ADuplicateIsTheSameAddressOrTheSameHostAndPort)
{
    struct Row
    {
        QString onWall;
        QString typed;
        bool duplicate;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8080/video", "http://127.0.0.1:8080/video", true},
        {"http://127.0.0.1:8080/video", "http://127.0.0.1:8080/h264", true},
        {"http://127.0.0.1:8080/video", "http://127.0.0.1:8081/video", false},
        {"http://127.0.0.1:8080/video", "http://127.0.0.2:8080/video", false},
        {"http://127.0.0.1:80/a", "http://127.0.0.1/b", true},
        {"http://127.0.0.1/a", "http://127.0.0.1:8080/a", false},
        // A missing port is the scheme's own: 443 for https, not 80.
        {"https://127.0.0.1/a", "https://127.0.0.1:443/b", true},
        {"https://127.0.0.1/a", "http://127.0.0.1/a", false},
        {"https://127.0.0.1/a", "http://127.0.0.1:80/b", false},
        {"http://127.0.0.1/a", "https://127.0.0.1/b", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.onWall + " then " + row.typed).toStdString());
        make();
        ASSERT_TRUE(manager->addNetworkFeed("First", row.onWall));
        EXPECT_EQ(manager->addNetworkFeed("Second", row.typed), !row.duplicate);
        if (row.duplicate) {
            EXPECT_EQ(manager->feeds().size(), 1);
            EXPECT_EQ(logTexts().last(), "FEED ALREADY ON BUS: " + row.typed);
            EXPECT_EQ(levelOf("FEED ALREADY ON BUS: " + row.typed), LogEntry::Level::warn);
            // A refusal does not use up a number.
            ASSERT_TRUE(manager->addNetworkFeed("Third", "http://127.0.0.9:9000/x"));
            EXPECT_EQ(manager->feeds().last()->shortCode(), "NET-02");
        } else {
            ASSERT_EQ(manager->feeds().size(), 2);
            EXPECT_EQ(manager->feeds().last()->shortCode(), "NET-02");
        }
    }
}

TEST_F(NetworkBus, AddedStreamIsAnnouncedNumberedAndStarted)
{
    make();
    ASSERT_TRUE(manager->addNetworkFeed("", "http://127.0.0.1:8080/video"));
    ASSERT_TRUE(manager->addNetworkFeed("Garage", "http://127.0.0.2:8080/video"));
    EXPECT_EQ(logTexts(), (QStringList{"NETWORK CAMERA NET-01: NETWORK CAMERA → 127.0.0.1",
                                       "NETWORK CAMERA NET-02: GARAGE → 127.0.0.2"}));
    const auto said = narrated("Network camera linked: Garage at 127.0.0.2.");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->level, LogEntry::Level::ok);
    EXPECT_EQ(said->source, "NET-02");
    EXPECT_FALSE(manager->feeds().last()->isStopped());

    // Numbers run on for the whole launch, even after a removal.
    manager->removeFeed(manager->feeds().last());
    ASSERT_TRUE(manager->addNetworkFeed("Shed", "http://127.0.0.3:8080/video"));
    EXPECT_EQ(manager->feeds().last()->shortCode(), "NET-03");
}

// The spotlight draws the first feed while no primary is set, so a stream
// added to an empty wall must be the primary for the menu and the system rows
// too; one added beside a chosen primary leaves that choice alone.
TEST_F(NetworkBus, AStreamOnAWallWithoutAPrimaryIsPrimaryEverywhere)
{
    make();
    ASSERT_TRUE(manager->addNetworkFeed("Porch", "http://127.0.0.1:8080/video"));
    CameraFeed *porch = manager->feeds().first();
    EXPECT_EQ(manager->primaryID(), porch->id());
    EXPECT_EQ(manager->primary(), porch);

    const auto offersPrimary = [&](CameraFeed *f) {
        const TileContextMenu menu(manager.get(), f);
        const QList<TileMenuRow> rows = menu.rows();
        return std::any_of(rows.begin(), rows.end(),
                           [](const TileMenuRow &r) { return r.action == TileMenuAction::setPrimary; });
    };
    EXPECT_FALSE(offersPrimary(porch));

    TelemetryRail rail(manager.get());
    rail.setTab(TelemetryRail::Tab::system);
    const auto primaryRows = [&] {
        QStringList out;
        for (const TelemetryRow *row : rail.systemList()->findChildren<TelemetryRow *>())
            if (row->isPrimary() && row->feed())
                out << row->feed()->id();
        return out;
    };
    EXPECT_EQ(primaryRows(), QStringList{porch->id()});

    ASSERT_TRUE(manager->addNetworkFeed("Gate", "http://127.0.0.2:8080/video"));
    CameraFeed *gate = manager->feeds().last();
    EXPECT_EQ(manager->primaryID(), porch->id());
    EXPECT_TRUE(offersPrimary(gate));
    EXPECT_EQ(primaryRows(), QStringList{porch->id()});

    // The primary leaving hands the role on; the next stream does not take it.
    manager->removeFeed(porch);
    ASSERT_TRUE(manager->addNetworkFeed("Shed", "http://127.0.0.3:8080/video"));
    EXPECT_EQ(manager->primaryID(), gate->id());
}

TEST_F(NetworkBus, PersistedStreamsSurviveARestartAndLaterSavesWriteTheWholeWall)
{
    make();
    ASSERT_TRUE(manager->addNetworkFeed("Yard", "http://127.0.0.1:8080/video"));
    ASSERT_TRUE(manager->addNetworkFeed("Phone", "http://127.0.0.2:8080/video", false));
    reopenDefaults();
    EXPECT_EQ(saved(), (QList<QPair<QString, QString>>{{"http://127.0.0.1:8080/video", "YARD"}}));

    manager->rename(manager->feeds().first(), "Back yard");
    ASSERT_TRUE(manager->addNetworkFeed("Gate", "http://127.0.0.3:8080/video"));
    EXPECT_EQ(saved(), (QList<QPair<QString, QString>>{{"http://127.0.0.1:8080/video", "BACK YARD"},
                                                       {"http://127.0.0.2:8080/video", "PHONE"},
                                                       {"http://127.0.0.3:8080/video", "GATE"}}));

    manager->removeFeed(manager->feeds().first());
    reopenDefaults();
    EXPECT_EQ(saved(), (QList<QPair<QString, QString>>{{"http://127.0.0.2:8080/video", "PHONE"},
                                                       {"http://127.0.0.3:8080/video", "GATE"}}));
    EXPECT_TRUE(logTexts().contains("CAMERA REMOVED: BACK YARD"));
}

TEST_F(NetworkBus, DisablingAStreamSuppressesItForThePhoneBridgeAndForgetsIt)
{
    make();
    ASSERT_TRUE(manager->addNetworkFeed("Phone", "http://127.0.0.1:8080/video"));
    ASSERT_TRUE(manager->addNetworkFeed("Yard", "http://127.0.0.2:8080/video"));
    manager->setPrimaryID(manager->feeds().first()->id());
    manager->disableFeed(manager->feeds().first());

    EXPECT_TRUE(manager->android()->isSuppressed("http://127.0.0.1:8080/video"));
    EXPECT_EQ(ids(), QStringList{"http://127.0.0.2:8080/video"});
    EXPECT_EQ(saved(), (QList<QPair<QString, QString>>{{"http://127.0.0.2:8080/video", "YARD"}}));
    EXPECT_EQ(manager->disabledOpticsCount(), 0);
    EXPECT_FALSE(defaults->contains("disabledOptics"));
    EXPECT_EQ(manager->primaryID(), "http://127.0.0.2:8080/video");

    manager->resetDisabledOptics();
    EXPECT_FALSE(manager->android()->isSuppressed("http://127.0.0.1:8080/video"));
}

TEST_F(NetworkBus, CredentialsNeverReachTheLogs)
{
    make();
    const QString secret = "http://admin:s3cret@127.0.0.1:8080/video";
    ASSERT_TRUE(manager->addNetworkFeed("Door", secret));
    EXPECT_FALSE(manager->addNetworkFeed("Door", "  " + secret));
    EXPECT_FALSE(manager->addNetworkFeed("Door", "http://viewer:pa55@127.0.0.1:8080/h264"));
    EXPECT_FALSE(manager->addNetworkFeed("Door", "rtsp://admin:s3cret@127.0.0.1/stream"));
    EXPECT_FALSE(manager->addNetworkFeed("Door", "admin:s3cret@127.0.0.1:8080"));
    EXPECT_EQ(logTexts(), (QStringList{"NETWORK CAMERA NET-01: DOOR → 127.0.0.1",
                                       "FEED ALREADY ON BUS: http://127.0.0.1:8080/video",
                                       "FEED ALREADY ON BUS: http://127.0.0.1:8080/h264",
                                       "INVALID FEED URL: rtsp://127.0.0.1/stream",
                                       "INVALID FEED URL: 127.0.0.1:8080"}));
    const QString disk = diskLog();
    EXPECT_FALSE(disk.isEmpty());
    EXPECT_FALSE(disk.contains("s3cret") || disk.contains("pa55"));
    // The stream itself keeps what it needs to log in.
    EXPECT_EQ(saved().first().first, secret);
}

TEST(UrlText, RedactsUserInfoAndLeavesTheRestAsTyped)
{
    const std::pair<QString, QString> rows[] = {
        {"http://admin:s3cret@127.0.0.1:8080/video", "http://127.0.0.1:8080/video"},
        {"http://user@127.0.0.1/", "http://127.0.0.1/"},
        {"http://a@b:c@127.0.0.1", "http://127.0.0.1"},
        {"HTTP://127.0.0.1:8080/Video", "HTTP://127.0.0.1:8080/Video"},
        // Passwords that break the parse still go, and an '@' later in the
        // text takes the host with it rather than risk a secret.
        {"http://user:pa/ss@127.0.0.1:8081/video", "http://127.0.0.1:8081/video"},
        {"http://user:pa?ss@127.0.0.1:8081/video", "http://127.0.0.1:8081/video"},
        {"http://user:pa#ss@127.0.0.1:8081/video", "http://127.0.0.1:8081/video"},
        {"http://admin:s3cret@127.0.0.1:8080/video?x=a@b", "http://b"},
        {"admin:s3cret@127.0.0.1:8080", "127.0.0.1:8080"},
        {"rtsp://a:b@c://d@127.0.0.1", "rtsp://127.0.0.1"},
        {"", ""},
    };
    for (const auto &[typed, shown] : rows)
        EXPECT_EQ(redactedURL(typed), shown) << typed.toStdString();
    EXPECT_EQ(redactedURL(QUrl("https://admin:s3cret@127.0.0.1:8443/x")), "https://127.0.0.1:8443/x");
}

TEST(UrlText, FeedAddressProblemsNameTheReason)
{
    EXPECT_EQ(feedUrlProblem("http://127.0.0.1:8080/video"), std::nullopt);
    EXPECT_EQ(feedUrlProblem("https://cam.local/video"), std::nullopt);
    EXPECT_EQ(feedUrlProblem("  http://[::1]:8080/  "), std::nullopt);
    EXPECT_EQ(feedUrlProblem(" "), "no address given");
    EXPECT_EQ(feedUrlProblem("http://127.0.0.1:99999/"), "not a valid address");
    EXPECT_EQ(feedUrlProblem("httpx://127.0.0.1/"), "only http:// and https:// addresses are watched");
    EXPECT_EQ(feedUrlProblem("localhost:8080"), "only http:// and https:// addresses are watched");
    EXPECT_EQ(feedUrlProblem("http:/video"), "the address names no host");
}

#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/CameraWatch.h"
#include "feeds/StreamAttempts.h"
#include <QSignalSpy>

class CameraFeedModel : public TestEnv {};

TEST_F(CameraFeedModel, NamesFollowCustomThenLabelThenDevice)
{
    CameraFeed net(QUrl("http://127.0.0.1:8080/video"), "Porch cam", 0, &clock);
    EXPECT_EQ(net.name(), "PORCH CAM");
    EXPECT_EQ(net.humanName(), "Porch cam");
    EXPECT_EQ(net.shortCode(), "NET-01");
    EXPECT_TRUE(net.isNetwork());
    EXPECT_EQ(net.id(), "http://127.0.0.1:8080/video");

    net.setCustomName(QString("Gate"));
    EXPECT_EQ(net.name(), "GATE");
    net.setCustomName(QString(""));
    EXPECT_EQ(net.name(), "") << "an empty custom name is still a name";
    net.setCustomName(std::nullopt);
    EXPECT_EQ(net.humanName(), "Porch cam");

    CameraFeed local(CaptureDevice{"usb-0c45-serial", "HD Webcam", "/dev/video0"}, 99, &clock);
    EXPECT_EQ(local.name(), "HD WEBCAM");
    EXPECT_EQ(local.shortCode(), "CAM-100");
    EXPECT_EQ(local.id(), "usb-0c45-serial");
    EXPECT_FALSE(local.isNetwork());

    CameraFeed first(CaptureDevice{"a", "A", ""}, 0, &clock);
    EXPECT_EQ(first.shortCode(), "CAM-01");
    EXPECT_TRUE(first.queueLabel().endsWith(".0"));
}

TEST_F(CameraFeedModel, EnumTextsAreExact)
{
    EXPECT_EQ(CameraFeed::statusFromText("LIVE"), CameraFeed::Status::live);
    EXPECT_FALSE(CameraFeed::statusFromText("live").has_value());
    EXPECT_EQ(CameraFeed::nightModeFromText("AUTO"), CameraFeed::NightMode::autoMode);
    EXPECT_FALSE(CameraFeed::nightModeFromText("Auto").has_value());
}

TEST_F(CameraFeedModel, ZoomAndPanClamps)
{
    CameraFeed f(QUrl("http://127.0.0.1/v"), "x", 0, &clock);
    struct Row { double start; double factor; double zoom; bool pansKept; };
    const Row rows[] = {
        {1, 0.5, 1, false},
        {2, 10, 6, true},
        {2, 0.5, 1, false},
        {1, 1.0004, 1.0004, false},
        {3, 1.5, 4.5, true},
    };
    for (const Row &r : rows) {
        f.resetZoom();
        f.zoomBy(r.start);
        f.setPan(0.3, -0.2);
        f.zoomBy(r.factor);
        EXPECT_DOUBLE_EQ(f.zoom(), r.zoom) << r.start << " x " << r.factor;
        EXPECT_EQ(f.panX() != 0, r.pansKept) << r.start << " x " << r.factor;
        EXPECT_EQ(f.panY() != 0, r.pansKept) << r.start << " x " << r.factor;
    }

    f.resetZoom();
    f.zoomBy(1.4);
    f.setPan(0.1, 0.1);
    f.zoomOut();
    EXPECT_DOUBLE_EQ(f.zoom(), 1);
    EXPECT_EQ(f.panX(), 0);

    f.zoomBy(3);
    f.setPan(0.1, 0.1);
    f.zoomOut();
    EXPECT_DOUBLE_EQ(f.zoom(), 2.5);
    EXPECT_EQ(f.panX(), 0.1);

    for (int i = 0; i < 20; ++i)
        f.zoomIn();
    EXPECT_DOUBLE_EQ(f.zoom(), 6);
}

TEST_F(CameraFeedModel, NightCycle)
{
    CameraFeed f(QUrl("http://127.0.0.1/v"), "x", 0, &clock);
    using M = CameraFeed::NightMode;
    ASSERT_EQ(f.nightMode(), M::off);
    f.cycleNight();
    EXPECT_EQ(f.nightMode(), M::autoMode);
    EXPECT_FALSE(f.nightOn());
    f.cycleNight();
    EXPECT_EQ(f.nightMode(), M::on);
    EXPECT_TRUE(f.nightOn());
    f.cycleNight();
    EXPECT_EQ(f.nightMode(), M::off);
    EXPECT_FALSE(f.nightOn());
}

TEST_F(CameraFeedModel, SettersAnnounceOnlyChanges)
{
    CameraFeed f(QUrl("http://127.0.0.1/v"), "x", 0, &clock);
    QSignalSpy spy(&f, &CameraFeed::rotationChanged);
    f.setRotation(90);
    f.setRotation(90);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(CameraFeedModel, HistoriesKeepTheLastSixty)
{
    CameraFeed f(QUrl("http://127.0.0.1/v"), "x", 0, &clock);
    for (int i = 0; i < 75; ++i)
        f.publishAudio(-60 + i);
    ASSERT_EQ(f.audioHistory().size(), 60);
    EXPECT_DOUBLE_EQ(f.audioHistory().front(), 15.0 / 60.0);
    EXPECT_DOUBLE_EQ(f.audioHistory().back(), 1.0) << "levels above 0 dBFS are clamped";
}

TEST_F(CameraFeedModel, ViewerSizesKeepTheLargestUntilWithdrawn)
{
    CameraFeed feed(QUrl("http://127.0.0.1:8080/video"), "Porch", 0, &clock);
    EXPECT_TRUE(feed.shownSize().isEmpty()) << "nothing shows a new feed";
    int tileA = 0, tileB = 0;
    feed.setViewerSize(&tileA, QSize(640, 360));
    feed.setViewerSize(&tileB, QSize(480, 400));
    EXPECT_EQ(feed.shownSize(), QSize(640, 400)) << "each side covers every view";
    feed.setViewerSize(&tileA, QSize(320, 180));
    EXPECT_EQ(feed.shownSize(), QSize(480, 400)) << "a view that shrinks is re-measured, not kept at its peak";
    feed.setViewerSize(&tileB, QSize());
    EXPECT_EQ(feed.shownSize(), QSize(320, 180));
    feed.setViewerSize(&tileA, QSize(0, 200));
    EXPECT_TRUE(feed.shownSize().isEmpty()) << "an empty size withdraws the view";
    feed.setViewerSize(nullptr, QSize(100, 100));
    EXPECT_TRUE(feed.shownSize().isEmpty());
}

// A picture counts as frozen once it is older than three of the longest
// pauses the camera made by itself at least twice in the last two minutes,
// kept within 3 s to 10 s: a camera that sends in bursts is live through its
// usual pauses, a fast one that stops once is frozen soon. A wait across a
// connection the camera refused or closed, or a spell not live, is the
// console's, not the camera's pace; a silence the console cut after
// pictures and asked again at once for is the camera's, when the first
// picture back comes on that new connection, and not when that retry failed.
TEST_F(CameraFeedModel, APictureCountsAsFrozenAfterThreeOfTheCamerasUsualLongestPauses)
{
    constexpr double reconnect = -1; // a refused or closed connection, then a new one
    constexpr double ownCut = -2;    // the console cut the silence and asked again at once
    constexpr double failedRetry = -3; // ... and that retry was cut silent too, then a new one
    const auto burstsOf = [](int bursts, double pause) {
        QList<double> gaps{0};
        for (int b = 0; b < bursts; ++b) {
            for (int i = 0; i < 49; ++i)
                gaps << 0.1;
            gaps << pause;
        }
        return gaps;
    };
    const struct
    {
        const char *name;
        QList<double> gaps; // seconds between its pictures
        qint64 frozenAfterMs;
        qint64 stallLimitMs; // of a stream whose own limit is 10 s
        double silentAfter = 0; // seconds from its last picture to the reading
    } cases[] = {
        {"no picture yet", {}, 10000, 30000},
        {"one picture", {0}, 10000, 30000},
        {"ten a second", {0, 0.1, 0.1, 0.1}, 3000, 10000},
        {"one every 2 s", {0, 2, 2, 2, 2, 2}, 6000, 10000},
        {"one every 3.3 s", {0, 3.3, 3.3}, 9900, 10000},
        {"one every 4 s", {0, 4, 4, 4}, 10000, 10000},
        {"one every 10 s", {0, 10, 10, 10}, 10000, 25000},
        {"one every 14 s", {0, 14, 14, 14}, 10000, 30000},
        {"a fast camera that stopped once", {0, 0.5, 0.5, 0.5, 30, 0.5}, 3000, 10000},
        {"bursts with 8 s pauses", burstsOf(3, 8), 10000, 20000},
        {"the first pause of bursts", burstsOf(1, 8), 3000, 10000},
        {"pauses over two minutes old are forgotten", burstsOf(2, 8) + QList<double>(1250, 0.1), 3000, 10000},
        {"waits across refused or closed connections are no pace",
         {0, 0.1, 0.1, reconnect, 12, 0.1, reconnect, 12, 0.1}, 3000, 10000},
        {"pauses the console cut and asked again at once for are pauses",
         {0, 0.1, 0.1, ownCut, 12, 0.1, ownCut, 16, 0.1}, 10000, 30000},
        {"one such pause is no habit yet", {0, 0.1, 0.1, ownCut, 12, 0.1, 0.1}, 3000, 10000},
        {"a pause spanning a retry that failed is no pace",
         {0, 0.1, 0.1, failedRetry, 12, 0.1, failedRetry, 16, 0.1}, 3000, 10000},
        {"waits across reconnects leave the usual pauses as they were",
         burstsOf(3, 8) + QList<double>{reconnect, 20, 0.1, reconnect, 20, 0.1}, 10000, 20000},
        {"the usual pause leaves the window while no picture comes", {0, 12, 12, 0.5, 0.5}, 3000, 10000, 108.5},
        {"the longest pause leaves the window, the next ones are usual", {0, 14, 9, 9, 5, 5}, 10000, 12500, 103},
        {"one of two longest pauses leaves the window", {0, 14, 14, 9, 9}, 10000, 22500, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CameraFeed f(QUrl("http://127.0.0.1/v"), "x", 0, &clock);
        StreamAttempts attempts(f.watch());
        attempts.opened(clock.steadyMs());
        double marker = 0;
        for (const double gap : c.gaps) {
            if (gap < 0) {
                marker = gap;
                continue;
            }
            clock.advance(gap);
            if (marker == reconnect) {
                attempts.ended(false);
                f.setStatus(CameraFeed::Status::fault);
                attempts.opened(clock.steadyMs());
            } else if (marker == ownCut || marker == failedRetry) {
                ASSERT_TRUE(attempts.ended(true)) << "asked again at once";
                attempts.opened(clock.steadyMs());
                if (marker == failedRetry) {
                    ASSERT_FALSE(attempts.ended(true)) << "a silent retry waits";
                    f.setStatus(CameraFeed::Status::fault);
                    attempts.opened(clock.steadyMs());
                }
            }
            marker = 0;
            f.keepPicture(nullptr, QByteArray("picture"), nullptr);
            f.setStatus(CameraFeed::Status::live);
            attempts.picture(clock.steadyMs());
        }
        clock.advance(c.silentAfter);
        EXPECT_EQ(f.watch().frozenAfterMs(), c.frozenAfterMs);
        EXPECT_EQ(f.watch().stallLimitMs(true), c.stallLimitMs);
    }
}

// A camera's silence is its absence only once it can no longer be a pause of
// its own: on its open connection within the silence its stream allows, or
// after the console cut it and asked again at once, it is none (while it
// lasts, and on its return); after a retry that failed it runs from its last
// picture to that failure, as a refused outage does.
TEST_F(CameraFeedModel, ASilenceIsNoAbsenceWhileItMayBeAPauseOfTheCamerasOwn)
{
    enum Kind { cut, retryFails, reopen, closed, refused };
    struct Event
    {
        double at; // seconds after its last picture
        Kind kind;
    };
    const struct
    {
        const char *name;
        bool fast; // ten a second so far; else one picture, its pace unknown
        QList<Event> events;
        double back; // its first picture back
        double lookAt; // when the absence so far is read
        qint64 soFarMs;
        qint64 absenceMs;
    } cases[] = {
        {"its pace unknown, back after 25 s on its open connection", false, {}, 25, 24, 0, 0},
        {"a fast camera silent 17 s on a connection never cut", true, {}, 17, 16, 16000, 17000},
        {"a fast camera cut at 10 s, back at 16 s on the console's retry", true, {{10, cut}}, 16, 15, 0, 0},
        {"a fast camera cut at 10 s, its retry cut silent at 20 s, back at 27 s", true,
         {{10, cut}, {20, retryFails}, {25, reopen}}, 27, 22, 20000, 20000},
        {"a fast camera refusing, attempts failing at 5, 10 and 15 s", true,
         {{0, closed}, {5, refused}, {10, refused}, {15, refused}, {20, reopen}}, 20, 17, 15000, 15000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CameraFeed f(QUrl("http://127.0.0.1/v"), "x", 0, &clock);
        CameraWatch &watch = f.watch();
        StreamAttempts attempts(watch);
        attempts.opened(clock.steadyMs());
        for (int i = 0; i < (c.fast ? 30 : 1); ++i) {
            clock.advance(0.1);
            f.keepPicture(nullptr, QByteArray("picture"), nullptr);
            attempts.picture(clock.steadyMs());
        }
        f.setStatus(CameraFeed::Status::live);
        const qint64 last = watch.lastPictureMs();
        watch.stopped(last);
        const auto at = [&](double t) { return last + qint64(t * 1000); };
        QList<Event> events = c.events;
        bool looked = false;
        const auto lookIfDue = [&](double until) {
            if (looked || c.lookAt > until)
                return;
            clock.advance(double(at(c.lookAt) - clock.steadyMs()) / 1000.0);
            EXPECT_EQ(watch.absenceSoFarMs(f.status() != CameraFeed::Status::live), c.soFarMs);
            looked = true;
        };
        for (const Event &e : events) {
            lookIfDue(e.at);
            clock.advance(double(at(e.at) - clock.steadyMs()) / 1000.0);
            if (e.kind == cut) {
                ASSERT_TRUE(attempts.ended(true));
                attempts.opened(clock.steadyMs());
            } else if (e.kind == reopen) {
                attempts.opened(clock.steadyMs());
            } else {
                if (e.kind == refused)
                    attempts.opened(clock.steadyMs());
                EXPECT_FALSE(attempts.ended(e.kind == retryFails)) << "waits to ask again";
                f.setStatus(CameraFeed::Status::fault);
            }
        }
        lookIfDue(c.back);
        clock.advance(double(at(c.back) - clock.steadyMs()) / 1000.0);
        f.keepPicture(nullptr, QByteArray("picture"), nullptr);
        f.setStatus(CameraFeed::Status::live);
        EXPECT_EQ(watch.absenceMs(), c.absenceMs);
    }
}

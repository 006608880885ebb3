/*
 * Checks the models behind the header bar, its two dropdowns and the add-camera sheet, without
 * creating a widget. Static model functions turn a mode, a count or the controller's state into
 * texts, colours and rows, and the tests compare these with tables. Tests that need controller
 * state call make() first and then change it through the manager or through choose(). Rows are
 * plain results of one call, so they are fetched again after each change.
 */
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "platform/Places.h"
#include "ui/kit/Theme.h"
#include "ui/screens/AddCameraSheetModel.h"
#include "ui/wall/HeaderBarModel.h"
#include "ui/wall/LibraryDropdownModel.h"
#include "ui/wall/SourceDropdownModel.h"
#include <QDir>
#include <QFile>

class BarModels : public ControllerEnv {};

namespace {
// Takes the colour by value, so the theme's own constant stays as it is. Expected values go
// through the same alpha rounding as any colour built with setAlphaF().
QColor at(QColor c, float a)
{
    c.setAlphaF(a);
    return c;
}
} // namespace

TEST_F(BarModels, HeaderChipStates)
{
    struct Count { qsizetype n; QString text; QColor colour; };
    // Counts are padded to at least two digits and never cut: 7 gives 07 and 120 stays 120. Amber
    // marks the empty wall alone among these cases.
    for (const Count &c : {Count{0, "CAMERAS 00", Theme::amber}, Count{7, "CAMERAS 07", Theme::dim},
                           Count{120, "CAMERAS 120", Theme::dim}}) {
        EXPECT_EQ(HeaderBarModel::cameraCountText(c.n), c.text);
        EXPECT_EQ(HeaderBarModel::cameraCountColour(c.n), c.colour);
    }

    // One row per chip state. The field moves stands for either kind of animation, breathing or
    // blinking, so a row does not say which of the two it expects.
    struct Chip { HeaderChip look; QString text; QString icon; QColor content; QColor fill; QColor outline; bool moves; };
    const Chip chips[] = {
        {HeaderBarModel::autoSave(true), "AUTO-SAVE ON", "", Theme::red, Qt::transparent, at(Theme::red, 0.45f), true},
        {HeaderBarModel::autoSave(false), "AUTO-SAVE OFF", "", Theme::dim, Qt::transparent, at(Theme::dim, 0.45f), false},
        {HeaderBarModel::layout(true), "GRID", "square.grid.2x2.fill", Qt::black, Theme::accent, at(Theme::accent, 0.4f), false},
        {HeaderBarModel::layout(false), "SPOTLIGHT", "rectangle.fill", Theme::dim, at(Theme::accent, 0.12f), at(Theme::accent, 0.4f), false},
        {HeaderBarModel::record(true), "REC", "", Qt::black, Theme::red, at(Theme::red, 0.4f), true},
        {HeaderBarModel::record(false), "RECORD", "", Theme::dim, at(Theme::accent, 0.12f), at(Theme::red, 0.4f), false},
        {HeaderBarModel::siren(true), "", "bell.fill", Qt::black, Theme::amber, Qt::transparent, false},
        {HeaderBarModel::siren(false), "", "bell.slash", Theme::dim, Qt::transparent, Qt::transparent, false},
        {HeaderBarModel::mission(true), "", "scope", Qt::black, Theme::mission, Qt::transparent, false},
        {HeaderBarModel::mission(false), "", "scope", Theme::mission, Qt::transparent, Qt::transparent, false},
        {HeaderBarModel::narration(DeviceManager::Narration::hindi), "हिं", "", Qt::black, Theme::accent, Qt::transparent, false},
    };
    for (const Chip &c : chips) {
        // Some chips have just an icon and others just a text, so the two are joined to name the
        // row in a failure message.
        const std::string name = (c.text + c.icon).toStdString();
        EXPECT_EQ(c.look.text, c.text) << name;
        EXPECT_EQ(c.look.icon, c.icon) << name;
        EXPECT_EQ(c.look.content, c.content) << name;
        EXPECT_EQ(c.look.fill, c.fill) << name;
        EXPECT_EQ(c.look.outline, c.outline) << name;
        EXPECT_EQ(c.look.breathes || c.look.blinks, c.moves) << name;
        EXPECT_FALSE(c.look.help.contains("Mac")) << name;
    }
    EXPECT_DOUBLE_EQ(HeaderBarModel::autoSaveDotOpacity(false, 1.0), 0.8) << "a disarmed dot does not breathe";
    // An armed dot bottoms out at 0.3, so it dims with the pulse but stays visible.
    EXPECT_DOUBLE_EQ(HeaderBarModel::autoSaveDotOpacity(true, 0.0), 0.3);
    EXPECT_DOUBLE_EQ(HeaderBarModel::emblemOpacity(1.0), 1.0);
    EXPECT_DOUBLE_EQ(HeaderBarModel::emblemGlow(0.0), 1.0);
}

TEST_F(BarModels, RecordBlinkFollowsTheWallClock)
{
    const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    struct Row { qint64 ms; qreal want; };
    // One blink lasts 360 ms: full for the first 180 ms, then 0.1 for the rest. The pairs 179/180
    // and 359/360 pin both edges. 18000 ms is exactly 50 periods, so it is bright again, and 18180
    // ms falls on the dim half.
    for (const Row &r : {Row{0, 1.0}, Row{179, 1.0}, Row{180, 0.1}, Row{359, 0.1}, Row{360, 1.0},
                         Row{18000, 1.0}, Row{18180, 0.1}})
        EXPECT_DOUBLE_EQ(HeaderBarModel::recordBlink(ref.addMSecs(r.ms)), r.want) << r.ms;
}

TEST_F(BarModels, SegmentsShowTheSelectedCase)
{
    auto run = HeaderBarModel::runSegments(DeviceManager::RunMode::alwaysOn);
    // The checks below index run[0] and run[1], so a wrong size must end the test here.
    ASSERT_EQ(run.size(), 2);
    EXPECT_EQ(run[0].text, "STANDARD");
    EXPECT_EQ(run[0].fill, QColor(Qt::transparent));
    EXPECT_EQ(run[0].content, Theme::dim);
    EXPECT_EQ(run[1].text, "ALWAYS-ON");
    EXPECT_EQ(run[1].fill, Theme::amber);
    EXPECT_EQ(run[1].icon, "infinity");
    run = HeaderBarModel::runSegments(DeviceManager::RunMode::standard);
    EXPECT_EQ(run[0].fill, Theme::accent);
    for (auto mode : {DeviceManager::AIMode::cloud, DeviceManager::AIMode::local}) {
        const auto ai = HeaderBarModel::aiSegments(mode);
        for (const auto &s : ai) {
            // A segment is selected when its text equals the raw value of the mode, which ties the
            // label on screen to that string.
            EXPECT_EQ(s.selected, s.text == DeviceManager::rawValue(mode));
            EXPECT_EQ(s.fill, s.selected ? Theme::accent : QColor(Qt::transparent));
        }
    }
}

TEST_F(BarModels, SourceChipAndRows)
{
    make();
    EXPECT_EQ(SourceDropdownModel::chipText(*manager), "ALL");
    // The model takes the controller by reference and reads its feeds at each call, so rows can be
    // asked for before any feed exists.
    EXPECT_EQ(SourceDropdownModel::rows(*manager).size(), 1) << "no feeds: the all-cameras row only";

    auto feeds = wall({"A", "B", "Pixel Android"});
    auto rows = SourceDropdownModel::rows(*manager);
    // The all-cameras row comes first, so camera k of the wall sits at row k + 1 and three feeds
    // make four rows.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].label, "ALL CAMERAS");
    // The icon is optional: the all-cameras row has none, while a camera row carries the name its
    // icon is drawn from.
    EXPECT_FALSE(rows[0].iconName.has_value());
    EXPECT_EQ(rows[3].label, "NET-03 — Pixel Android");
    EXPECT_EQ(rows[3].iconName, "Pixel Android");
    // An empty watched set means that all cameras are watched, which is why each row starts ticked
    // without any id being stored.
    for (const auto &r : rows)
        EXPECT_TRUE(r.checked) << "every row ticked while the set is empty";

    // Unticking one of all: the others stay ticked, the all row does not.
    SourceDropdownModel::choose(*manager, rows[2]);
    rows = SourceDropdownModel::rows(*manager);
    EXPECT_EQ((QList<bool>{rows[0].checked, rows[1].checked, rows[2].checked, rows[3].checked}),
              (QList<bool>{false, true, false, true}));
    EXPECT_EQ(SourceDropdownModel::chipText(*manager), "NET-01+NET-03");

    const qsizetype lines = manager->activity().size();
    // Choosing the first row empties the set again, which is the stored form of watching all. The
    // line count taken before shows that the activity list does not grow.
    SourceDropdownModel::choose(*manager, rows[0]);
    EXPECT_TRUE(manager->watchedIDs().isEmpty());
    EXPECT_EQ(manager->activity().size(), lines) << "ALL CAMERAS narrates nothing";

    // The set is not empty, so this does not mean all cameras, yet no feed matches the id and the
    // chip has no name to show.
    manager->setWatchedIDs({"http://gone/1"});
    EXPECT_EQ(SourceDropdownModel::chipText(*manager), "") << "only vanished ids";
}

TEST_F(BarModels, LibraryRowsCountEachSection)
{
    make();
    // Counting and building rows are separate steps: count() takes the figures, and rows() shows
    // whatever figures it is given.
    auto rows = LibraryDropdownModel::rows(*manager, LibraryDropdownModel::count(*manager));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].label, "RECORDINGS");
    EXPECT_EQ(rows[0].detail, "~/Videos/Kestrel");
    EXPECT_EQ(rows[1].detail, "~/Pictures/Kestrel");
    EXPECT_EQ(rows[2].label, "AUDIO EVENTS");
    EXPECT_EQ(rows[2].detail, "sound-spike captures");
    for (const auto &r : rows) {
        EXPECT_EQ(r.count, 0) << "an empty (missing) library";
        EXPECT_EQ(LibraryDropdownModel::badgeContent(r.count), Theme::dim);
        EXPECT_EQ(LibraryDropdownModel::badgeFill(r.count), at(Theme::accent, 0.12f));
    }

    // The library folders do not exist until here, so the zero counts above came from missing
    // folders. They must exist before touch(), because opening a file for writing does not create
    // its folder.
    QDir().mkpath(places.evidenceDir());
    QDir().mkpath(places.clipsDir());
    const auto touch = [](const QString &path) {
        QFile f(path);
        // ASSERT_TRUE returns from the lambda alone, so a failed open is recorded and the test
        // body goes on to the counts.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    touch(places.evidenceDir() + "/kestrel-cam-01-20260101-motion.jpg");
    touch(places.evidenceDir() + "/kestrel-cam-01-20260101-audio-spike.jpg");
    touch(places.evidenceDir() + "/kestrel-cam-01-20260101-audio-spike.json");
    // Three files are in the folder by now, but the .json beside the sound frame is not counted:
    // images give 2 and audio gives 1. The fourth file, written after this snapshot, shows up in a
    // fresh count as 3.
    const LibraryCounts before = LibraryDropdownModel::count(*manager);
    touch(places.evidenceDir() + "/kestrel-cam-02-20260101-manual.jpg");
    rows = LibraryDropdownModel::rows(*manager, before);
    EXPECT_EQ(rows[1].count, 2) << "a frame saved after the click shows only at the next click";
    EXPECT_EQ(rows[2].count, 1) << "a sound frame counts under images and audio";
    EXPECT_EQ(LibraryDropdownModel::rows(*manager, LibraryDropdownModel::count(*manager))[1].count, 3);
    EXPECT_EQ(LibraryDropdownModel::badgeContent(1), QColor(Qt::black));
    EXPECT_EQ(LibraryDropdownModel::badgeFill(1), Theme::accent);
    // A section missing from the counts must read as zero instead of failing, so an empty set of
    // counts is valid input.
    EXPECT_EQ(LibraryDropdownModel::rows(*manager, {})[1].count, 0) << "no entry reads 0";
}

TEST_F(BarModels, AddSheetTexts)
{
    make();
    EXPECT_EQ(AddCameraSheetModel::wifiHint(std::nullopt),
              "THE PHONE MUST BE ON THE SAME WI-FI NETWORK AS THIS COMPUTER.");
    // An optional that holds an empty name is treated like no name at all, so the hint never
    // quotes an empty network name.
    EXPECT_EQ(AddCameraSheetModel::wifiHint(QString()), AddCameraSheetModel::wifiHint(std::nullopt));
    EXPECT_EQ(AddCameraSheetModel::wifiHint(QString("Home 5G")),
              "THE PHONE MUST BE ON THE WI-FI NAMED \"Home 5G\" — THE ONE THIS COMPUTER IS ON.");
    EXPECT_TRUE(AddCameraSheetModel::addTooltip(false).startsWith("Enter a full stream URL, e.g. http://"));

    struct Row { std::optional<QString> status; bool hosts; bool running; bool visible; QColor colour; };
    // The line is hidden when there is no status, when hosts are listed and while a search runs.
    // The same text, 3 FOUND, appears with and without hosts to show that the host list decides,
    // not the wording. Of the visible texts, the one saying no hosts were found is amber, and the
    // others are dim.
    const Row rows[] = {
        {std::nullopt, false, false, false, {}},
        {QString("NO HOSTS FOUND — CHECK THE PHONE'S WIRELESS DEBUGGING"), false, false, true, Theme::amber},
        {QString("NO NEW HOSTS — 2 FOUND BUT ALREADY LINKED"), false, false, true, Theme::dim},
        {QString("3 FOUND — CONNECT BELOW"), true, false, false, {}},
        {QString("3 FOUND — CONNECT BELOW"), false, false, true, Theme::dim},
        {QString("NO HOSTS FOUND"), false, true, false, {}},
    };
    for (const Row &r : rows) {
        // All three inputs are set on each pass, so no row inherits hosts or a running search from
        // the one before.
        manager->setDiscoveryStatus(r.status);
        manager->setDiscoveredHosts(r.hosts ? QList<DiscoveredHost>{{"Cam", "http://127.0.0.1:9/v", "mdns", true}}
                                            : QList<DiscoveredHost>{});
        manager->setDiscoveringHosts(r.running);
        const auto s = AddCameraSheetModel::status(*manager);
        EXPECT_EQ(s.visible, r.visible) << r.status.value_or("none").toStdString();
        // Hidden rows leave their colour blank in the table, so it is compared for visible ones
        // alone.
        if (r.visible) {
            EXPECT_EQ(s.colour, r.colour);
        }
    }
    // The last field of the host decides the suffix: false adds the note that the stream is not
    // up, and true ends the text after the source.
    EXPECT_EQ(AddCameraSheetModel::hostDetail({"Cam", "http://127.0.0.1:8080/video", "LAN", false}),
              "http://127.0.0.1:8080/video · LAN · STREAM NOT UP YET");
    EXPECT_EQ(AddCameraSheetModel::hostDetail({"Cam", "http://127.0.0.1:8080/video", "LAN", true}),
              "http://127.0.0.1:8080/video · LAN");
}

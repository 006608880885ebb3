/*
 * Pins down the exact words, padding and colours that the PanelText functions give the rail,
 * footer, scene panel and deck. The functions are called directly, with no widgets and no clock,
 * and the inputs sit on and just beside each limit so that a shifted comparison or a changed
 * rounding fails. The cases share nothing and can run in any order.
 */
#include "ui/kit/Theme.h"
#include "ui/panels/PanelText.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace PanelText;

namespace {

// Values are cut and not rounded: 0.456 gives 45 and 0.186 gives 18. Rounding up could show 100%
// for a reading that has not reached it.
TEST(TelemetryText, FormatsCutTowardZero)
{
    EXPECT_EQ(fps(7.5), "07.5 FPS");
    EXPECT_EQ(fps(0), "00.0 FPS");
    EXPECT_EQ(fps(120), "120.0 FPS");
    EXPECT_EQ(lum(0.456), "LUM 045%");
    EXPECT_EQ(lum(1.0), "LUM 100%");
    EXPECT_EQ(lum(0.009), "LUM 000%");
    EXPECT_EQ(motionPercent(0.186), "18%");
    EXPECT_EQ(audioLevel(-60), "-60");
    // -7.9 is cut to -7 and then filled with zeros to three characters, the sign included, which
    // gives -07. Zero has no sign and becomes 000.
    EXPECT_EQ(audioLevel(-7.9), "-07");
    EXPECT_EQ(audioLevel(0), "000");
    // A broken reading never prints "nan" or a wrapped integer.
    EXPECT_EQ(lum(std::nan("")), "LUM —%");
    EXPECT_EQ(fps(INFINITY), "— FPS");
    // The number is finite but far too large for an int, and converting it would be undefined, so
    // it has to be caught before the cast.
    EXPECT_EQ(audioLevel(1e300), "—");
}

TEST(TelemetryText, ColourThresholds)
{
    EXPECT_EQ(lumColor(0.009), Theme::red);
    EXPECT_EQ(lumColor(0.01), Theme::accent);
    EXPECT_EQ(motionColor(0.18), Theme::accent);
    // 0.186 prints as 18%, just as 0.18 does, yet it is red: the colour is chosen from the full
    // value and not from the printed one.
    EXPECT_EQ(motionColor(0.186), Theme::red);
    EXPECT_EQ(audioColor(-18), Theme::accent);
    // The limit itself still counts as quiet; anything louder than -18 is red.
    EXPECT_EQ(audioColor(-17.9), Theme::red);
    EXPECT_EQ(audioColor(0), Theme::red);
    EXPECT_EQ(lumColor(std::nan("")), Theme::red);
    EXPECT_EQ(removeHelp(true), "Remove this network camera");
    EXPECT_EQ(removeHelp(false), "Disable this camera");
}

// A live camera's luma is 0 until its first once-a-second measurement: that
// is no reading, not a dark picture.
TEST(TelemetryText, NoDarkColourBeforeTheFirstMeasurement)
{
    CameraFeed feed(QUrl("http://127.0.0.1/a"), "A", 0, nullptr);
    feed.setStatus(CameraFeed::Status::live);
    // Being live is not a measurement. Once publishWindow() has run, even 0.005 is a real reading
    // and is judged against the 0.01 limit.
    EXPECT_EQ(lumColor(feed), Theme::dim);
    feed.publishWindow({25, 0.005, "64x36", QSizeF(64, 36)});
    EXPECT_EQ(lumColor(feed), Theme::red);
    feed.publishWindow({25, 0.4, "64x36", QSizeF(64, 36)});
    EXPECT_EQ(lumColor(feed), Theme::accent);
}

TEST(FooterText, LevelsSoundAndThresholds)
{
    EXPECT_EQ(camerasHeader(0), "CAMERAS · 0");
    EXPECT_EQ(camerasHeader(3), "CAMERAS · 3");
    EXPECT_EQ(levels(0.05, 0.5), "L05 M50");
    EXPECT_EQ(levels(1.0, 0), "L100 M00");
    EXPECT_EQ(footerDB(-60), "-60dB");
    EXPECT_EQ(footerDB(-5.5), "-05dB");
    EXPECT_EQ(footerDB(0), "000dB");
    // The footer has the same limits as the telemetry rows, but its calm colour is dim where
    // theirs is the accent.
    EXPECT_EQ(footerMotionColor(0.18), Theme::dim);
    EXPECT_EQ(footerMotionColor(0.19), Theme::red);
    EXPECT_EQ(footerAudioColor(-18), Theme::dim);
    EXPECT_EQ(footerAudioColor(-17.9), Theme::red);
    EXPECT_EQ(hideMenuItem(true), "SHOW IN GRID");
    EXPECT_EQ(hideMenuItem(false), "HIDE FROM GRID");
    // True stands for a network camera, which can be removed; the other kind is only hidden.
    EXPECT_EQ(removeMenuItem(true), "REMOVE CAMERA");
    EXPECT_EQ(removeMenuItem(false), "HIDE THIS CAMERA");
    EXPECT_EQ(hideHelp(true), "Show this camera in the grid");
    EXPECT_EQ(hideHelp(false), "Hide from grid (keeps monitoring)");
}

// Zero and negative counts give an empty label, and the singular is used for exactly one.
TEST(RailText, RestoreLabel)
{
    EXPECT_EQ(restoreLabel(0), "");
    EXPECT_EQ(restoreLabel(-1), "");
    EXPECT_EQ(restoreLabel(1), "RESTORE 1 HIDDEN CAMERA");
    EXPECT_EQ(restoreLabel(3), "RESTORE 3 HIDDEN CAMERAS");
}

TEST(SceneText, HealthByPrefixAndPeople)
{
    // Each status is given to both functions. The word has to stand at the very start in capitals,
    // so "online" and " ONLINE" both fail, while anything may follow it.
    const QList<std::tuple<QString, bool, bool>> rows = {
        {"ONLINE", true, false},
        {"ONLINE · LOCAL MODEL", true, false},
        {"UNAVAILABLE · REQUIRES MACOS 26", false, false},
        {"ARMED", false, true},
        {"OFF", false, false},
        {"online", false, false},
        {" ONLINE", false, false},
        {"", false, false},
    };
    for (const auto &[status, core, shield] : rows) {
        EXPECT_EQ(coreHealthy(status), core) << status.toStdString();
        EXPECT_EQ(shieldHealthy(status), shield) << status.toStdString();
    }
    // Without a person present the count is ignored, so a leftover 7 still reads CLEAR.
    EXPECT_EQ(peopleText(false, 7), "CLEAR");
    EXPECT_EQ(peopleText(true, 3), "HUMAN x03");
    EXPECT_EQ(peopleText(true, 12), "HUMAN x12");
    EXPECT_EQ(sweepText(std::nullopt), "///");
    EXPECT_EQ(sweepText(QDateTime(QDate(2026, 1, 2), QTime(14, 3, 27))), "SWEEP 14:03:27");
    // The 2 is a least width and not a limit: 95.3 is cut to 95, 5 is filled to 05 and 100 keeps
    // its three digits.
    EXPECT_EQ(padded(0.953 * 100, 2), "95");
    EXPECT_EQ(padded(0.05 * 100, 2), "05");
    EXPECT_EQ(padded(1.0 * 100, 2), "100");
}

TEST(DeckText, FilterBySearchTable)
{
    const QList<ActivityEntry> lines = {
        {"Movement at the FRONT door", LogEntry::Level::alert, QStringLiteral("CAM-A")},
        {"Garage quiet", LogEntry::Level::info, QStringLiteral("CAM-B")},
        {"front gate opened", LogEntry::Level::warn, std::nullopt},
        {"Line\twith\ttabs", LogEntry::Level::ok, std::nullopt},
    };
    struct Row
    {
        QString query;
        // Positions in lines above, in the order in which the filter should return them.
        QList<int> shown;
    };
    const QList<Row> rows = {
        {"", {0, 1, 2, 3}},
        {"   ", {0, 1, 2, 3}},      // blanks alone do not narrow
        {"FRONT", {0, 2}},          // case does not matter
        {"  front  ", {0, 2}},      // ends trimmed
        {"\tgarage\t", {1}},
        {"CAM-A", {}},              // the code label is not searched
        {"with\ttabs", {3}},        // inner tabs are kept
        {"\nfront", {}},            // line breaks are not trimmed
    };
    for (const Row &r : rows) {
        // The filter returns entries and not positions, so the ids are matched back to lines.
        // Keeping the returned order means a reordered or doubled entry fails as well.
        const QList<ActivityEntry> got = shownActivity(lines, r.query);
        QList<int> idx;
        for (const ActivityEntry &e : got)
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].id == e.id)
                    idx << i;
        EXPECT_EQ(idx, r.shown) << r.query.toStdString();
    }
    EXPECT_EQ(emptyNotice(""), "Watching… everything I notice will be described here in plain language.");
    // Two blanks hide no line in the filter, yet the notice treats them as a search and quotes
    // them; only a truly empty query gives the watching text.
    EXPECT_EQ(emptyNotice("  "), "No activity matches “  ”.");
}

TEST(DeckText, PriorityChips)
{
    // The chip colours do not follow the tiers: 5 and 6 are both ELEVATED, but the fill goes from
    // amber to red between them and the ink from black to white.
    const QList<std::tuple<int, QString, QColor, QColor>> rows = {
        {2, "ROUTINE 2/10", Qt::black, Qt::white},
        {3, "NOTABLE 3/10", Theme::amber, Qt::black},
        {5, "ELEVATED 5/10", Theme::amber, Qt::black},
        {6, "ELEVATED 6/10", Theme::red, Qt::white},
        {10, "CRITICAL 10/10", Theme::red, Qt::white},
    };
    for (const auto &[threat, text, fill, ink] : rows) {
        const Chip c = priorityChip(threat);
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.fill, fill) << threat;
        EXPECT_EQ(c.ink, ink) << threat;
    }
}

} // namespace

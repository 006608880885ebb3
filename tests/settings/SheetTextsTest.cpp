/*
 * Pins the wording, number formats and colours that the sheets show, by calling plain functions
 * with no window or manager behind them. Most tests run a table of inputs against exact strings,
 * with the edge cases as rows of their own. Model names and prices come from ModelCatalog's
 * defaults, so a price change there fails the cost checks here. Where number format matters, the
 * locale is passed in, which keeps the results independent of the machine.
 */
#include "intel/ModelCatalog.h"
#include "ui/kit/Theme.h"
#include "ui/screens/SheetTexts.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace T = SheetTexts;

// The estimate is the price per call times 3600 calls, which is 450 an hour for eight hours. The
// default watcher comes to 0.495 a day and the adjudicator adds 0.297, giving 0.792.
TEST(SheetTexts, DailyCostWithAndWithoutEscalation)
{
    const QString w = ModelCatalog::defaultWatcher();
    const QString a = ModelCatalog::defaultAdjudicator();
    EXPECT_NEAR(T::dailyEstimate(w, a, true), 0.792, 1e-9);
    EXPECT_NEAR(T::dailyEstimate(w, a, false), 0.495, 1e-9) << "the adjudicator's share is left out";
    EXPECT_TRUE(T::estimateLine(T::dailyEstimate(w, a, true)).startsWith("≈ $0.79/day"));
    EXPECT_EQ(T::estimateLine(0.5), "≈ $0.50/day at a busy 8-second cadence (450 calls/hr)");
    // An id the catalogue does not hold is priced as the row it falls back to.
    EXPECT_DOUBLE_EQ(T::dailyEstimate("nobody/unknown", a, false),
                     ModelCatalog::option("nobody/unknown").callCost() * 3600);
}

// An empty optional means the text was refused, which differs from 0, a valid cap. Spaces around a
// number are accepted; words, infinities and values too large for a double are not.
TEST(SheetTexts, CapFollowsTheLocaleAndRefusesJunk)
{
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    struct Row
    {
        const char *text;
        QLocale locale;
        std::optional<double> cap;
    };
    const Row rows[] = {
        {"1,5", de, 1.5},
        {"1.5", en, 1.5},
        {"0", en, 0.0},
        {" 2 ", en, 2.0},
        {"abc", en, std::nullopt},
        {"", en, std::nullopt},
        {"nan", en, std::nullopt},
        {"inf", en, std::nullopt},
        {"1e400", en, std::nullopt},
    };
    for (const Row &r : rows)
        EXPECT_EQ(T::parseCap(r.text, r.locale), r.cap) << r.text;
    // The text uses the same decimal sign that parseCap() expects in that locale, so a cap shown
    // in the field can be read back.
    EXPECT_EQ(T::capText(1.5, de), "1,5");
    EXPECT_EQ(T::capText(0, en), "0");
    // NaN has no sensible text in a field for money, so it is shown as 0.
    EXPECT_EQ(T::capText(std::numeric_limits<double>::quiet_NaN(), en), "0");
}

TEST(SheetTexts, SpendReadout)
{
    EXPECT_EQ(T::spendColour(true), Theme::amber);
    EXPECT_EQ(T::spendColour(false), Theme::faint);
    const QString w = ModelCatalog::defaultWatcher();
    const QString a = ModelCatalog::defaultAdjudicator();
    EXPECT_EQ(T::spendTooltip(7, w, a, true), "Cloud AI spend today — 7 calls.\nWatcher: " +
                                                  ModelCatalog::option(w).name + "\nAdjudicator: " +
                                                  ModelCatalog::option(a).name);
    // The adjudicator's id is still passed in, but its name must not appear while it is switched
    // off.
    EXPECT_TRUE(T::spendTooltip(0, w, a, false).endsWith("\nAdjudicator: off"));
}

// Units go up by 1000, so 999 is still bytes and 1000 is 1 KB. A whole value drops its decimal,
// one byte is singular, and a negative size reads like zero.
TEST(SheetTexts, ByteSizes)
{
    struct Row
    {
        qint64 bytes;
        const char *text;
    };
    const Row rows[] = {
        {0, "Zero KB"},       {1, "1 byte"},          {999, "999 bytes"},   {1000, "1 KB"},
        {1'500'000, "1.5 MB"}, {2'300'000'000, "2.3 GB"}, {1'000'000, "1 MB"}, {-5, "Zero KB"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(T::byteSize(r.bytes), r.text) << r.bytes;
    EXPECT_EQ(T::storageCounts(0, 0), "0 FRAMES · 0 CLIPS");
}

TEST(SheetTexts, OperationsLines)
{
    struct Row
    {
        qsizetype frames;
        double seconds;
        const char *text;
        QColor colour;
    };
    const Row rows[] = {
        {12, 20, "12 FRAMES → 20s CLIP · 0.6 FPS", Theme::accent},
        {4, 20, "4 FRAMES → 20s CLIP · 0.2 FPS", Theme::accent},
        {3, 20, "NEED 4+ SAVED FRAMES (HAVE 3)", Theme::amber},
        {0, 20, "NEED 4+ SAVED FRAMES (HAVE 0)", Theme::amber},
        {9, 2.5, "9 FRAMES → 2s CLIP · 3.0 FPS", Theme::accent}, // the render's 3-second floor
        {10, 7.9, "10 FRAMES → 7s CLIP · 1.3 FPS", Theme::accent},
    };
    for (const Row &r : rows) {
        const T::Line l = T::timelapse(r.frames, r.seconds);
        EXPECT_EQ(l.text, r.text);
        EXPECT_EQ(l.colour, r.colour) << r.text;
    }
    EXPECT_EQ(T::schedule(22, 7), "ARMED 22:00 – 07:00");
    EXPECT_EQ(T::schedule(9, 17), "ARMED 09:00 – 17:00");
    // Only the first three texts are kept; the rest are dropped without a mark.
    EXPECT_EQ(T::readText({"A", "B", "C", "D", "E"}), "READ · A  ·  B  ·  C");
    EXPECT_EQ(T::readText({"EXIT"}), "READ · EXIT");
    EXPECT_EQ(T::occupancy(2, 5), "NOW 2  ·  PEAK 5");
}

// The tier rows sit on both sides of each edge: 2 is still accent and 3 amber, 5 still amber and 6
// red.
TEST(SheetTexts, AnalystRows)
{
    const std::pair<int, QColor> tiers[] = {{0, Theme::accent}, {2, Theme::accent}, {3, Theme::amber},
                                            {5, Theme::amber},  {6, Theme::red},     {10, Theme::red}};
    for (const auto &[threat, colour] : tiers)
        EXPECT_EQ(T::tier(threat), colour) << threat;
    EXPECT_EQ(T::priorityText(2), "2/10");

    // Busy wins over a known time, so the current moment passed here never reaches the text.
    EXPECT_EQ(T::stamp(true, QDateTime::currentDateTime()), "ANALYZING…");
    EXPECT_EQ(T::stamp(false, std::nullopt), "///");
    EXPECT_EQ(T::stamp(false, QDateTime(QDate(2026, 3, 14), QTime(14, 3, 7))), "14:03:07");

    struct Engine
    {
        bool local;
        const char *status;
        const char *key;
        bool ok;
    };
    // The key depends only on the local flag. For the cloud engine, ok is true only in the ONLINE
    // row; paused, probing and offline are all not ok.
    const Engine engines[] = {
        {true, "ON-DEVICE · VISION SUMMARY", "ON-DEVICE", true},
        {false, "ONLINE · GLM", "CLOUD AI", true},
        {false, "PAUSED · DAILY SPEND CAP REACHED", "CLOUD AI", false},
        {false, "PROBING…", "CLOUD AI", false},
        {false, "OFFLINE", "CLOUD AI", false},
    };
    for (const Engine &e : engines) {
        const T::Row row = T::engineRow(e.local, e.status);
        EXPECT_EQ(row.key, e.key);
        EXPECT_EQ(row.ok, e.ok) << e.status;
    }

    // A missing value, an empty one and the word NONE all mean no change, and give no line at all
    // instead of a bare delta sign.
    EXPECT_EQ(T::changeLine(std::nullopt), "");
    EXPECT_EQ(T::changeLine(QString("NONE")), "");
    EXPECT_EQ(T::changeLine(QString("")), "");
    EXPECT_EQ(T::changeLine(QString("door opened")), "Δ door opened");
    EXPECT_EQ(T::tagLine({"PERSON", "DOOR"}), "[PERSON] [DOOR]");
}

// "Nothing leaves" must only be said when nothing does: the uplink being off
// is not enough while frames, chats or alerts still go out.
TEST(SheetTexts, PrivacyRowNamesWhatLeaves)
{
    const QString local = "ALL LOCAL — NOTHING LEAVES THIS COMPUTER";
    struct Row
    {
        const char *name;
        T::Privacy in;
        QString value;
    };
    // Fields not named in a row keep their defaults, so each row switches on just what it lists. A
    // cloud analyst with a stored key reports only the frames, not the chat as well. In the last
    // row the uplink's status comes first and the other parts follow, joined by dots.
    const Row rows[] = {
        {"everything off", {}, local},
        {"cloud analyst", {.cloudAnalyst = true, .keyStored = true}, "FRAMES TO CLOUD AI"},
        {"key only", {.keyStored = true}, "CHAT + MISSION SETUP TO CLOUD AI"},
        {"uplink", {.uplink = true, .uplinkStatus = "ON · events.example"}, "ON · events.example"},
        {"remote view", {.remoteView = true}, "REMOTE VIEW"},
        {"phone alerts", {.phoneAlerts = true}, "PHONE ALERTS"},
        {"cloud voice", {.cloudVoice = true}, "CLOUD VOICE"},
        {"several", {.cloudAnalyst = true, .uplink = true, .uplinkStatus = "ON", .phoneAlerts = true},
         "ON · FRAMES TO CLOUD AI · PHONE ALERTS"},
    };
    for (const Row &r : rows) {
        const T::Row row = T::privacyRow(r.in);
        EXPECT_EQ(row.key, "PRIVACY");
        EXPECT_EQ(row.value, r.value) << r.name;
        // Ok is tied to the text itself: it may be true only together with the sentence that
        // nothing leaves.
        EXPECT_EQ(row.ok, r.value == local) << r.name;
    }
}

/*
 * Checks the timeline's rules as plain functions over frames and clips, without a widget: how a
 * trigger text becomes a kind, how both sorts of item merge into one newest-first list, and how
 * that list is filtered, split by minute, labelled and scrolled. Most tests walk a table of inputs
 * and expected results. The items carry fixed dates and null images, so neither today's date nor a
 * picture file matters. The filter and minute tests take their input from allItems, so they also
 * rest on its order.
 */
#include "ui/screens/TimelineModel.h"
#include <gtest/gtest.h>

namespace {

// One fixed month and year: a test names only the parts it compares.
QDateTime at(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s));
}

// Frames made with the default date tie with each other, so a test about order has to pass its own
// dates.
Snapshot frame(const QString &trigger, QDateTime date = at(1, 9, 0), const QString &code = "CAM-01")
{
    return Snapshot(date, "/e/" + trigger + ".jpg", QImage(), "Porch", code, trigger);
}

// The duration comes ahead of the camera code here, so a test that sets the code must give a
// duration as well.
Clip clip(const QString &trigger, QDateTime date = at(1, 9, 0), double duration = 12.9, const QString &code = "CAM-01")
{
    return Clip(date, "/c/" + trigger + ".mp4", QImage(), code, duration, trigger);
}

using Kind = TimelineItem::Kind;

} // namespace

TEST(TimelineModel, KindsOfFramesAndClips)
{
    // Matching ignores case and finds a word anywhere in the text, as in "MISSION: HUMAN AT DOOR".
    // A text with no known word, such as "ANIMAL", falls back to motion. For a clip the trigger is
    // not consulted: "MANUAL" still gives clips.
    const struct { QString trigger; bool isClip; Kind kind; } cases[] = {
        {"MANUAL", false, Kind::manual},
        {"manual", false, Kind::manual},
        {"AUDIO 72dB", false, Kind::audio},
        {"audio spike", false, Kind::audio},
        {"PERSON", false, Kind::presence},
        {"MISSION: HUMAN AT DOOR", false, Kind::presence},
        {"PRESENCE", false, Kind::presence},
        {"MOTION 34%", false, Kind::motion},
        {"ANIMAL", false, Kind::motion},
        {"MISSION: PARCEL", false, Kind::motion},
        // The first matching word decides.
        {"MANUAL AUDIO PERSON", false, Kind::manual},
        {"AUDIO + PERSON", false, Kind::audio},
        {"MANUAL", true, Kind::clips},
        {"AUTO", true, Kind::clips},
    };
    for (const auto &c : cases) {
        const TimelineItem item = c.isClip ? TimelineItem{clip(c.trigger)} : TimelineItem{frame(c.trigger)};
        EXPECT_EQ(item.kind(), c.kind) << c.trigger.toStdString() << " clip=" << c.isClip;
        EXPECT_EQ(item.isClip(), c.isClip);
    }
}

TEST(TimelineModel, RawValuesRoundTripAndNothingElseParses)
{
    QStringList raws;
    // Collecting the labels in allCases order pins both the wording and the sequence of the kinds.
    for (Kind k : TimelineItem::allCases()) {
        raws << TimelineItem::rawValue(k);
        EXPECT_EQ(TimelineItem::fromRaw(TimelineItem::rawValue(k)), k);
    }
    EXPECT_EQ(raws, QStringList({"ALL", "MOTION", "SOUND", "PEOPLE", "BY HAND", "CLIPS"}));
    // Parsing wants the exact label: lower case, a doubled space or a missing letter is refused.
    // So are trigger words like "AUDIO", because the label of that kind is "SOUND".
    for (const QString bad : {"", "all", "AUDIO", "PERSON", "BY  HAND", "CLIP"})
        EXPECT_FALSE(TimelineItem::fromRaw(bad)) << bad.toStdString();
    EXPECT_EQ(TimelineModel::kindTooltip(Kind::manual), "Show only what was saved as by hand");
}

TEST(TimelineModel, StableMergeNewestFirstFramesAheadOfClipsOnTies)
{
    const QDateTime t = at(2, 10, 0);
    // A, C and X share 10:00. The frames come ahead of the clip, and A stays ahead of C because it
    // was given first. Around them, Y (12:00) and B (11:00) are newer, and Z is from the day
    // before.
    const QList<Snapshot> frames{frame("A", t), frame("B", at(2, 11, 0)), frame("C", t)};
    const QList<Clip> clips{clip("X", t), clip("Y", at(2, 12, 0)), clip("Z", at(1, 8, 0))};
    QStringList order;
    for (const TimelineItem &i : TimelineModel::allItems(frames, clips))
        order << i.trigger();
    EXPECT_EQ(order, QStringList({"Y", "B", "A", "C", "X", "Z"}));
}

TEST(TimelineModel, FiltersAndCameraCodes)
{
    // The dates fall by a minute from item to item, so the merged order equals the order written
    // here and the expected lists below can follow it.
    const QList<TimelineItem> all = TimelineModel::allItems(
        {frame("MANUAL", at(1, 9, 3), "NET-01"), frame("PERSON", at(1, 9, 2), "CAM-02"),
         frame("MOTION", at(1, 9, 1), "CAM-01")},
        {clip("AUTO", at(1, 9, 0), 3, "CAM-02")});
    // Codes come out sorted and without repeats: CAM-02 has both a frame and a clip but is listed
    // once.
    EXPECT_EQ(TimelineModel::cameraCodes(all), QStringList({"CAM-01", "CAM-02", "NET-01"}));
    // Both conditions must hold for an item to stay; an empty camera means no camera condition.
    // Filtering keeps the merged order.
    const struct { Kind kind; std::optional<QString> camera; QStringList triggers; } cases[] = {
        {Kind::all, std::nullopt, {"MANUAL", "PERSON", "MOTION", "AUTO"}},
        {Kind::all, "CAM-02", {"PERSON", "AUTO"}},
        {Kind::clips, std::nullopt, {"AUTO"}},
        {Kind::presence, "CAM-02", {"PERSON"}},
        {Kind::presence, "CAM-01", {}},
        {Kind::audio, std::nullopt, {}},
        {Kind::all, "cam-02", {}},  // exact equality
    };
    for (const auto &c : cases) {
        QStringList got;
        for (const TimelineItem &i : TimelineModel::filtered(all, c.kind, c.camera))
            got << i.trigger();
        EXPECT_EQ(got, c.triggers) << TimelineItem::rawValue(c.kind).toStdString() << " " << c.camera.value_or("-").toStdString();
    }
}

TEST(TimelineModel, CameraFilterLetsGoWhenItsCameraIsGone)
{
    // A filter on a camera without items would hide every new frame while
    // its chip is no longer there to clear it.
    EXPECT_EQ(TimelineModel::keptCamera(QString("CAM-02"), {"CAM-01", "CAM-02"}), QString("CAM-02"));
    // The empty result stands for all cameras, so losing the chosen camera widens the view; a
    // filter that was never set stays unset.
    EXPECT_EQ(TimelineModel::keptCamera(QString("CAM-02"), {"CAM-01"}), std::nullopt);
    EXPECT_EQ(TimelineModel::keptCamera(QString("CAM-02"), {}), std::nullopt);
    EXPECT_EQ(TimelineModel::keptCamera(std::nullopt, {"CAM-01"}), std::nullopt);
}

TEST(TimelineModel, MinuteHeaders)
{
    // One flag per item, true where a header goes above it. An item is compared only with the one
    // before it, by hour and minute: 9:15:50 gets a header, 9:15:02 does not, 9:14:59 does,
    // 9:14:00 does not, 9:12 does.
    const struct { QList<QDateTime> dates; QList<bool> headers; } cases[] = {
        {{}, {}},
        {{at(1, 9, 15, 50)}, {true}},
        {{at(1, 9, 15, 50), at(1, 9, 15, 2), at(1, 9, 14, 59), at(1, 9, 14, 0), at(1, 9, 12)},
         {true, false, true, false, true}},
        // Same minute on different days: one header.
        {{at(2, 9, 15), at(1, 9, 15)}, {true, false}},
        // A minute that comes back after another one gets a new header.
        {{at(2, 9, 15), at(1, 23, 0), at(1, 9, 15)}, {true, true, true}},
    };
    for (const auto &c : cases) {
        QList<Snapshot> frames;
        for (const QDateTime &d : c.dates)
            frames << frame("MOTION", d);
        EXPECT_EQ(TimelineModel::minuteHeaders(TimelineModel::allItems(frames, {})), c.headers);
    }
    // Ten items over three minutes: three headers.
    QList<Snapshot> ten;
    // Integer division spreads the items: i = 0 to 3 fall in minute 10, 4 to 6 in minute 11, 7 to
    // 9 in minute 12. The merge sorts them newest first, so each minute stays in one run.
    for (int i = 0; i < 10; ++i)
        ten << frame("MOTION", at(1, 9, 10 + i * 3 / 10, 59 - i));
    EXPECT_EQ(TimelineModel::minuteHeaders(TimelineModel::allItems(ten, {})).count(true), 3);
}

TEST(TimelineModel, EmptyStatePrecedence)
{
    // The order of the questions matters. With auto-save off its hint wins even if a filter is
    // set; next comes having nothing saved at all; only then is the filter blamed, with the camera
    // named when one is chosen.
    const struct { bool armed; bool any; Kind kind; std::optional<QString> camera; QString text; } cases[] = {
        {false, false, Kind::all, std::nullopt, "AUTO-SAVE IS OFF — PRESS [S] TO SAVE A FRAME YOURSELF"},
        {false, true, Kind::presence, "CAM-02", "AUTO-SAVE IS OFF — PRESS [S] TO SAVE A FRAME YOURSELF"},
        {true, false, Kind::presence, std::nullopt, "AUTO-SAVE IS ON — FRAMES SAVE THEMSELVES ON MOTION, PEOPLE OR SOUND"},
        {true, true, Kind::presence, std::nullopt, "NOTHING SAVED UNDER PEOPLE"},
        {true, true, Kind::presence, "CAM-02", "NOTHING SAVED UNDER PEOPLE ON CAM-02"},
        {true, true, Kind::all, "CAM-02", "NOTHING SAVED UNDER ALL ON CAM-02"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimelineModel::emptyText(c.armed, c.any, c.kind, c.camera), c.text);
    EXPECT_EQ(TimelineModel::caption(true), "[S] · AUTO ON MOTION + SOUND + PEOPLE");
    EXPECT_EQ(TimelineModel::caption(false), "[S] · AUTO ON —");
}

TEST(TimelineModel, ClipBadges)
{
    // Seconds are cut, not rounded: 12.9 gives 12 and 59.2 gives 59. NaN, infinity and negative
    // lengths must become 0 before any conversion, since casting NaN or infinity to an integer is
    // undefined in C++.
    const struct { QString trigger; double duration; QString badge; } cases[] = {
        {"AUTO", 12.9, "AUTO 12S"},
        {"REC", 59.2, "REC 59S"},
        {"REC", 0.4, "REC 0S"},
        {"REC", std::nan(""), "REC 0S"},
        {"REC", INFINITY, "REC 0S"},
        {"REC", -3, "REC 0S"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimelineModel::clipBadge(clip(c.trigger, at(1, 9, 0), c.duration)), c.badge);
}

TEST(TimelineModel, WheelScrollDeltas)
{
    // offset, content, visible, dx, dy, precise -> offset (none: the platform's own)
    const struct { double offset, content, visible, dx, dy; bool precise; std::optional<double> out; } cases[] = {
        {100, 1000, 400, 0, -1, false, 122},
        {100, 1000, 400, 0, 1, false, 78},
        {10, 1000, 400, 0, 1, false, 0},      // clamped at the start
        {590, 1000, 400, 0, -1, false, 600},  // clamped at the end
        {600, 1000, 400, 0, -3, false, 600},
        {0, 300, 400, 0, -1, false, 0},       // narrower content: nothing moves
        {100, 1000, 400, -2, 5, false, 144},  // the horizontal delta wins
        {100, 1000, 400, 0, 0, false, std::nullopt},
        {100, 1000, 400, 0, -1, true, std::nullopt},
        {0, 0, 400, 0, -1, false, 0},         // no content at all
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimelineModel::wheelOffset(c.offset, c.content, c.visible, c.dx, c.dy, c.precise), c.out)
            << c.offset << " " << c.dx << " " << c.dy;
}

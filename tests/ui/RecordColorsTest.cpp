/*
 * Pins the colours given to log lines, activity entries, snapshots and clips, by building records
 * by hand and comparing the results with the theme's colours.
 */
#include "feeds/ActivityEntry.h"
#include "feeds/Clip.h"
#include "feeds/LogEntry.h"
#include "feeds/Snapshot.h"
#include "ui/kit/RecordColors.h"
#include "ui/kit/Theme.h"
#include <gtest/gtest.h>

using Level = LogEntry::Level;

// A log line at info level is dimmed, while an activity entry at that level has the normal text
// colour; the other levels share one colour.
TEST(RecordColors, LevelColoursDifferOnlyForInfo)
{
    struct Row { Level level; QColor log; QColor activity; };
    const Row rows[] = {
        {Level::info, Theme::dim, Theme::text},
        {Level::ok, Theme::accent, Theme::accent},
        {Level::warn, Theme::amber, Theme::amber},
        {Level::alert, Theme::red, Theme::red},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(RecordColors::color(LogEntry("t", r.level)), r.log);
        EXPECT_EQ(RecordColors::color(ActivityEntry("t", r.level, std::nullopt)), r.activity);
    }
}

// Snapshots are accent only for the exact text MANUAL, so lower case or a trailing space makes
// them red. Clips work the other way: AUTO is red, the others tested are accent.
TEST(RecordColors, TriggerColoursCompareExactly)
{
    const QDateTime t = QDateTime::currentDateTime();
    auto snap = [&](const char *trigger) { return Snapshot(t, "/x.jpg", QImage(), "Cam", "CAM-01", trigger); };
    EXPECT_EQ(RecordColors::triggerColor(snap("MANUAL")), Theme::accent);
    EXPECT_EQ(RecordColors::triggerColor(snap("manual")), Theme::red);
    EXPECT_EQ(RecordColors::triggerColor(snap("MANUAL ")), Theme::red);
    EXPECT_EQ(RecordColors::triggerColor(snap("MOTION 12%")), Theme::red);

    auto clip = [&](const char *trigger) { return Clip(t, "/x.mp4", QImage(), "CAM-01", 12, trigger); };
    EXPECT_EQ(RecordColors::triggerColor(clip("AUTO")), Theme::red);
    EXPECT_EQ(RecordColors::triggerColor(clip("REC")), Theme::accent);
    EXPECT_EQ(RecordColors::triggerColor(clip("CLIP")), Theme::accent);
}

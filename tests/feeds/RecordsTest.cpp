#include "feeds/ActivityEntry.h"
#include "feeds/Clip.h"
#include "feeds/LogEntry.h"
#include "feeds/Snapshot.h"
#include "ui/kit/Theme.h"
#include <gtest/gtest.h>

using Level = LogEntry::Level;

TEST(Records, SameTextAndInstantStillTwoEntries)
{
    const QDateTime t = QDateTime::currentDateTime();
    LogEntry a("MOTION", Level::warn, t), b("MOTION", Level::warn, t);
    EXPECT_NE(a.id, b.id);
    ActivityEntry c("x", Level::info, std::nullopt, std::nullopt, false, t);
    ActivityEntry d = c; // a copy keeps its identity
    EXPECT_EQ(c.id, d.id);
}

TEST(Records, LevelColoursDifferOnlyForInfo)
{
    struct Row { Level level; QColor log; QColor activity; };
    const Row rows[] = {
        {Level::info, Theme::dim, Theme::text},
        {Level::ok, Theme::accent, Theme::accent},
        {Level::warn, Theme::amber, Theme::amber},
        {Level::alert, Theme::red, Theme::red},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(LogEntry("t", r.level).color(), r.log);
        EXPECT_EQ(ActivityEntry("t", r.level, std::nullopt).color(), r.activity);
    }
    EXPECT_EQ(LogEntry::levelName(Level::alert), "alert");
}

TEST(Records, TriggerColoursCompareExactly)
{
    const QDateTime t = QDateTime::currentDateTime();
    auto snap = [&](const char *trigger) { return Snapshot(t, "/x.jpg", QImage(), "Cam", "CAM-01", trigger); };
    EXPECT_EQ(snap("MANUAL").triggerColor(), Theme::accent);
    EXPECT_EQ(snap("manual").triggerColor(), Theme::red);
    EXPECT_EQ(snap("MANUAL ").triggerColor(), Theme::red);
    EXPECT_EQ(snap("MOTION 12%").triggerColor(), Theme::red);
    EXPECT_FALSE(snap("MANUAL").flagged.has_value());

    auto clip = [&](const char *trigger) { return Clip(t, "/x.mp4", QImage(), "CAM-01", 12, trigger); };
    EXPECT_EQ(clip("AUTO").triggerColor(), Theme::red);
    EXPECT_EQ(clip("REC").triggerColor(), Theme::accent);
    EXPECT_EQ(clip("CLIP").triggerColor(), Theme::accent);
}

TEST(Records, ChangingActivityFieldsKeepsIdentity)
{
    ActivityEntry e("Movement on CAM-01.", Level::warn, QString("CAM-01"));
    const QUuid id = e.id;
    const QDateTime date = e.date;
    e.snapshotID = QUuid::createUuid();
    e.isAI = true;
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.date, date);
}

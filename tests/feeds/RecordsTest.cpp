/*
 * Checks that log and activity records carry an identity apart from their contents, that level
 * names match their enumerators, and that the engine folders include nothing from ui/. The records
 * are tested in memory, while the include rule reads the source tree from disk, found through the
 * compiled-in KESTREL_TEST_DATA path.
 */
#include "feeds/ActivityEntry.h"
#include "feeds/LogEntry.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using Level = LogEntry::Level;

TEST(Records, SameTextAndInstantStillTwoEntries)
{
    // One shared instant leaves the id as the sole difference between a and b, even where the
    // clock would have moved between two calls.
    const QDateTime t = QDateTime::currentDateTime();
    LogEntry a("MOTION", Level::warn, t), b("MOTION", Level::warn, t);
    EXPECT_NE(a.id, b.id);
    ActivityEntry c("x", Level::info, std::nullopt, std::nullopt, false, t);
    ActivityEntry d = c; // a copy keeps its identity
    EXPECT_EQ(c.id, d.id);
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

TEST(Records, LevelNamesAreTheCaseNames)
{
    const std::pair<Level, const char *> rows[] = {
        {Level::info, "info"}, {Level::ok, "ok"}, {Level::warn, "warn"}, {Level::alert, "alert"}};
    for (const auto &[level, name] : rows)
        EXPECT_EQ(LogEntry::levelName(level), QString::fromLatin1(name));
}

// The engine builds and runs without the views: no engine or platform file may
// reach into ui/ (the records' colours live with the views).
TEST(Records, EngineSourcesIncludeNoViewHeaders)
{
    const QDir src(QStringLiteral(KESTREL_TEST_DATA "/../../src"));
    // A missing folder gives the iterator no files and so no offenders, so a wrong path must stop
    // the test here instead of passing it.
    ASSERT_TRUE(src.exists(QStringLiteral("feeds/LogEntry.h")));
    const QStringList layers = {"platform", "feeds", "core", "intel", "missions", "ops", "links"};
    QStringList offenders;
    for (const QString &layer : layers) {
        QDirIterator it(src.filePath(layer), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            if (file.readAll().contains("#include \"ui/"))
                offenders << src.relativeFilePath(file.fileName());
        }
    }
    // Offenders are gathered first so that one failure names them all.
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(' ').toStdString();
}

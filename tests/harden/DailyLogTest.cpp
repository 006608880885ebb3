#include "core/ControllerEnv.h"
#include "fakes/WallSteps.h"
#include "vault/DescriptorsExhausted.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// The daily log as an attacker on the same machine and a full disk see it.
class DailyLog : public ControllerEnv
{
protected:
    QString logPath() const { return places.evidenceDir() + "/activity-20260314.log"; }
    QString diskText()
    {
        manager->flushDiskLog();
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static int modeOf(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    QStringList alerts() const
    {
        QStringList out;
        for (const LogEntry &e : manager->log())
            if (e.text.startsWith("DAILY LOG NOT WRITTEN"))
                out << e.text;
        return out;
    }
    void settle()
    {
        manager->flushDiskLog();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(DailyLog, FilesArePrivateEvenWhenTheyWereNot)
{
    QDir().mkpath(places.evidenceDir());
    ::chmod(QFile::encodeName(places.evidenceDir()).constData(), 0755);
    make();
    manager->post("FIRST");
    EXPECT_TRUE(diskText().contains("FIRST"));
    EXPECT_EQ(modeOf(logPath()), 0600);
    EXPECT_EQ(modeOf(places.evidenceDir()), 0700);

    // A file left readable by an older run is closed up at its next line.
    ::chmod(QFile::encodeName(logPath()).constData(), 0644);
    manager->post("SECOND");
    EXPECT_TRUE(diskText().contains("SECOND"));
    EXPECT_EQ(modeOf(logPath()), 0600);
}

TEST_F(DailyLog, PasswordsThatBreakTheAddressNeverReachIt)
{
    make();
    const QStringList typed = {
        "http://user:pa/ss@127.0.0.1:8081/video", "http://user:pa?ss@127.0.0.1:8081/video",
        "http://user:pa#ss@127.0.0.1:8081/video", "httpx://user:pa ss@127.0.0.1/",
        "http://user:pa@ss@127.0.0.1:8081/video?q=x@y",
    };
    for (const QString &t : typed)
        EXPECT_FALSE(manager->addNetworkFeed("Door", t)) << t.toStdString();
    const QString disk = diskText();
    EXPECT_EQ(disk.count("INVALID FEED URL"), 5) << disk.toStdString();
    EXPECT_FALSE(disk.contains("pa")) << disk.toStdString();
    for (const LogEntry &e : manager->log())
        EXPECT_FALSE(e.text.contains("pa")) << e.text.toStdString();
}

TEST_F(DailyLog, AStepOfTheWallClockNeitherCutsNorLengthensTheMinuteBetweenAlerts)
{
    const auto lose = [&](const char *line) {
        testing::internal::CaptureStderr();
        manager->post(line);
        settle();
        testing::internal::GetCapturedStderr();
        return alerts().size();
    };
    const std::vector<WallStepWait> waits = {
        {"the minute between alerts of a daily log that cannot be written", 60,
         [&] { ASSERT_EQ(lose("LOST ONE"), 1); },
         [&] { return lose("LOST TWO") == 2; }},
    };
    expectWaitsKeepAcrossWallSteps(clock, waits, [&] {
        make();
        ASSERT_TRUE(QDir().mkpath(logPath())); // a folder where the day's file belongs
    });
}

TEST_F(DailyLog, AFailedAppendGoesToStandardErrorAndRaisesOneAlertAMinute)
{
    make();
    ASSERT_TRUE(QDir().mkpath(logPath())); // a folder where the day's file belongs
    testing::internal::CaptureStderr();
    manager->post("LOST ONE");
    manager->narrate("Movement on the Porch.", LogEntry::Level::alert, QString("CAM-01"));
    settle();
    clock.advance(59);
    manager->post("LOST TWO");
    settle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[12:00:00] [SYSTEM] [info] LOST ONE\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[ACTIVITY] [alert] [CAM-01] Movement on the Porch.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[12:00:59] [SYSTEM] [info] LOST TWO\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("DAILY LOG NOT WRITTEN"), std::string::npos) << "the alert does not go through the log";
    EXPECT_EQ(alerts(), QStringList{"DAILY LOG NOT WRITTEN — IS A DIRECTORY"});
    EXPECT_EQ(manager->log()[1].level, LogEntry::Level::alert);

    testing::internal::CaptureStderr();
    clock.advance(1);
    manager->post("LOST THREE");
    settle();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(alerts().size(), 2);

    // Once the disk has room again the lines land as before.
    ASSERT_TRUE(QDir(logPath()).removeRecursively());
    manager->post("BACK");
    EXPECT_TRUE(diskText().contains("BACK"));
    settle();
    EXPECT_EQ(alerts().size(), 2);
}

// What happened while the day's log could not be written reaches it once it
// can be: in order, each line with the time it happened.
TEST_F(DailyLog, LinesThatCouldNotBeWrittenReachTheLogOnceItIsBack)
{
    struct Row
    {
        const char *what;
        std::function<std::shared_ptr<void>()> fault; // held while the lines are logged
    };
    const Row rows[] = {
        {"no descriptor to spare",
         [] {
             auto exhausted = std::make_shared<DescriptorsExhausted>();
             EXPECT_TRUE(exhausted->active());
             return exhausted;
         }},
        {"a folder where the file belongs",
         [this] {
             const QString away = logPath() + ".away";
             EXPECT_TRUE(QFile::rename(logPath(), away));
             EXPECT_TRUE(QDir().mkpath(logPath()));
             return std::shared_ptr<void>(nullptr, [this, away](void *) {
                 QDir(logPath()).removeRecursively();
                 QFile::rename(away, logPath());
             });
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QDir(places.evidenceDir()).removeRecursively();
        clock.set(QDateTime(QDate(2026, 3, 14), QTime(12, 0)));
        make();
        manager->post("BEFORE");
        ASSERT_TRUE(diskText().contains("BEFORE"));
        testing::internal::CaptureStderr();
        {
            const std::shared_ptr<void> fault = row.fault();
            manager->post("EVIDENCE KEY COULD NOT BE READ", LogEntry::Level::alert);
            manager->flushDiskLog();
            clock.advance(30);
            manager->narrate("A person entered the frame on the Porch.", LogEntry::Level::alert, QString("CAM-01"));
            manager->flushDiskLog();
        }
        testing::internal::GetCapturedStderr();
        clock.advance(30);
        EXPECT_EQ(diskText(), "[12:00:00] [SYSTEM] [info] BEFORE\n"
                              "[12:00:00] [SYSTEM] [alert] EVIDENCE KEY COULD NOT BE READ\n"
                              "[12:00:30] [ACTIVITY] [alert] [CAM-01] A person entered the frame on the Porch.\n")
            << "written at the next flush, with no new line needed";
        manager->post("AFTER");
        EXPECT_TRUE(diskText().endsWith("Porch.\n[12:01:00] [SYSTEM] [info] AFTER\n"));
        settle();
        EXPECT_EQ(alerts().size(), 1);
    }
}

// A long outage keeps its first lines; the rest are counted, and the log
// says how many are missing and from when to when.
TEST_F(DailyLog, ALongOutageKeepsItsFirstLinesAndCountsTheRest)
{
    make();
    ASSERT_TRUE(QDir().mkpath(logPath()));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2100; ++i) {
        manager->post(QStringLiteral("LINE %1").arg(i));
        if (i % 10 == 9) {
            manager->flushDiskLog(); // each line takes the time it is written at
            clock.advance(1);
        }
    }
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(QDir(logPath()).removeRecursively());
    clock.advance(60);

    const QStringList lines = diskText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2001);
    EXPECT_EQ(lines.first(), "[12:00:00] [SYSTEM] [info] LINE 0");
    EXPECT_EQ(lines[1999], "[12:03:19] [SYSTEM] [info] LINE 1999");
    EXPECT_EQ(lines.last(), "[12:04:30] [SYSTEM] [warn] DAILY LOG LOST 100 LINES FROM 12:03:20 TO 12:03:29 — IT "
                            "COULD NOT BE WRITTEN");
    manager->post("AFTER");
    EXPECT_TRUE(diskText().endsWith("WRITTEN\n[12:04:30] [SYSTEM] [info] AFTER\n")) << "counted once";
}

TEST_F(DailyLog, AShortWriteIsAFailureAndLeavesNoTornLine)
{
    make();
    manager->post("BEFORE");
    const QString before = diskText();
    ASSERT_FALSE(before.isEmpty());

    // The file may not grow past what it holds plus a few bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const rlimit tight{rlim_t(before.toUtf8().size() + 10), old.rlim_max};
    // (Standard error is not captured here: the limit would cut it too.)
    ::setrlimit(RLIMIT_FSIZE, &tight);
    manager->post("A LINE FAR LONGER THAN THE ROOM LEFT");
    manager->flushDiskLog();
    ::setrlimit(RLIMIT_FSIZE, &old);
    settle();

    // Only whole lines: the one that did not fit follows once there is room.
    EXPECT_EQ(diskText(), before + "[12:00:00] [SYSTEM] [info] A LINE FAR LONGER THAN THE ROOM LEFT\n");
    EXPECT_EQ(alerts(), QStringList{"DAILY LOG NOT WRITTEN — FILE TOO LARGE"});
}

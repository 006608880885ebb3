#include "core/ControllerEnv.h"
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

    EXPECT_EQ(diskText(), before);
    EXPECT_EQ(alerts(), QStringList{"DAILY LOG NOT WRITTEN — FILE TOO LARGE"});
}

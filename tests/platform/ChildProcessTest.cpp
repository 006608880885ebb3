/*
 * Checks that programs launched through AndroidBridge, DesktopFileReveal and OpsEngine run with
 * the soft open-file limit this process started with, not the one it has at launch. The test moves
 * its own limit, then has each launcher run a small shell script that writes the limit it sees to
 * a file beside itself. That file is compared with the value read during static initialisation, so
 * the limit must be moved before a launcher runs.
 */
#include "fakes/TestEnv.h"
#include "links/AndroidBridge.h"
#include "ops/OpsEngine.h"
#include "platform/DesktopFileReveal.h"
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace {
// Read as the console reads it: before main() runs.
const rlim_t startingSoftLimit = [] {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur;
}();

// Moves this process's soft open-file limit away from the starting one, as
// the console's start does (up to the hard limit, or down where it is at the
// hard limit already), and puts it back.
struct MovedFileLimit
{
    rlimit before{};
    bool moved = false;
    MovedFileLimit()
    {
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit now = before;
        now.rlim_cur = before.rlim_cur < before.rlim_max ? before.rlim_max : before.rlim_cur / 2;
        // Soft 1024 under hard 4096 becomes 4096; 4096 under 4096 becomes 2048. Where the result
        // equals the starting limit, a child that merely inherited it would look right, so moved
        // stays false.
        moved = now.rlim_cur != startingSoftLimit && ::setrlimit(RLIMIT_NOFILE, &now) == 0;
    }
    ~MovedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &before); }
};

class ChildLimits : public TestEnv
{
protected:
    // A program that notes the soft open-file limit it started with.
    QString noter(const QString &name)
    {
        const QString dir = home() + "/bin";
        QDir().mkpath(dir);
        const QString path = dir + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QString("#!/bin/sh\nulimit -Sn > '%1.seen'\n").arg(path).toUtf8());
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Empty both while the file is missing and while the shell has created it but ulimit has not
    // yet written.
    static QByteArray seen(const QString &program)
    {
        QFile f(program + ".seen");
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }
};

struct Child
{
    // Also the script's file name, which is how a lookup of xdg-open through PATH finds it.
    const char *name;
    std::function<void(const QString &program, Platform &platform)> start;
};

const Child children[] = {
    {"adb",
     [](const QString &program, Platform &) {
         auto listing = AndroidBridge::exec(program, {"devices"});
         QCoro::waitFor(std::move(listing));
     }},
    {"xdg-open",
     [](const QString &program, Platform &) {
         const QByteArray path = qgetenv("PATH");
         qputenv("PATH", QFileInfo(program).absolutePath().toUtf8() + ":" + path);
         DesktopFileReveal(QDBusConnection(QStringLiteral("none"))).openFolder(QDir::tempPath());
         qputenv("PATH", path);
     }},
    {"edge-tts",
     [](const QString &program, Platform &platform) {
         OpsEngine ops(platform);
         ops.setEdgePlaces({program});
         ops.setVoiceAlerts(true);
         ops.speakNow("Gate open.");
         // Destroying a QProcess kills its program, so ops must outlive the script's run.
         waitUntil([&] {
             const QList<QProcess *> voices = ops.findChildren<QProcess *>();
             return QFile::exists(program + ".seen") &&
                    std::all_of(voices.cbegin(), voices.cend(),
                                [](const QProcess *p) { return p->state() == QProcess::NotRunning; });
         });
     }},
};
} // namespace

TEST_F(ChildLimits, ChildrenStartWithTheOpenFileLimitTheConsoleWasGiven)
{
    MovedFileLimit limit;
    ASSERT_TRUE(limit.moved);
    // The shell's ulimit prints a word, not a number, for no limit.
    const QByteArray expected =
        startingSoftLimit == RLIM_INFINITY ? QByteArray("unlimited") : QByteArray::number(quint64(startingSoftLimit));
    for (const Child &child : children) {
        SCOPED_TRACE(child.name);
        const QString program = noter(child.name);
        child.start(program, platform);
        EXPECT_TRUE(waitUntil([&] { return !seen(program).isEmpty(); }));
        EXPECT_EQ(seen(program), expected);
    }
}

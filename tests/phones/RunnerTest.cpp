/*
 * Checks the parts of the bridge that work without a device manager: running programs, reading
 * adb's text and asking a phone's HTTP server for its status. The exec tests write small shell
 * scripts into a temporary folder and use real time, so their upper bounds lie well below the
 * sleeps in the scripts but leave room for a slow machine. Scripts that start a background sleep
 * mostly save its pid, which lets alive() tell whether the whole process group ended. The parser
 * tests feed fixed text and need no processes.
 */
#include "fakes/ProbeServer.h"
#include "fakes/TestEnv.h"
#include "links/AndroidBridge.h"
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Blocks the test but keeps the event loop turning until the task is done, which process and
// network events need.
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

QString program(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    // Closed before anyone runs it: Linux refuses to execute a file that is still open for
    // writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The state letter stands two places after the last closing bracket: in "123 (sleep) S 1" the
// bracket is at 10 and the S at 12. The search runs from the end because a program's name may
// itself hold brackets. A zombie (Z) counts as dead, since it has ended and only waits to be
// collected.
bool alive(const QString &pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}
} // namespace

TEST(Exec, RunsProgramsWithoutAShellAndBoundsThem)
{
    QTemporaryDir dir;
    // Missing program: nothing, at once.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(await(AndroidBridge::exec(dir.filePath("no-such-adb"), {"devices"})), QString());
    EXPECT_LT(t.elapsed(), 2000);

    // Arguments arrive as given; a shell would split or expand them.
    const QString echo = program(dir, "args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    EXPECT_EQ(await(AndroidBridge::exec(echo, {"a b", "$HOME", "x;y"})), "[a b][$HOME][x;y]");

    // Only standard output counts, and a flood of error text does not stall it.
    const QString chatty = program(dir, "chatty", "head -c 1048576 /dev/zero >&2\necho done\n");
    // One mebibyte is more than a pipe holds by default on Linux, so the script would block before
    // its echo if error output went to a pipe nobody read.
    EXPECT_EQ(await(AndroidBridge::exec(chatty, {}, 20)), "done\n");

    // Output that is not UTF-8 reads as nothing.
    const QString binary = program(dir, "binary", "printf '\\377\\376'\n");
    // The two bytes are 0xFF and 0xFE, which cannot occur in UTF-8.
    EXPECT_EQ(await(AndroidBridge::exec(binary, {})), QString());
}

TEST(Exec, TimeOutKeepsOutputAndEndsTheWholeGroup)
{
    QTemporaryDir dir;
    const QString slow = program(dir, "slow", "echo part\nsleep 30 & echo $! > \"$(dirname \"$0\")/sleeper\"\nwait\n");
    QElapsedTimer t;
    t.start();
    // 3 s: a loaded machine can take a second to start the shell at all.
    EXPECT_EQ(await(AndroidBridge::exec(slow, {}, 3)), "part\n");
    // Well under the script's 30 s sleep, so exec cannot have waited for the script to finish by
    // itself.
    EXPECT_LT(t.elapsed(), 10000);
    QFile pidFile(dir.filePath("sleeper"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QString sleeper = QString::fromLatin1(pidFile.readAll()).trimmed();
    EXPECT_TRUE(waitUntil([&] { return !alive(sleeper); })) << "grandchild survived the time-out";

    // SIGTERM ignored (and inherited as ignored): killed after the grace.
    const QString stubborn = program(dir, "stubborn", "trap '' TERM\necho still\nsleep 30\necho never\n");
    // Ending only the sleep would let the shell go on and print "never", so the exact output also
    // shows that the shell itself was stopped.
    t.restart();
    EXPECT_EQ(await(AndroidBridge::exec(stubborn, {}, 3)), "still\n");
    EXPECT_LT(t.elapsed(), 15000);
}

TEST(Exec, ChildExitEndsTheWaitEvenWhenAGrandchildHoldsTheOutput)
{
    QTemporaryDir dir;
    // The background sleep inherits standard output and keeps it open for 20 s. Waiting for the
    // end of the output instead of the script's exit would break the 15 s bound below.
    const QString leaver = program(dir, "leaver", "echo hi\nsleep 20 &\nexit 0\n");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(await(AndroidBridge::exec(leaver, {}, 30)), "hi\n");
    EXPECT_LT(t.elapsed(), 15000);
}

TEST(Exec, EndChildrenStopsRunningPrograms)
{
    QTemporaryDir dir;
    const QString slow = program(dir, "slow", "sleep 30 & echo $! > \"$(dirname \"$0\")/sleeper\"\nwait\n");
    bool done = false;
    auto running = AndroidBridge::exec(slow, {}, 60);
    // Records the end without blocking, because the test has to call endChildren() while the
    // program is still running.
    auto after = running.then([&](const QString &) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("sleeper")); }));
    QFile pidFile(dir.filePath("sleeper"));
    // The shell creates the file before echo writes to it, so existence alone does not mean that
    // the pid can be read.
    ASSERT_TRUE(waitUntil([&] { return pidFile.size() > 0; }));
    pidFile.open(QIODevice::ReadOnly);
    const QString sleeper = QString::fromLatin1(pidFile.readAll()).trimmed();
    AndroidBridge::endChildren();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(waitUntil([&] { return !alive(sleeper); }));
}

TEST(Parsers, DeviceListingTrustsOnlyARealListing)
{
    struct Case
    {
        const char *text;
        // No value means the text is no listing at all; an empty list means a real listing without
        // a usable phone. A scan depends on the difference, because only a real listing may remove
        // phones.
        std::optional<QStringList> serials;
    };
    const Case cases[] = {
        {"", std::nullopt},                                           // adb failed or timed out
        {"error: cannot connect to daemon\n", std::nullopt},
        {"List of devices attached\n", QStringList{}},
        {"List of devices attached\nR58N\tdevice\n", QStringList{"R58N"}},
        // The daemon's start-up chatter comes before the header.
        {"* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
         "List of devices attached\n192.168.1.7:41235\tdevice\n",
         QStringList{"192.168.1.7:41235"}},
        {"List of devices attached\nA\tunauthorized\nB\toffline\nC\tdevice \nD device\n", QStringList{"C"}},
        {"List of devices attached\r\nE\tdevice\r\n", QStringList{"E"}},
        {"List of devices attached\n-oEvil\tdevice\nF\tdevice\n", QStringList{"F"}},
    };
    // Only a tab followed by "device" counts: C passes despite its trailing space, while D, parted
    // by a space, does not. A serial that starts with a dash is dropped because adb would read it
    // as an option.
    for (const Case &c : cases) {
        const auto got = AndroidBridge::parseDevices(QString::fromUtf8(c.text));
        // Stops here on a mismatch, since the lines below read both values.
        ASSERT_EQ(got.has_value(), c.serials.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, QSet<QString>(c.serials->begin(), c.serials->end())) << c.text;
        }
    }
}

TEST(Parsers, HostPortVersionAndAddresses)
{
    EXPECT_EQ(AndroidBridge::firstHostPort("adb-R58N-x\t_adb-tls-connect._tcp\t192.168.1.7:41235"),
              "192.168.1.7:41235");
    // Host names and bracketed IPv6 addresses are refused along with ports that are not numbers;
    // only IPv4 targets are taken.
    EXPECT_EQ(AndroidBridge::firstHostPort("phone _adb-tls-connect._tcp pixel.local:5555"), std::nullopt);
    EXPECT_EQ(AndroidBridge::firstHostPort("x 1.2.3.4:abc"), std::nullopt);
    EXPECT_EQ(AndroidBridge::firstHostPort("x [fe80::1]:5555"), std::nullopt);

    EXPECT_EQ(AndroidBridge::parseVersionCode("    versionCode=2 minSdk=26"), 2);
    EXPECT_EQ(AndroidBridge::parseVersionCode("versionName=1.1"), std::nullopt);
    EXPECT_EQ(AndroidBridge::parseVersionCode("versionCode=x2"), std::nullopt);
    // Too large for a 32-bit int, and must give no value rather than a wrapped one.
    EXPECT_EQ(AndroidBridge::parseVersionCode("versionCode=99999999999999"), std::nullopt);

    for (const char *good : {"192.168.1.7", "127.0.0.5", "10.0.0.1"})
        EXPECT_EQ(AndroidBridge::ipv4Literal(good), QString(good));
    // The last entry starts with a full-width digit, which Unicode counts as a digit but an
    // address must not contain.
    for (const char *bad : {"", "-c", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4/24", "::1", "phone.local",
                            "1.2.3.4 -x", "１.2.3.4"})
        EXPECT_EQ(AndroidBridge::ipv4Literal(QString::fromUtf8(bad)), std::nullopt) << bad;
}

TEST(Parsers, FindAdbTakesTheFirstExecutableCandidate)
{
    QTemporaryDir dir;
    const QString sdk = program(dir, "sdk-adb", "");
    const QString debian = program(dir, "debian-adb", "");
    // Exists but has no execute permission, so the search has to pass over it just as it does over
    // a missing file.
    QFile plain(dir.filePath("plain"));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    EXPECT_EQ(AndroidBridge::findAdb({dir.filePath("missing"), dir.filePath("plain"), sdk, debian}), sdk);
    EXPECT_EQ(AndroidBridge::findAdb({dir.filePath("missing")}), std::nullopt);
    // A newer adb from the SDK or /usr/local comes before Debian's.
    const QStringList defaults = AndroidBridge::defaultAdbCandidates();
    EXPECT_LT(defaults.indexOf("/usr/local/bin/adb"), defaults.indexOf("/usr/bin/adb"));
    EXPECT_EQ(defaults.last(), "/usr/bin/adb");
}

TEST(Status, ProbeIsTrueOnlyFor200)
{
    ProbeServer server;
    ASSERT_TRUE(server.listen("127.0.0.1", 0));
    server.answer("/shot", 200);
    server.answer("/busy", 503);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // A probe gives up after 1.5 s, which a loaded machine can spend before
    // this thread reads the server's answer: one that got none asks again.
    const auto statusOf = [](const QString &url) {
        std::optional<int> code;
        waitUntil([&] { return (code = await(AndroidBridge::status(url))).has_value(); });
        return code;
    };
    // A probe that ran out of time is false as well, so a true result may take several tries. The
    // checks for false below need no repeat.
    EXPECT_TRUE(waitUntil([&] { return await(AndroidBridge::probe(base + "/shot")); }));
    EXPECT_EQ(statusOf(base + "/busy"), 503);
    EXPECT_EQ(statusOf(base + "/missing"), 404);
    EXPECT_FALSE(await(AndroidBridge::probe(base + "/missing")));
    EXPECT_FALSE(await(AndroidBridge::probe("not a url")));

    ProbeServer silent;
    ASSERT_TRUE(silent.listen("127.0.0.1", 0));
    silent.setSilent(true);
    // The server is destroyed when the lambda returns, which leaves a port number where nobody
    // listens.
    const quint16 closed = [] {
        ProbeServer gone;
        gone.listen("127.0.0.1", 0);
        return gone.port();
    }();
    EXPECT_EQ(await(AndroidBridge::status(QStringLiteral("http://127.0.0.1:%1/shot").arg(closed))), std::nullopt);
    QElapsedTimer t;
    t.start();
    // No answer comes from this server, so the status request's own time limit has to end the
    // wait.
    EXPECT_EQ(await(AndroidBridge::status(QStringLiteral("http://127.0.0.1:%1/shot").arg(silent.port()))),
              std::nullopt);
    EXPECT_LT(t.elapsed(), 10000);
}

#include "fakes/Printers.h"
#include "fakes/TestEnv.h"
#include "links/AndroidBridge.h"
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Runs a coroutine to its end and returns its value. The lambda and its task stay in named
// variables because the suspended coroutine reaches out and task through the lambda's captures. On
// timeout the test is marked failed and a default-constructed T comes back, so T needs a default
// constructor.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto runner = [&]() -> QCoro::Task<> { out = co_await std::move(task); };
    auto started = runner();
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 15000));
    return out.value_or(T{});
}
} // namespace

class AndroidBridgeHelpers : public TestEnv
{
protected:
    // A stand-in program: a shell script written into the test's folder.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = home() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        // Closed before use: Linux refuses to execute a file that is still open for writing.
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        return path;
    }
};

TEST_F(AndroidBridgeHelpers, FirstHostPortIsStrict)
{
    struct Row { const char *line; std::optional<QString> want; };
    // Only an IPv4 address with one numeric port counts, and the first such word on the line wins.
    // Names, IPv6 text and a second colon are refused.
    const Row rows[] = {
        {"adb-R58M-abc\t_adb-tls-connect._tcp\t192.168.1.7:37123", QString("192.168.1.7:37123")},
        {"host 10.0.0.2:5555 10.0.0.3:5556", QString("10.0.0.2:5555")},
        {"localhost:5555", std::nullopt},
        {"10.0.0.2:port", std::nullopt},
        {"10.0.0.2:5555:1", std::nullopt},
        {"fe80::1:5555", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row &r : rows)
        EXPECT_EQ(AndroidBridge::firstHostPort(r.line), r.want) << r.line;
}

TEST_F(AndroidBridgeHelpers, ExecReturnsStandardOutputOnly)
{
    const QString prog = script("talk", "echo \"out $1\"; echo 'err' >&2\n");
    EXPECT_EQ(await(AndroidBridge::exec(prog, {"a b; rm -rf /"})), "out a b; rm -rf /\n")
        << "arguments are passed as one word each, never through a shell";
    EXPECT_EQ(await(AndroidBridge::exec(home() + "/missing", {})), "");
    // The shell's printf turns the octal escapes into the bytes 0xFF 0xFE, which never occur in
    // UTF-8.
    const QString bad = script("bad", "printf '\\377\\376'\n");
    EXPECT_EQ(await(AndroidBridge::exec(bad, {})), "") << "output that is not UTF-8";
}

TEST_F(AndroidBridgeHelpers, ExecStopsAProgramAtItsTimeout)
{
    // Seconds, not tenths: a loaded machine can take a second to start the
    // shell and have it print.
    const QString slow = script("slow", "echo started\nexec sleep 30\n");
    EXPECT_EQ(await(AndroidBridge::exec(slow, {}, 3)), "started\n");
    const QString stubborn = script("stubborn", "trap '' TERM\necho up\nwhile :; do sleep 0.1; done\n");
    EXPECT_EQ(await(AndroidBridge::exec(stubborn, {}, 2)), "up\n") << "a program ignoring SIGTERM is killed";
}

TEST_F(AndroidBridgeHelpers, FindsExecutablesOnly)
{
    const QString prog = script("adb", "exit 0\n");
    QFile plain(home() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(AndroidBridge::firstExecutable({home() + "/plain", home() + "/none", prog}), prog);
    EXPECT_FALSE(AndroidBridge::firstExecutable({home() + "/plain"}).has_value());
}

TEST_F(AndroidBridgeHelpers, ProbeWantsStatus200)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Captured by reference below, so assigning a new text changes the reply for later
    // connections.
    QByteArray answer;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, &answer] {
            s->readAll();
            s->write(answer);
            s->disconnectFromHost();
        });
    });
    const QString url = QString("http://127.0.0.1:%1/shot").arg(server.serverPort());
    // A probe gives up after 1.5 s, which a loaded machine can spend before
    // this thread answers it: one that got no answer asks again.
    answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    EXPECT_TRUE(waitUntil([&] { return await(AndroidBridge::probe(url)); }));
    answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // No value means that no answer arrived; a 404 is an answer, so status reports it while probe
    // says false.
    std::optional<int> code;
    EXPECT_TRUE(waitUntil([&] { return (code = await(AndroidBridge::status(url))).has_value(); }));
    EXPECT_EQ(code, 404);
    EXPECT_FALSE(await(AndroidBridge::probe(url)));
    EXPECT_FALSE(await(AndroidBridge::probe("not a url")));
    server.close();
    EXPECT_FALSE(await(AndroidBridge::probe(url))) << "nobody listening";
}

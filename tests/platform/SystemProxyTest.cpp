#include "companion/LoopbackHttp.h"
#include "fakes/Printers.h"
#include "fakes/TestEnv.h"
#include "platform/SystemProxy.h"
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace {

// The desktop's proxy as the console sees it: hosts in `silent` get no
// answer until the end of the test (a PAC script that never comes); any
// other host, and a silent one once released, is sent through `proxy`.
struct StubSystem
{
    QSet<QString> silent;
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    QSemaphore released;
    std::atomic<int> asked = 0;
};

class SystemProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shared with the asking threads, which outlive a failed test.
        system = std::make_shared<StubSystem>();
        lines = std::make_shared<QStringList>();
        SystemProxy::reportTo([lines = lines](const QString &line) { lines->append(line); });
    }
    void TearDown() override
    {
        system->released.release(1000);
        SystemProxy::reportTo({});
        SystemProxy::remove();
    }
    void install()
    {
        SystemProxy::install([system = system](const QNetworkProxyQuery &query) {
            ++system->asked;
            if (system->silent.contains(query.peerHostName()))
                system->released.acquire();
            return QList<QNetworkProxy>{system->proxy};
        });
    }
    static QString silenceLine(const QString &where)
    {
        return QStringLiteral("SYSTEM PROXY DID NOT ANSWER FOR %1 — SENDING WITHOUT IT").arg(where);
    }
    static QString silenceLine(const QString &where, quint16 proxyPort)
    {
        return QStringLiteral("SYSTEM PROXY DID NOT ANSWER FOR %1 — SENDING THROUGH 127.0.0.1:%2, ITS LATEST ANSWER")
            .arg(where)
            .arg(proxyPort);
    }

    std::shared_ptr<StubSystem> system;
    std::shared_ptr<QStringList> lines;
};

// Asks for the proxy of url the way one kind of sender does; `gone` turns
// true once the sender may send.
using Ask = std::function<void(const QUrl &url, std::shared_ptr<std::atomic<bool>> gone)>;

struct Sender
{
    const char *name;
    const char *host;
    Ask ask;
};

const Sender senders[] = {
    {"a coroutine", "chat.test",
     [](const QUrl &url, std::shared_ptr<std::atomic<bool>> gone) {
         [](const QUrl &urlRef, const std::shared_ptr<std::atomic<bool>> &goneRef) -> QCoro::Task<> {
             const QUrl url = urlRef;
             const std::shared_ptr<std::atomic<bool>> gone = goneRef;
             auto proxied = SystemProxy::ready(url);
             co_await proxied;
             *gone = true;
         }(url, gone);
     }},
    {"a callback", "voice.test",
     [](const QUrl &url, std::shared_ptr<std::atomic<bool>> gone) {
         SystemProxy::whenReady(url, qApp, [gone] { *gone = true; });
     }},
    // A network stream asks on its own thread before it sends.
    {"a stream's thread", "stream.test",
     [](const QUrl &url, std::shared_ptr<std::atomic<bool>> gone) {
         static QThread *const streams = [] {
             auto *thread = new QThread;
             thread->start();
             return thread;
         }();
         auto *context = new QObject;
         context->moveToThread(streams);
         QMetaObject::invokeMethod(context, [url, gone, context] {
             SystemProxy::whenReady(url, context, [gone, context] {
                 *gone = true;
                 context->deleteLater();
             });
         });
     }},
};

TEST_F(SystemProxyTest, ASilentSystemHoldsARequestNoLongerThanTheLimitAndIsReportedOncePerDestination)
{
    for (const Sender &sender : senders)
        system->silent.insert(sender.host);
    install();
    for (const Sender &sender : senders) {
        SCOPED_TRACE(sender.name);
        const QUrl url(QStringLiteral("https://%1:8443/v1").arg(sender.host));
        auto first = std::make_shared<std::atomic<bool>>(false);
        sender.ask(url, first);
        EXPECT_TRUE(waitUntil([&] { return first->load(); }, SystemProxy::lookupLimitMs + 3000))
            << "the request waits for an answer that never comes";

        // The lookup still hangs: the next request neither waits it out
        // again nor starts a second one.
        const int asked = system->asked;
        auto second = std::make_shared<std::atomic<bool>>(false);
        sender.ask(url, second);
        EXPECT_TRUE(waitUntil([&] { return second->load(); }, SystemProxy::lookupLimitMs / 2));
        EXPECT_EQ(system->asked, asked);
    }
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(*lines, QStringList({silenceLine("chat.test:8443"), silenceLine("voice.test:8443"),
                                   silenceLine("stream.test:8443")}));
}

QCoro::Task<> fetch(QNetworkAccessManager &network, const QUrl &urlRef, const std::shared_ptr<int> &statusRef)
{
    const QUrl url = urlRef;
    const std::shared_ptr<int> status = statusRef;
    auto proxied = SystemProxy::ready(url);
    co_await proxied;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, status] {
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
    });
}

// The proxy named for one host of a scheme carries a request for a host the
// system stays silent about, and the late answer is taken once it comes.
TEST_F(SystemProxyTest, PastTheLimitARequestGoesTheWayTheLatestAnswerForItsSchemeWent)
{
    LoopbackHttp proxy;
    system->proxy = QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.port());
    system->silent.insert("silent.test");
    install();
    QNetworkAccessManager network;

    auto answered = std::make_shared<int>(0);
    auto first = fetch(network, QUrl("http://answered.test:8080/a"), answered);
    ASSERT_TRUE(waitUntil([&] { return *answered == 200; }));

    auto held = std::make_shared<int>(0);
    auto second = fetch(network, QUrl("http://silent.test:8080/b"), held);
    ASSERT_TRUE(waitUntil([&] { return *held == 200; }, SystemProxy::lookupLimitMs + 3000));
    ASSERT_EQ(proxy.seen.size(), 2);
    EXPECT_EQ(proxy.seen[1].target, "http://silent.test:8080/b");

    system->released.release();
    const QNetworkProxyQuery silent(QUrl("http://silent.test:8080/"));
    EXPECT_TRUE(waitUntil([&] {
        const QList<QNetworkProxy> now = QNetworkProxyFactory::proxyForQuery(silent);
        return system->asked == 2 && !now.isEmpty() && now.front() == system->proxy;
    }));
    EXPECT_EQ(*lines, QStringList{silenceLine("silent.test:8080", proxy.port())})
        << "the line says which way the request went";
}

// A system that hangs for every destination holds a few threads, not one
// per destination; answers are kept for so many destinations, the one used
// longest ago going first.
TEST_F(SystemProxyTest, HungLookupsAndKeptAnswersAreBounded)
{
    // Those released by an earlier test return first.
    ASSERT_TRUE(waitUntil([] { return !SystemProxy::lookupRunning(); }));
    for (int i = 0; i < 20; ++i)
        system->silent.insert(QStringLiteral("hung-%1.test").arg(i));
    install();
    for (int i = 0; i < 20; ++i) {
        const QNetworkProxyQuery query(QUrl(QStringLiteral("http://hung-%1.test/").arg(i)));
        EXPECT_EQ(QNetworkProxyFactory::proxyForQuery(query).front().type(), QNetworkProxy::NoProxy);
    }
    // The lookups' own threads ask: each may be slow to start.
    EXPECT_TRUE(waitUntil([&] { return system->asked >= SystemProxy::lookupsAtOnce; }, 30000));
    waitUntil([&] { return system->asked > SystemProxy::lookupsAtOnce; }, 300);
    EXPECT_EQ(system->asked, SystemProxy::lookupsAtOnce);

    system->released.release(1000);
    ASSERT_TRUE(waitUntil([] { return !SystemProxy::lookupRunning(); }));
    const auto askAndWait = [](const QString &host) {
        auto gone = std::make_shared<std::atomic<bool>>(false);
        SystemProxy::whenReady(QUrl("http://" + host + "/"), qApp, [gone] { *gone = true; });
        return waitUntil([&] { return gone->load(); });
    };
    for (int i = 0; i <= SystemProxy::destinationsKept; ++i)
        ASSERT_TRUE(askAndWait(QStringLiteral("kept-%1.test").arg(i)));
    const int asked = system->asked;
    ASSERT_TRUE(askAndWait(QStringLiteral("kept-%1.test").arg(SystemProxy::destinationsKept)));
    EXPECT_EQ(system->asked, asked) << "the latest destination's answer is kept";
    ASSERT_TRUE(askAndWait("kept-0.test"));
    EXPECT_TRUE(waitUntil([&] { return system->asked == asked + 1; })) << "the oldest destination is asked again";
}

} // namespace

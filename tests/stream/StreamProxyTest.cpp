#include "StreamKit.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/NetworkStream.h"
#include "platform/SystemProxy.h"
#include <QElapsedTimer>
#include <QHash>
#include <QSemaphore>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The desktop's proxy as the streams see it: a host in `answers` is named
// its proxy at once, unless it is also in `held`, which answers only once
// the test releases it (a slow PAC script); any other host gets no answer
// until the end of the test.
struct SlowSystem
{
    QHash<QString, QNetworkProxy> answers;
    QSet<QString> held;
    QSemaphore released;
    std::atomic<int> asked = 0;
};

QNetworkProxy through(const LoopbackServer &server)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", server.port());
}

// A proxy that notes when each request reached it and refuses it.
struct NotingProxy
{
    QElapsedTimer since;
    QHash<QString, qint64> reachedAt;
    LoopbackServer server{[this](const LoopbackServer::Request &request, QTcpSocket *socket) {
        if (!reachedAt.contains(request.target))
            reachedAt.insert(request.target, since.elapsed());
        LoopbackServer::head(socket, "404 Not Found", "text/plain");
        socket->disconnectFromHost();
    }};
};

class StreamProxyTest : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        // Shared with the asking threads, which outlive a failed test.
        system = std::make_shared<SlowSystem>();
        SystemProxy::install([system = system](const QNetworkProxyQuery &query) {
            ++system->asked;
            const QString host = query.peerHostName();
            if (!system->answers.contains(host) || system->held.contains(host))
                system->released.acquire();
            return QList<QNetworkProxy>{system->answers.value(host, QNetworkProxy(QNetworkProxy::NoProxy))};
        });
    }
    void TearDown() override
    {
        feeds.clear();
        system->released.release(1000);
        SystemProxy::remove();
        TestEnv::TearDown();
    }
    CameraFeed &startFeed(const QString &url)
    {
        feeds.push_back(std::make_unique<CameraFeed>(QUrl(url), QStringLiteral("Gate cam"), int(feeds.size()), &clock));
        CameraFeed &feed = *feeds.back();
        feed.networkStream()->setTiming(&delay, 10.0);
        feed.start();
        return feed;
    }
    // Asked and answered before the streams start.
    void answered(const QString &host)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        SystemProxy::whenReady(QUrl("http://" + host + ":8080/"), qApp, [done] { *done = true; });
        ASSERT_TRUE(waitUntil([&] { return done->load(); }));
    }

    std::shared_ptr<SlowSystem> system;
    std::vector<std::unique_ptr<CameraFeed>> feeds;
};

// Four cameras the system never answers for, each stream asking from its own
// thread, while the UI thread asks for a destination already answered: the
// UI thread is answered at once, and the streams wait out the limit side by
// side, then go through the proxy the system named last.
TEST_F(StreamProxyTest, StreamsWaitForASilentSystemSideBySideAndTheUiThreadNeverWaits)
{
    NotingProxy proxy;
    system->answers.insert("answered.test", through(proxy.server));
    answered("answered.test");

    proxy.since.start();
    const QStringList cameras{"cam1.test", "cam2.test", "cam3.test", "cam4.test"};
    for (const QString &camera : cameras)
        startFeed("http://" + camera + ":8080/video");
    const QNetworkProxyQuery known(QUrl("http://answered.test:8080/status"));
    qint64 longestUiWait = 0;
    int otherAnswers = 0;
    const bool allReached = waitUntil([&] {
        QElapsedTimer asking;
        asking.start();
        const QList<QNetworkProxy> answer = QNetworkProxyFactory::proxyForQuery(known);
        longestUiWait = std::max(longestUiWait, asking.elapsed());
        if (answer.value(0) != through(proxy.server))
            ++otherAnswers;
        return std::all_of(cameras.cbegin(), cameras.cend(), [&](const QString &camera) {
            return proxy.reachedAt.contains("http://" + camera + ":8080/h264");
        });
    }, 4 * SystemProxy::lookupLimitMs + 4000);
    EXPECT_TRUE(allReached) << QStringList(proxy.reachedAt.keys()).join(" ").toStdString();
    EXPECT_LT(longestUiWait, 200) << "the UI thread waited behind the streams' lookups";
    EXPECT_EQ(otherAnswers, 0);
    for (const QString &camera : cameras) {
        const QString target = "http://" + camera + ":8080/h264";
        ASSERT_TRUE(proxy.reachedAt.contains(target)) << target.toStdString();
        EXPECT_LT(proxy.reachedAt.value(target), SystemProxy::lookupLimitMs + 1500)
            << camera.toStdString() << " waited behind the other streams";
    }
}

// The system names a camera's proxy after a moment: the stream waits for it
// instead of going the way another destination went.
TEST_F(StreamProxyTest, AStreamGoesThroughTheProxyNamedForItsCamera)
{
    NotingProxy other;
    NotingProxy named;
    system->answers.insert("answered.test", through(other.server));
    system->answers.insert("cam.test", through(named.server));
    system->held.insert("cam.test");
    answered("answered.test");

    startFeed("http://cam.test:8080/video");
    ASSERT_TRUE(waitUntil([&] { return system->asked == 2; }));
    system->released.release();
    EXPECT_TRUE(waitUntil([&] { return named.reachedAt.contains("http://cam.test:8080/h264"); }));
    EXPECT_TRUE(other.reachedAt.isEmpty()) << other.reachedAt.keys().join(' ').toStdString();
}

} // namespace

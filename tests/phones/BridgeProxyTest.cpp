// Also built with AddressSanitizer (test_bridge_asan): a bridge that is gone
// must not be touched once the proxy is known.
#include "companion/LoopbackHttp.h"
#include "fakes/TestEnv.h"
#include "links/AndroidBridge.h"
#include "platform/SystemProxy.h"
#include <QCoro/QCoroTask>
#include <QSemaphore>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {
class BridgeProxy : public TestEnv
{
protected:
    void TearDown() override
    {
        SystemProxy::remove();
        TestEnv::TearDown();
    }
};
} // namespace

// The bridge is closed while the desktop's proxy is asked for a phone's
// address: once the proxy is known, nothing of the bridge is touched and
// nothing is sent for it.
TEST_F(BridgeProxy, ABridgeGoneDuringItsProxyWaitSendsNothing)
{
    LoopbackHttp proxy;
    struct Lookup
    {
        QSemaphore answer;
        std::atomic<bool> asked = false;
    };
    const auto lookup = std::make_shared<Lookup>();
    const quint16 port = proxy.port();
    SystemProxy::install([lookup, port](const QNetworkProxyQuery &) {
        lookup->asked = true;
        lookup->answer.acquire();
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", port)};
    });

    auto bridge = std::make_unique<AndroidBridge>(platform);
    auto asking = AndroidBridge::status("http://192.0.2.7:8080/shot", bridge.get());
    ASSERT_TRUE(waitUntil([&] { return lookup->asked.load(); }));
    bridge.reset();
    lookup->answer.release();
    EXPECT_EQ(QCoro::waitFor(std::move(asking)), std::nullopt);
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(proxy.seen.isEmpty()) << proxy.seen.front().target.toStdString();
}

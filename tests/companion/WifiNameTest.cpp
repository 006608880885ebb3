/*
 * Checks that the Wi-Fi name comes from NetworkManager over D-Bus, and that an answer, even an
 * empty one, is kept until the cache is invalidated. The mock gains a device, an access point and
 * an active connection step by step, while the client is asked before, after, and again once its
 * cache is cleared.
 */
#include "fakes/PrivateBus.h"
#include "fakes/TestEnv.h"
#include "links/RendezvousClient.h"
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtConcurrent>

namespace {
QDBusMessage mockCall(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &method,
                      const QVariantList &args)
{
    // The call blocks until the mock replies. A failure comes back as an error message, so callers
    // check the type before using the arguments.
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", path, iface, method);
    m.setArguments(args);
    return bus.call(m);
}

std::optional<QString> askOffThread()
{
    // Runs the query on a thread of the pool, and result() blocks until its answer is there.
    return QtConcurrent::run(&RendezvousClient::currentSSID).result();
}
} // namespace

// NetworkManager stands in as a dbusmock service on a private system bus.
TEST(WifiName, ReadFromNetworkManagerOnceAndCached)
{
    PrivateBus bus;
    if (!bus.isUp() || !bus.startMock("networkmanager", "org.freedesktop.NetworkManager"))
        GTEST_SKIP() << "no private bus with a mock NetworkManager here";
    // Must be set before the client opens its system bus connection, as the address is read on
    // connecting.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    RendezvousClient::invalidateSSIDCache();

    // No Wi-Fi device: no name, and that answer is kept.
    EXPECT_EQ(askOffThread(), std::nullopt);
    const QDBusMessage device = mockCall(bus.connection(), "/org/freedesktop/NetworkManager",
                                         "org.freedesktop.DBus.Mock", "AddWiFiDevice",
                                         {"wifi0", "wlan0", 100u});
    ASSERT_EQ(device.type(), QDBusMessage::ReplyMessage) << device.errorMessage().toStdString();
    const QString devicePath = device.arguments().first().toString();
    // D-Bus matches arguments by exact type: the u suffix gives unsigned 32-bit values, and the
    // strength must be a single byte, which a plain int would not be.
    const QDBusMessage ap = mockCall(bus.connection(), "/org/freedesktop/NetworkManager",
                                     "org.freedesktop.DBus.Mock", "AddAccessPoint",
                                     {devicePath, "ap1", "Home Net: 5G", "00:11:22:33:44:55", 2u, 2412u, 54000u,
                                      QVariant::fromValue(uchar(80)), 0u});
    ASSERT_EQ(ap.type(), QDBusMessage::ReplyMessage) << ap.errorMessage().toStdString();
    // An access point that merely exists is not the one in use. The device's property must point
    // to it, as an object path wrapped in a variant.
    const QDBusMessage active = mockCall(
        bus.connection(), devicePath, "org.freedesktop.DBus.Mock", "AddProperty",
        {"org.freedesktop.NetworkManager.Device.Wireless", "ActiveAccessPoint",
         QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(ap.arguments().first().toString()))))});
    ASSERT_EQ(active.type(), QDBusMessage::ReplyMessage) << active.errorMessage().toStdString();
    // The mock now has an active network, so no name here can only be the answer kept from the
    // first question.
    EXPECT_EQ(askOffThread(), std::nullopt);

    RendezvousClient::invalidateSSIDCache();
    // The colon and the spaces in the name must come through unchanged.
    EXPECT_EQ(askOffThread(), std::optional<QString>("Home Net: 5G"));
}

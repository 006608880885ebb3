#include "platform/NetInfo.h"
#include <QFile>
#include <gtest/gtest.h>

namespace {
QString fixture(const char *name)
{
    QFile file(QStringLiteral(KESTREL_TEST_DATA "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromLatin1(file.readAll());
}

const char *const header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
} // namespace

TEST(NetInfo, DefaultRouteIsTheUpDefaultWithTheLowestMetric)
{
    // eth0's default route is down (no RTF_UP); usb0 is up but costs more than wlan0.
    EXPECT_EQ(NetInfo::defaultRouteInterface(fixture("proc-net-route")), "wlan0");
}

TEST(NetInfo, RouteTablesWithoutAUsableDefault)
{
    const struct { const char *name; QString table; } cases[] = {
        {"empty", ""},
        {"header only", header},
        {"network routes only", QString(header) + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"},
        {"host route to 0.0.0.0", QString(header) + "eth0\t00000000\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"},
        {"truncated line", QString(header) + "eth0\t00000000\t0101A8C0\t0003\n"},
        {"not hex", QString(header) + "eth0\tzzzz\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NetInfo::defaultRouteInterface(c.table), "") << c.name;
}

TEST(NetInfo, AddressComesFromTheDefaultRouteInterface)
{
    const auto local = NetInfo::localIpv4(QString(header) + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->interface, "lo");
    EXPECT_EQ(local->address, "127.0.0.1");
    EXPECT_EQ(local->prefixLength, 8);
}

TEST(NetInfo, InterfaceWithoutAddressFallsBackToAnotherNonLoopbackOne)
{
    const auto local = NetInfo::localIpv4(QString(header) + "nosuch9\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    if (local) {
        EXPECT_NE(local->interface, "nosuch9");
        EXPECT_NE(local->interface, "lo");
        EXPECT_EQ(local->address.split('.').size(), 4);
    }
}

TEST(NetInfo, SubnetPrefixNeedsFourPieces)
{
    const struct { QString address; std::optional<QString> prefix; } cases[] = {
        {"192.168.1.20", QString("192.168.1")},
        {"127.0.0.1", QString("127.0.0")},
        {"fe80::1", std::nullopt},
        {"", std::nullopt},
        {"10.0.0", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NetInfo::subnetPrefix(c.address), c.prefix) << c.address.toStdString();
}

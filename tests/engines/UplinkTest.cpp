/*
 * Exercises Uplink's settings check and its queue of waiting events, with no server behind the
 * address. Each test writes uplink.json first and then calls boot, which decides from that file
 * whether later events are queued or dropped.
 */
#include "core/DeviceManager.h"
#include "fakes/Printers.h"
#include "fakes/TestEnv.h"
#include "links/Uplink.h"
#include <QFile>

class UplinkQueue : public TestEnv
{
protected:
    void writeSettings(const QByteArray &json)
    {
        QFile f(places.configFile("uplink.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
};

TEST_F(UplinkQueue, OffWithoutUsableSettings)
{
    // Each entry is unusable in its own way: an empty file, an array instead of an object, an
    // empty token, a port key beside the url, a missing url and 70 KiB of padding.
    const QByteArray files[] = {"", "[]", R"({"url":"http://127.0.0.1:9/","token":""})",
                                R"({"url":"http://127.0.0.1:9/","token":"t","port":9})", R"({"token":"t"})",
                                // Valid but absurdly large: refused, not read whole.
                                R"({"url":"http://127.0.0.1:9/","token":"t","pad":")" + QByteArray(70 * 1024, 'x') + R"("})"};
    for (const QByteArray &json : files) {
        writeSettings(json);
        Uplink uplink(platform);
        uplink.boot();
        EXPECT_FALSE(uplink.enabled()) << json.constData();
        EXPECT_EQ(uplink.status(), "OFF — ALL LOCAL");
        uplink.sendEvent("x", LogEntry::Level::info, std::nullopt);
        EXPECT_TRUE(uplink.pending().isEmpty());
    }
}

TEST_F(UplinkQueue, KeepsTheNewest200WithTimeAndSource)
{
    writeSettings(R"({"url":"http://127.0.0.1:9/base","token":"secret"})");
    Uplink uplink(platform);
    uplink.boot();
    ASSERT_TRUE(uplink.enabled());
    EXPECT_EQ(uplink.status(), "MIRRORING → 127.0.0.1");
    for (int i = 0; i < 205; ++i)
        uplink.sendEvent(QString("line %1").arg(i), LogEntry::Level::warn, i % 2 ? std::optional<QString>("CAM-01") : std::nullopt);
    ASSERT_EQ(uplink.pending().size(), 200);
    const QJsonObject first = uplink.pending().first().toObject();
    EXPECT_EQ(first["text"].toString(), "line 5");
    EXPECT_EQ(first["source"].toString(), "CAM-01");
    EXPECT_EQ(first["level"].toString(), "warn");
    EXPECT_EQ(first["t"].toString(), clock.now().toUTC().toString("yyyy-MM-ddTHH:mm:ssZ"));
    EXPECT_EQ(uplink.pending().last().toObject()["source"].toString(), "");
}

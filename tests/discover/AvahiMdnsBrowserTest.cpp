#include "platform/AvahiMdnsBrowser.h"
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// With no system bus to reach, there is no Avahi daemon: the browse says so
// at once instead of reporting an empty network.
TEST(AvahiMdnsBrowser, NoDaemonIsReportedUnavailable)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.path()) + "/no-bus");
    QElapsedTimer timer;
    timer.start();
    AvahiMdnsBrowser browser;
    const MdnsBrowse seen = QCoro::waitFor(browser.browse("_adb-tls-connect._tcp", 8000));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    EXPECT_FALSE(seen.available);
    EXPECT_EQ(seen.problem, "AVAHI DAEMON NOT RUNNING");
    EXPECT_TRUE(seen.services.isEmpty());
    EXPECT_LT(timer.elapsed(), 8000);
}

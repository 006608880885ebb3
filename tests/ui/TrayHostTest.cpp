#include "fakes/PrivateBus.h"
#include "fakes/TestEnv.h"
#include "ui/shell/AppDelegate.h"
#include <QDBusMessage>
#include <QDBusVariant>

// The D-Bus tray host as a desktop panel offers it: a StatusNotifierWatcher
// that says whether a host has registered with it.
TEST(TrayHost, SeenOnlyWhenTheWatcherSaysAHostIsRegistered)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp()) << "dbus-daemon could not start";
    EXPECT_FALSE(AppDelegate::statusNotifierHostOn(bus.connection())) << "no panel on the bus";

    ASSERT_TRUE(bus.startMock(QStringLiteral(KESTREL_TEST_DATA "/tray_watcher.py"),
                              QStringLiteral("org.kde.StatusNotifierWatcher")));
    EXPECT_TRUE(AppDelegate::statusNotifierHostOn(bus.connection()));

    // The watcher is up but its host has gone (a panel restarting).
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                      QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered")
        << QVariant::fromValue(QDBusVariant(false));
    ASSERT_EQ(bus.connection().call(set).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(AppDelegate::statusNotifierHostOn(bus.connection()));

    EXPECT_FALSE(AppDelegate::statusNotifierHostOn(QDBusConnection(QStringLiteral("no such connection"))));
}

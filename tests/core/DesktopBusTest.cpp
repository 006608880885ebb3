/*
 * Runs the logind keep-awake and notification clients against a private D-Bus daemon that the
 * fixture starts before each test and stops after it. Mock services join the bus only when a test
 * starts them, so the same clients can be tried with and without a service behind them. Lock state
 * is read back over the bus through inhibitors(), and notifications through the mock's log file.
 */
#include "fakes/PrivateBus.h"
#include "fakes/TestEnv.h"
#include "platform/KeepAwake.h"
#include "platform/NotificationBus.h"
#include <QDBusArgument>
#include <QDBusMessage>
#include <QFile>

class DesktopBus : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->isUp()) << "dbus-daemon could not start";
    }
    void TearDown() override
    {
        bus.reset();
        TestEnv::TearDown();
    }
    int inhibitors()
    {
        const QDBusMessage reply = bus->connection().call(QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors"));
        // A failed call gives -1, so an unanswered query cannot be mistaken for zero locks by the
        // test that waits for the release.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return -1;
        const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
        int n = 0;
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            arg.beginStructure();
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            EXPECT_EQ(what, "sleep");
            EXPECT_EQ(why, "Kestrel Always-On monitoring");
            EXPECT_EQ(mode, "block");
            ++n;
        }
        arg.endArray();
        return n;
    }
    std::unique_ptr<PrivateBus> bus;
};

TEST_F(DesktopBus, LogindInhibitorLivesWithTheToken)
{
    ASSERT_TRUE(bus->startMock("logind", "org.freedesktop.login1"));
    LogindKeepAwake awake(bus->connection());
    auto token = awake.begin("Kestrel Always-On monitoring");
    ASSERT_TRUE(token);
    EXPECT_EQ(inhibitors(), 1);
    token.reset();
    // Polled because the service may notice the closed descriptor only some time after reset()
    // returns.
    EXPECT_TRUE(waitUntil([&] { return inhibitors() == 0; })) << "closing the descriptor releases the lock";
}

TEST_F(DesktopBus, NoLogindNoToken)
{
    LogindKeepAwake awake(bus->connection());
    EXPECT_EQ(awake.begin("Kestrel Always-On monitoring"), nullptr);
    // Nothing listens at this path, so the connection never opens. begin() must give null here
    // just as it does on a working bus without logind.
    LogindKeepAwake disconnected(QDBusConnection::connectToBus(QString("unix:path=%1/none").arg(home()), "none"));
    EXPECT_EQ(disconnected.begin("x"), nullptr);
}

TEST_F(DesktopBus, NotificationsReachTheService)
{
    FreedesktopNotifications none(bus->connection());
    EXPECT_FALSE(none.available());

    const QString log = home() + "/notify.log";
    ASSERT_TRUE(bus->startMock("notification_daemon", "org.freedesktop.Notifications", log));
    // A second client is built once the mock is running; the first was made while no service owned
    // the name.
    FreedesktopNotifications notes(bus->connection());
    ASSERT_TRUE(notes.available());
    notes.show("Kestrel — CAM-01", "Movement started on the Porch.", home() + "/pic.jpg");
    ASSERT_TRUE(waitUntil([&] {
        // Each poll opens the log afresh, and a log that cannot be opened yet simply counts as not
        // ready.
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("Notify");
    }));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString calls = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(calls.contains("Kestrel — CAM-01")) << calls.toStdString();
    EXPECT_TRUE(calls.contains("Movement started on the Porch."));
    EXPECT_TRUE(calls.contains("file://" + home() + "/pic.jpg"));
}

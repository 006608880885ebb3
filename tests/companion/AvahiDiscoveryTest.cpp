#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "links/PrismDiscovery.h"
#include "platform/AvahiMdnsBrowser.h"
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

// A real Avahi daemon on a private system bus, inside its own network
// namespace whose only link is its own loopback: nothing reaches the machine's
// bus or network, and nothing the machine announces reaches the test.
class DiscoveryAgainstAvahi : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        savedBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadBus = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
        platform.mdns = &avahi;
    }
    void TearDown() override
    {
        manager.reset();
        if (!busName.isEmpty())
            QDBusConnection::disconnectFromBus(busName);
        // Newest first: the daemon leaves its bus before the bus goes. A term
        // first lets the daemon remove its pid file, which would stop the next run.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            QProcess &p = **it;
            const pid_t group = pid_t(p.processId());
            if (group <= 0)
                continue;
            ::kill(-group, SIGTERM);
            if (!p.waitForFinished(1000)) {
                ::kill(-group, SIGKILL);
                p.waitForFinished(1000);
            }
        }
        children.clear();
        if (hadBus)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        ControllerEnv::TearDown();
    }

    // Each child leads its own process group, so TearDown takes down whatever it spawned too.
    QProcess &run(const QString &program, const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        p->setChildProcessModifier([] { ::setpgid(0, 0); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!busAddress.isEmpty())
            env.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress);
        p->setProcessEnvironment(env);
        p->start(program, args);
        p->waitForStarted(60000);
        children.push_back(std::move(p));
        return *children.back();
    }
    bool ranToSuccess(const QString &program, const QStringList &args)
    {
        QProcess &p = run(program, args);
        return p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static QString tool(const QString &name)
    {
        return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    }

    // Empty when every step came up, otherwise why not.
    QString bringUp()
    {
        const QString daemon = tool("avahi-daemon"), publish = tool("avahi-publish"), unshare = tool("unshare"),
                      nsenter = tool("nsenter"), ip = tool("ip"), dbus = tool("dbus-daemon");
        if (daemon.isEmpty() || publish.isEmpty())
            return "avahi-daemon or avahi-publish is not installed";
        if (unshare.isEmpty() || nsenter.isEmpty() || ip.isEmpty() || dbus.isEmpty())
            return "unshare, nsenter, ip or dbus-daemon is missing";

        const QString dir = home();
        const QString busConf = dir + "/system-bus.conf", avahiConf = dir + "/avahi-daemon.conf";
        QFile bc(busConf), ac(avahiConf);
        if (!bc.open(QIODevice::WriteOnly) || !ac.open(QIODevice::WriteOnly))
            return "cannot write the configuration files";
        bc.write(QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>system</type><listen>unix:path=%1/system-bus</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
                     .arg(dir.toHtmlEscaped())
                     .toUtf8());
        ac.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                 "[wide-area]\nenable-wide-area=no\n"
                 "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        bc.close();
        ac.close();

        QProcess &busDaemon = run(dbus, {"--config-file=" + busConf, "--nofork", "--print-address=1"});
        if (!waitUntil([&] { return busDaemon.canReadLine(); }, 3000))
            return "the private system bus did not come up in 3 s";
        busAddress = QString::fromUtf8(busDaemon.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.toUtf8());

        // A namespace holder; the daemon joins its network namespace.
        QProcess &holder = run(unshare, {"-n", "sleep", "30"});
        const QString nsPid = QString::number(holder.processId());
        if (holder.processId() <= 0 || holder.waitForFinished(200))
            return "no right to create a network namespace";
        if (!ranToSuccess(nsenter, {"-t", nsPid, "-n", ip, "link", "set", "lo", "up"}))
            return "cannot bring up the namespace's loopback";

        run(nsenter, {"-t", nsPid, "-n", daemon, "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", avahiConf});
        busName = "avahi-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDBusConnection conn = QDBusConnection::connectToBus(busAddress, busName);
        if (!waitUntil([&] { return conn.interface()->isServiceRegistered("org.freedesktop.Avahi").value(); }, 5000))
            return "avahi-daemon did not register on the private bus in 5 s (another daemon running here?)";

        QProcess &announce = run(publish, {"-s", "Prism-Hall-Phone", "_prism._tcp", "8080"});
        QByteArray said;
        if (!waitUntil([&] { return (said += announce.readAllStandardError()).contains("Established"); }, 3000))
            return "avahi-publish did not establish the service in 3 s";
        return {};
    }

    QStringList feedURLs() const
    {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            if (f->isNetwork())
                out << f->networkURL().toString();
        return out;
    }
    int logCount(const QString &text) const
    {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text.contains(text);
        return n;
    }

    AvahiMdnsBrowser avahi;
    std::vector<std::unique_ptr<QProcess>> children;
    QString busAddress;
    QString busName;
    QByteArray savedBus;
    bool hadBus = false;
};

TEST_F(DiscoveryAgainstAvahi, LinksTheAnnouncedPhoneOnce)
{
    if (const QString why = bringUp(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    DeviceManager &dm = make();
    PrismDiscovery &d = *dm.discovery();
    d.manager = &dm;
    d.start();
    ASSERT_TRUE(waitUntil([&] { return !feedURLs().isEmpty(); }, 5000));
    d.start();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(feedURLs(), QStringList{"http://127.0.0.1:8080/video"});
    EXPECT_EQ(manager->feeds().first()->name(), "PRISM HALL PHONE");
    EXPECT_EQ(logCount("MDNS DISCOVERY ON — LISTENING FOR PRISM CAMERAS"), 1);
    EXPECT_EQ(logCount("MDNS DISCOVERY UNAVAILABLE"), 0);
}

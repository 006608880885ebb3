#include "fakes/PrivateBus.h"
#include "fakes/TestEnv.h"
#include <QDBusConnectionInterface>
#include <QUuid>

PrivateBus::PrivateBus() : connName("test-bus-" + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    daemon = std::make_unique<QProcess>();
    daemon->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    // Generous: a loaded machine starts the daemon and its mocks slowly.
    if (!daemon->waitForStarted(60000))
        return;
    if (!waitUntil([&] { return daemon->canReadLine(); }, 30000))
        return;
    addr = QString::fromUtf8(daemon->readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(connName);
    for (auto &m : mocks) {
        m->terminate();
        m->waitForFinished(3000);
    }
    if (daemon) {
        daemon->terminate();
        daemon->waitForFinished(3000);
    }
}

QDBusConnection PrivateBus::connection() const { return QDBusConnection::connectToBus(addr, connName); }

bool PrivateBus::startMock(const QString &templ, const QString &serviceName, const QString &logPath,
                           const QString &parameters)
{
    auto mock = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", addr);
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", addr);
    mock->setProcessEnvironment(env);
    QStringList args{"-m", "dbusmock", "--session", "--template", templ};
    if (!logPath.isEmpty())
        args << "-l" << logPath;
    if (!parameters.isEmpty())
        args << "-p" << parameters;
    mock->start("/usr/bin/python3", args);
    if (!mock->waitForStarted(60000))
        return false;
    mocks.push_back(std::move(mock));
    QDBusConnection bus = connection();
    return waitUntil([&] { return bus.interface()->isServiceRegistered(serviceName).value(); }, 60000);
}

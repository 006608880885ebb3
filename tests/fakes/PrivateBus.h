#pragma once
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

// A private D-Bus daemon for one test, with python-dbusmock services on it.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    bool isUp() const { return !addr.isEmpty(); }
    QString address() const { return addr; }
    QDBusConnection connection() const;
    // Starts a dbusmock template on this bus and waits for its name;
    // logPath receives the calls it gets; parameters (JSON) go to the template.
    bool startMock(const QString &templ, const QString &serviceName, const QString &logPath = {},
                   const QString &parameters = {});

private:
    QString addr;
    QString connName;
    std::unique_ptr<QProcess> daemon;
    std::vector<std::unique_ptr<QProcess>> mocks;
};

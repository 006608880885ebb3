#include "platform/NotificationBus.h"
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
}

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus) : bus(std::move(bus)) {}

bool FreedesktopNotifications::available()
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Activatable services count: the daemon is started on the first call.
    if (bus.interface()->isServiceRegistered(service).value())
        return true;
    return bus.interface()->activatableServiceNames().value().contains(service);
}

void FreedesktopNotifications::show(const QString &title, const QString &body, const QString &imagePath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       service, QStringLiteral("Notify"));
    QVariantMap hints;
    // The console plays its own alert tone.
    hints.insert(QStringLiteral("suppress-sound"), true);
    if (!imagePath.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(imagePath).toString());
    call << QStringLiteral("Kestrel") << uint(0) << QString() << title << body << QStringList() << hints
         << int(-1);
    bus.asyncCall(call);
}

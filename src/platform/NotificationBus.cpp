#include "platform/NotificationBus.h"
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
// An activatable daemon gets this long to start and answer.
constexpr int answerTimeoutMs = 3000;
} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus) : bus(std::move(bus)) {}

bool FreedesktopNotifications::available()
{
    if (!bus.isConnected())
        return false;
    // A name on the bus is not enough: the service has to answer.
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities")), QDBus::Block,
        answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Servers that read markup would otherwise turn "<" and "&" in a camera
    // name or a model's words into formatting.
    markup = reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
    if (!listening)
        listening = bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                                SLOT(onClosed(uint, uint)));
    return true;
}

void FreedesktopNotifications::show(const QString &title, const QString &body, const QString &imagePath,
                                    std::function<void(quint32)> posted)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    QVariantMap hints;
    // The console plays its own alert tone.
    hints.insert(QStringLiteral("suppress-sound"), true);
    if (!imagePath.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(imagePath).toString());
    call << QStringLiteral("Kestrel") << uint(0) << QString() << title << (markup ? body.toHtmlEscaped() : body)
         << QStringList() << hints << int(-1);
    const QDBusPendingCall pending = bus.asyncCall(call);
    if (!posted)
        return;
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [posted](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        posted(reply.isValid() ? reply.value() : 0);
        w->deleteLater();
    });
}

void FreedesktopNotifications::onClosed(uint id, uint)
{
    if (closed)
        closed(id);
}

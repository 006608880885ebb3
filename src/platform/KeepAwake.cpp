/*
 * Asks logind over D-Bus for a sleep lock and hands the caller a token that owns the lock's file
 * descriptor, so destroying the token is what releases it.
 */
#include "platform/KeepAwake.h"
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <unistd.h>

namespace {
class InhibitorFd final : public KeepAwakeToken
{
public:
    // Takes ownership of an open descriptor; the destructor closes it.
    explicit InhibitorFd(int fd) : fd(fd) {}
    ~InhibitorFd() override { ::close(fd); }

private:
    int fd;
};
} // namespace

LogindKeepAwake::LogindKeepAwake(QDBusConnection bus) : bus(std::move(bus)) {}

std::unique_ptr<KeepAwakeToken> LogindKeepAwake::begin(const QString &reason)
{
    if (!bus.isConnected())
        return nullptr;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Kestrel") << reason << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
    // The first test catches a failed or timed-out call, the second a reply that carries no usable
    // descriptor.
    if (!reply.isValid() || !reply.value().isValid())
        return nullptr;
    // The reply's descriptor closes with the reply; keep our own copy.
    const int fd = ::dup(reply.value().fileDescriptor());
    if (fd < 0)
        return nullptr;
    // From here the token alone decides when our copy closes.
    return std::make_unique<InhibitorFd>(fd);
}

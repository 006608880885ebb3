#pragma once
#include <QDBusConnection>
#include <QString>

// The desktop's notification service.
class NotificationBus
{
public:
    virtual ~NotificationBus() = default;
    // Whether a notification service answers at all.
    virtual bool available() = 0;
    // Shows one notification; imagePath (absolute, may be empty) is a picture to attach.
    virtual void show(const QString &title, const QString &body, const QString &imagePath) = 0;
};

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotifications final : public NotificationBus
{
public:
    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus());
    bool available() override;
    void show(const QString &title, const QString &body, const QString &imagePath) override;

private:
    QDBusConnection bus;
};

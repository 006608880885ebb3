#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

// The desktop's notification service.
class NotificationBus
{
public:
    virtual ~NotificationBus() = default;
    // Whether a notification service answers.
    virtual bool available() = 0;
    // Shows one notification; imagePath (absolute, may be empty) is a picture
    // to attach. posted, when given, later receives the id the service gave
    // the notification, or 0 when the call failed.
    virtual void show(const QString &title, const QString &body, const QString &imagePath,
                      std::function<void(quint32)> posted = {}) = 0;

    // Told the id of every notification the service closes.
    std::function<void(quint32)> closed;
};

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotifications final : public QObject, public NotificationBus
{
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus());
    bool available() override;
    void show(const QString &title, const QString &body, const QString &imagePath,
              std::function<void(quint32)> posted = {}) override;

private slots:
    void onClosed(uint id, uint reason);

private:
    QDBusConnection bus;
    bool markup = false;
    bool listening = false;
};

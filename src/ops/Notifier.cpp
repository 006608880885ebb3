#include "ops/Notifier.h"
#include "core/DeviceManager.h"
#include "ops/SoundKit.h"
#include "platform/Clock.h"
#include "platform/NotificationBus.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QFile>
#include <QUuid>

QPointer<Notifier> Notifier::shared;

Notifier::Notifier(const Platform &platform, QObject *parent) : QObject(parent), platform(platform)
{
    if (!shared)
        shared = this;
}

Notifier::~Notifier() = default;

void Notifier::boot()
{
    // The desktop asks no permission; a notification service on the bus is
    // what makes notifications possible.
    allowed = platform.notifications && platform.notifications->available();
    if (!DeviceManager::shared)
        return;
    if (allowed)
        DeviceManager::shared->post(QStringLiteral("NATIVE NOTIFICATIONS ARMED"), LogEntry::Level::ok);
    else
        DeviceManager::shared->post(QStringLiteral("NOTIFICATIONS UNAVAILABLE — NO DESKTOP NOTIFICATION SERVICE"),
                                    LogEntry::Level::warn);
}

void Notifier::push(const QString &title, const QString &body, const QString &key, double minGap,
                    const std::optional<QString> &imagePath)
{
    if (!allowed)
        return;
    const QDateTime now = platform.clock->now();
    const auto last = lastNotify.constFind(key);
    if (last != lastNotify.constEnd() && last->msecsTo(now) < qint64(minGap * 1000.0))
        return;
    lastNotify.insert(key, now);
    if (SoundKit::shared)
        SoundKit::shared->play(Tone::alert, 4);

    // The notification service gets a copy, never the evidence file itself.
    QString picture;
    if (imagePath && platform.places) {
        const QString dir = platform.places->privateTempDir();
        const QString copy = dir + "/kestrel-notif-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
        if (!dir.isEmpty() && QFile::copy(*imagePath, copy))
            picture = copy;
    }
    platform.notifications->show(title, body, picture);
}

#include "ops/Notifier.h"
#include "core/DeviceManager.h"
#include "ops/SoundKit.h"
#include "ops/Vault.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/NotificationBus.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QDir>
#include <QFile>
#include <QUuid>

QPointer<Notifier> Notifier::shared;

namespace {
const QString copyPrefix = QStringLiteral("kestrel-notif-");
}

Notifier::Notifier(const Platform &platform, QObject *parent) : QObject(parent), platform(platform)
{
    if (!shared)
        shared = this;
    // Copies left by a run that ended before removing them.
    if (platform.places && !platform.places->privateTempDir().isEmpty()) {
        QDir dir(platform.places->privateTempDir());
        for (const QString &name : dir.entryList({copyPrefix + "*"}, QDir::Files))
            dir.remove(name);
    }
    if (platform.notifications) {
        const QPointer<Notifier> self(this);
        platform.notifications->closed = [self](quint32 id) {
            if (!self)
                return;
            if (const auto it = self->pictureOf.constFind(id); it != self->pictureOf.constEnd())
                self->discardPicture(*it);
            else if (self->copies.size() > self->pictureOf.size() && self->closedEarly.size() < 64)
                // A copy still waits for its id; other programs' notifications close here too.
                self->closedEarly.insert(id);
        };
    }
}

Notifier::~Notifier()
{
    if (platform.notifications)
        platform.notifications->closed = nullptr;
    for (const QString &copy : std::as_const(copies))
        QFile::remove(copy);
}

void Notifier::boot()
{
    // The desktop asks no permission; a notification service that answers is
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

QString Notifier::pictureCopy(const QString &evidencePath)
{
    if (!platform.places)
        return {};
    const QString dir = platform.places->privateTempDir();
    if (dir.isEmpty())
        return {};
    // A sealed frame is opened here: the service must never get ciphertext.
    const std::optional<QByteArray> plain = Vault::decryptedData(evidencePath);
    if (!plain || plain->isEmpty())
        return {};
    const QString copy = dir + "/" + copyPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return {};
    if (out.write(*plain) != plain->size() || !out.flush()) {
        out.close();
        QFile::remove(copy);
        return {};
    }
    return copy;
}

void Notifier::discardPicture(const QString &copy)
{
    if (!copies.remove(copy))
        return;
    QFile::remove(copy);
    pictureOf.removeIf([&](const auto &entry) { return entry.value() == copy; });
}

void Notifier::push(const QString &title, const QString &body, const QString &key, double minGap,
                    const std::optional<QString> &imagePath)
{
    if (!allowed || !platform.notifications)
        return;
    const qint64 now = platform.clock->steadyMs();
    const auto last = lastNotify.constFind(key);
    if (last != lastNotify.constEnd() && now - *last < qint64(minGap * 1000.0))
        return;
    lastNotify.insert(key, now);
    // The notification is silent; the console chimes itself, and that chime
    // still waits for speech and for other cues.
    if (SoundKit::shared)
        SoundKit::shared->play(Tone::alert, 4);

    // The notification service gets a copy, never the evidence file itself.
    const QString picture = imagePath ? pictureCopy(*imagePath) : QString();
    if (picture.isEmpty()) {
        platform.notifications->show(title, body, QString());
        return;
    }
    copies.insert(picture);
    const QPointer<Notifier> self(this);
    if (platform.delay)
        platform.delay->after(pictureLifetime, this, [self, picture] {
            if (self)
                self->discardPicture(picture);
        });
    platform.notifications->show(title, body, picture, [self, picture](quint32 id) {
        if (!self || id == 0 || !self->copies.contains(picture))
            return;
        // The service may report the close before the id reaches us.
        if (self->closedEarly.remove(id)) {
            self->discardPicture(picture);
            return;
        }
        self->pictureOf.insert(id, picture);
    });
}

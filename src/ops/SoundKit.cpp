#include "ops/SoundKit.h"
#include "core/DeviceManager.h"
#include "ops/OpsEngine.h"
#include "core/Published.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"

QPointer<SoundKit> SoundKit::shared;

SoundKit::SoundKit(const Platform &platform, QObject *parent) : QObject(parent), platform(platform)
{
    if (platform.defaults) {
        sfx = platform.defaults->boolOr(QStringLiteral("sfxEnabled"), true);
        bootSound = platform.defaults->boolOr(QStringLiteral("bootSoundEnabled"), true);
    }
    if (!shared)
        shared = this;
}

SoundKit::~SoundKit() = default;

void SoundKit::setSfxEnabled(bool on)
{
    if (storeSwitch(platform.defaults, QStringLiteral("sfxEnabled"), sfx, on))
        emit sfxEnabledChanged();
}

void SoundKit::setBootSoundEnabled(bool on)
{
    if (storeSwitch(platform.defaults, QStringLiteral("bootSoundEnabled"), bootSound, on))
        emit bootSoundEnabledChanged();
}

void SoundKit::play(Tone tone, double minGap)
{
    if (!sfx)
        return;
    const QDateTime now = platform.clock->now();
    const auto last = lastPlayed.constFind(tone);
    if (last != lastPlayed.constEnd() && last->msecsTo(now) < qint64(minGap * 1000.0))
        return;
    if (DeviceManager::shared && DeviceManager::shared->ops()->isSpeakingNow())
        return;
    lastPlayed.insert(tone, now);
    emit played(tone);
}

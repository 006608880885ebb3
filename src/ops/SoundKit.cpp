/*
 * Plays tones, a looped-in music bed and blips through the platform's audio output, each gated by
 * two stored switches. A tone or the bed is looked up by name, decoded once and kept in memory,
 * then started; the id the output returns is kept so the sound can later be queried, ramped or
 * stopped. Tones pass further gates for overlap, speech and a minimum gap, while the bed has its
 * own id and fades.
 */
#include "ops/SoundKit.h"
#include "core/DeviceManager.h"
#include "feeds/Published.h"
#include "ops/OpsEngine.h"
#include "platform/AudioDecode.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Platform.h"
#include <QFile>

QPointer<SoundKit> SoundKit::shared;

namespace {
constexpr float bedVolume = 0.34f;
constexpr double bedRise = 0.35;
// The resources are a few kilobytes; anything far larger is not ours.
constexpr qint64 maxSoundBytes = 4 << 20;
} // namespace

SoundKit::SoundKit(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), blips(platform.audio)
{
    if (platform.defaults) {
        sfx = platform.defaults->boolOr(QStringLiteral("sfxEnabled"), true);
        bootSound = platform.defaults->boolOr(QStringLiteral("bootSoundEnabled"), true);
    }
    // The QPointer empties itself when its kit is destroyed, so a kit built after that takes the
    // place.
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

std::optional<AudioClip> SoundKit::sound(const QString &name)
{
    if (const auto hit = decoded.constFind(name); hit != decoded.constEnd())
        return *hit;
    for (const QString &path : {":/Sounds/" + name + ".mp3", ":/" + name + ".mp3"}) {
        QFile file(path);
        // A missing or oversized file (over 4 MiB) only moves the search on to the next path.
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxSoundBytes)
            continue;
        const std::optional<AudioClip> clip = decodeMp3(file.readAll());
        // A file that opens but does not decode ends the search; nothing is cached, so the next
        // call tries again.
        if (!clip)
            return std::nullopt;
        decoded.insert(name, *clip);
        return clip;
    }
    return std::nullopt;
}

bool SoundKit::busy() const
{
    if (!platform.audio)
        return false;
    for (quint64 id : players)
        if (platform.audio->isPlaying(id))
            return true;
    return false;
}

void SoundKit::play(Tone tone, double minGap, Speech speech)
{
    if (!sfx || (tone == Tone::boot && !bootSound))
        return;
    // Tones never overlap, not even two different ones.
    if (busy())
        return;
    if (speech == Speech::yield && DeviceManager::shared && DeviceManager::shared->ops()->isSpeakingNow())
        return;
    const qint64 now = platform.clock->steadyMs();
    if (minGap > 0) {
        const auto last = lastPlayed.constFind(tone);
        // With minGap 2.5 and a last start at 10000 ms, a call at 12499 is dropped and one at
        // 12500 plays.
        if (last != lastPlayed.constEnd() && now - *last < qint64(minGap * 1000.0))
            return;
    }
    if (!platform.audio)
        return;
    const QString name = toneName(tone);
    const std::optional<AudioClip> clip = sound(name);
    if (!clip)
        return;
    players.insert(name, platform.audio->play(*clip));
    // Recorded only for a tone that started, so refused calls do not lengthen the gap.
    lastPlayed.insert(tone, now);
    emit played(tone);
}

void SoundKit::startBootBed()
{
    if (!sfx || !bootSound || !platform.audio)
        return;
    const std::optional<AudioClip> clip = sound(QStringLiteral("boot-bed"));
    if (!clip)
        return;
    // Stopped before its id is overwritten, even in mid-fade; a missing clip has already returned
    // and leaves the old bed playing.
    if (bed)
        platform.audio->stop(*bed);
    bed = platform.audio->play(*clip, 0.0f);
    platform.audio->rampVolume(*bed, bedVolume, bedRise);
}

void SoundKit::endBootBed(double fade)
{
    if (!bed || !platform.audio)
        return;
    const quint64 fading = *bed;
    platform.audio->rampVolume(fading, 0.0f, fade);
    const QPointer<SoundKit> self(this);
    // The extra 0.05 s lets the ramp reach silence before the stop: a 0.6 s fade stops at 0.65 s.
    platform.delay->after(fade + 0.05, this, [self, fading] {
        if (!self)
            return;
        self->platform.audio->stop(fading);
        // A bed started since then is left alone.
        if (self->bed == fading)
            self->bed.reset();
    });
}

void SoundKit::blip(Blip b)
{
    // Blips need both switches but skip the overlap, speech and gap checks.
    if (sfx && bootSound)
        blips.play(b);
}

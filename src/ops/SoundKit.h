#pragma once
#include "ops/Tone.h"
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>

struct Platform;

// The console's one source of sound effects.
class SoundKit final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool sfxEnabled READ sfxEnabled WRITE setSfxEnabled NOTIFY sfxEnabledChanged)
    Q_PROPERTY(bool bootSoundEnabled READ bootSoundEnabled WRITE setBootSoundEnabled NOTIFY bootSoundEnabledChanged)

public:
    explicit SoundKit(const Platform &platform, QObject *parent = nullptr);
    ~SoundKit() override;

    // The process-wide kit: the first one made, while it lives.
    static QPointer<SoundKit> shared;

    void play(Tone tone, double minGap = 0);
    bool busy() const { return false; }

    bool sfxEnabled() const { return sfx; }
    void setSfxEnabled(bool on);
    bool bootSoundEnabled() const { return bootSound; }
    void setBootSoundEnabled(bool on);

signals:
    void sfxEnabledChanged();
    void bootSoundEnabledChanged();
    // A tone passed its gates and was started.
    void played(Tone tone);

private:
    const Platform &platform;
    QHash<Tone, QDateTime> lastPlayed;
    bool sfx = true;
    bool bootSound = true;
};

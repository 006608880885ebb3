#pragma once
#include "ops/Blip.h"
#include "ops/BlipEngine.h"
#include "ops/Tone.h"
#include "platform/AudioClip.h"
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

struct Platform;

// The console's one source of sound effects: the tone files, the boot music
// bed and the synthesised blips.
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

    // Whether a tone waits for speech. The siren does not: an alarm is never
    // silenced by the line that announces it.
    enum class Speech { yield, ignore };

    void play(Tone tone, double minGap = 0, Speech speech = Speech::yield);
    // A tone is playing (the music bed and the blips do not count).
    bool busy() const;

    void startBootBed();
    void endBootBed(double fade = 0.6);
    void blip(Blip blip);

    bool sfxEnabled() const { return sfx; }
    void setSfxEnabled(bool on);
    bool bootSoundEnabled() const { return bootSound; }
    void setBootSoundEnabled(bool on);

    // The music bed's voice on the output while it plays or fades.
    std::optional<quint64> bedPlayer() const { return bed; }
    BlipEngine &blipEngine() { return blips; }

signals:
    void sfxEnabledChanged();
    void bootSoundEnabledChanged();
    // A tone passed its gates and was started.
    void played(Tone tone);

private:
    std::optional<AudioClip> sound(const QString &name);

    const Platform &platform;
    QHash<QString, quint64> players;
    QHash<QString, AudioClip> decoded;
    QHash<Tone, qint64> lastPlayed; // steady
    bool sfx = true;
    bool bootSound = true;
    std::optional<quint64> bed;
    BlipEngine blips;
};

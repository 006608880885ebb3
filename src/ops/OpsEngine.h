#pragma once
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <optional>

class DeviceManager;
struct Platform;

// Operations: spoken alerts and the per-pass checks.
class OpsEngine final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool voiceAlerts READ voiceAlerts WRITE setVoiceAlerts NOTIFY voiceAlertsChanged)
    Q_PROPERTY(bool autoClips READ autoClips WRITE setAutoClips NOTIFY autoClipsChanged)

public:
    enum class VoiceCategory { motion, noise, loiter, ai, system };

    explicit OpsEngine(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    static QString categoryText(VoiceCategory c);
    static std::optional<VoiceCategory> categoryFromText(const QString &raw);
    // The line as it should reach the ear: asides, paths and viewer remarks removed.
    static QString speechClean(const QString &line);

    void tick(bool humanPresent, int humanCount, double audioDB);
    void scanText(const QImage &frame);

    // Event speech: gated by the voice switch, the category mutes and the
    // repeat filter.
    void speak(const QString &line, VoiceCategory category = VoiceCategory::system);
    // Forced speech: skips every gate.
    void speakNow(const QString &line);

    bool voiceOn(VoiceCategory c) const { return !muted.contains(categoryText(c)); }
    void toggleVoice(VoiceCategory c);

    bool isSpeakingNow() const { return false; }
    bool audioTainted() const { return false; }

    bool voiceAlerts() const { return voice; }
    void setVoiceAlerts(bool on);
    bool autoClips() const { return clips; }
    void setAutoClips(bool on);
    QSet<QString> voiceMuted() const { return muted; }

    int currentPeople() const { return people; }
    int peakPeople() const { return peak; }

    // Lines accepted for speech, oldest first.
    const QStringList &queuedSpeech() const { return speechQueue; }

signals:
    void voiceAlertsChanged();
    void autoClipsChanged();
    void voiceMutedChanged();
    void speechQueued(const QString &line);

private:
    void enqueueSpeech(const QString &line);

    const Platform &platform;
    bool voice = false;
    bool clips = false;
    int people = 0;
    int peak = 0;
    QSet<QString> muted;
    QHash<QString, QDateTime> recentSpeech;
    QStringList speechQueue;
};

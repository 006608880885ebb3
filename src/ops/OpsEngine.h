#pragma once
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <optional>
#include "platform/AudioClip.h"

class QNetworkAccessManager;
class QProcess;
class QThreadPool;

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
    // The three voices, in the order they are tried.
    enum class SpeechVoice { cloud, edge, system };
    Q_ENUM(SpeechVoice)

    // Lines accepted and not yet finished; whether a line is sounding; when
    // the last one stopped sounding.
    struct SpeechTracker
    {
        int pending = 0;
        bool playing = false;
        QDateTime lastEnd;
    };

    // Lines in flight beyond which new ones are dropped.
    static constexpr int maxPending = 3;
    // A hung `edge-tts` is killed after this long and the line falls back.
    static constexpr double edgeTimeout = 30;
    static constexpr int cloudTimeoutMs = 12'000;

    explicit OpsEngine(const Platform &platform, QObject *parent = nullptr);
    ~OpsEngine() override;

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

    // A line is pending or sounding: tones hold back.
    bool isSpeakingNow() const { return tracker.playing || tracker.pending > 0; }
    // The console's own voice may be in the microphone: sounding, or ended
    // less than 1.5 s ago.
    bool audioTainted() const;
    const SpeechTracker &speechTracker() const { return tracker; }

    // Where `edge-tts` is looked for, first match wins; read once, at the
    // first line that needs it.
    static QStringList defaultEdgePlaces();
    void setEdgePlaces(const QStringList &paths) { edgePlaces = paths; }
    // The cloud voice's service, from the setting "cloudVoiceURL".
    QUrl cloudVoiceEndpoint() const;

    bool voiceAlerts() const { return voice; }
    void setVoiceAlerts(bool on);
    bool autoClips() const { return clips; }
    void setAutoClips(bool on);
    QSet<QString> voiceMuted() const { return muted; }

    // Lines accepted for speech, oldest first.
    const QStringList &queuedSpeech() const { return speechQueue; }

signals:
    void voiceAlertsChanged();
    void autoClipsChanged();
    void voiceMutedChanged();
    void speechQueued(const QString &line);
    // A line started to sound, in this voice.
    void speechStarted(const QString &line, SpeechVoice voice);

private:
    struct ReadySpeech
    {
        QString line;
        AudioClip clip;
        SpeechVoice voice;
        bool deferred = false;
    };

    void enqueueSpeech(const QString &line);
    const std::optional<QString> &elevenKey();
    const std::optional<QString> &edgeBin();
    void speakEleven(const QString &line);
    void speakEdge(const QString &line);
    void edgeEnded(QProcess *process, bool ok, const QString &file, const QString &line);
    void speakSystem(const QString &line);
    void speechReady(ReadySpeech item);
    void pumpSpeech();
    void speechFinished(quint64 id);
    void lineDone();

    const Platform &platform;
    bool voice = false;
    bool clips = false;
    QSet<QString> muted;
    QHash<QString, QDateTime> recentSpeech;
    QStringList speechQueue;

    SpeechTracker tracker;
    std::optional<std::optional<QString>> resolvedKey;
    std::optional<std::optional<QString>> resolvedEdge;
    QStringList edgePlaces = defaultEdgePlaces();
    QNetworkAccessManager *network = nullptr;
    // The system voice renders one line at a time, in the order they came.
    QThreadPool *renderQueue = nullptr;
    QSet<QString> edgeFiles;
    // Speech plays one line after another, in the order the lines are ready.
    std::deque<ReadySpeech> ready;
    std::optional<quint64> sounding;
    bool pumpWaiting = false;
};

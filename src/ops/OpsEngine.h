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
#include <memory>
#include <optional>
#include "platform/AudioClip.h"

class QNetworkAccessManager;
class QProcess;
class QThreadPool;
class TextReader;

class DeviceManager;
struct Platform;

// Operations: spoken alerts and the per-pass checks.
class OpsEngine final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool voiceAlerts READ voiceAlerts WRITE setVoiceAlerts NOTIFY voiceAlertsChanged)
    Q_PROPERTY(bool autoClips READ autoClips WRITE setAutoClips NOTIFY autoClipsChanged)
    Q_PROPERTY(bool loiterEnabled READ loiterEnabled WRITE setLoiterEnabled NOTIFY loiterEnabledChanged)
    Q_PROPERTY(bool noiseEnabled READ noiseEnabled WRITE setNoiseEnabled NOTIFY noiseEnabledChanged)
    Q_PROPERTY(bool scheduleEnabled READ scheduleEnabled WRITE setScheduleEnabled NOTIFY scheduleEnabledChanged)
    Q_PROPERTY(bool ocrEnabled READ ocrEnabled WRITE setOcrEnabled NOTIFY ocrEnabledChanged)
    Q_PROPERTY(double timelapseSeconds READ timelapseSeconds WRITE setTimelapseSeconds NOTIFY timelapseSecondsChanged)
    Q_PROPERTY(int currentPeople READ currentPeople NOTIFY currentPeopleChanged)
    Q_PROPERTY(int peakPeople READ peakPeople NOTIFY peakPeopleChanged)
    Q_PROPERTY(QStringList detectedText READ detectedText NOTIFY detectedTextChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool timelapseBusy READ timelapseBusy NOTIFY timelapseBusyChanged)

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
        qint64 lastEndMs = 0; // steady; 0 before any line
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

    // The per-second rules: occupancy, loitering, loud noise, the arming schedule.
    // held: no one is in view because the camera that had people in view
    // stopped a moment ago; their stay goes on, and so does loitering's
    // clock, but LOITERING waits for a picture that shows them.
    void tick(bool humanPresent, int humanCount, double audioDB, bool held = false);
    void scanText(const QImage &frame);
    // Read lines worth showing: more than two characters once blanks and tabs
    // are trimmed; kept as read.
    static QStringList keptTextLines(const QStringList &read);
    bool textReadRunning() const;

    // Siren, arming, a recording and a saved frame, at once. Arming stays
    // latched (the schedule holds off) until the operator disarms.
    void panic();
    bool panicLatched() const { return latched; }
    QString digestLine() const;
    void runDigest();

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
    bool loiterEnabled() const { return loiterOn; }
    // Turning the rule off ends the presence episode it was watching.
    void setLoiterEnabled(bool on);
    bool noiseEnabled() const { return noiseOn; }
    void setNoiseEnabled(bool on);
    bool scheduleEnabled() const { return scheduleOn; }
    void setScheduleEnabled(bool on);
    bool ocrEnabled() const { return ocrOn; }
    void setOcrEnabled(bool on);
    double timelapseSeconds() const { return lapseSeconds; }
    void setTimelapseSeconds(double seconds);

    int loiterSeconds() const { return 30; }
    double noiseThresholdDB() const { return -16.0; }
    int armStart() const { return windowStart; }
    int armEnd() const { return windowEnd; }
    // The schedule window; not stored, every start begins with 22 and 7.
    void setArmWindow(int start, int end);
    int currentPeople() const { return people; }
    int peakPeople() const { return peak; }
    QStringList detectedText() const { return textLines; }
    QString searchQuery() const { return query; }
    void setSearchQuery(const QString &q);
    bool timelapseBusy() const { return lapseBusy; }
    int timelapseFrameCount() const;
    void exportTimelapse();
    // The movie's frames, oldest first, into a new file in folder; its path,
    // or nothing when it could not be written whole. Blocks the caller.
    static std::optional<QString> renderTimelapse(const QList<QImage> &images, double seconds, const QString &folder,
                                                  const QString &stamp);
    // Ticks of 1/600 s between frames.
    static int timelapseTicks(double seconds, qsizetype images);
    QSet<QString> voiceMuted() const { return muted; }

    // Lines accepted for speech, oldest first.
    const QStringList &queuedSpeech() const { return speechQueue; }

signals:
    void voiceAlertsChanged();
    void autoClipsChanged();
    void loiterEnabledChanged();
    void noiseEnabledChanged();
    void scheduleEnabledChanged();
    void ocrEnabledChanged();
    void timelapseSecondsChanged();
    void currentPeopleChanged();
    void peakPeopleChanged();
    void detectedTextChanged();
    void searchQueryChanged();
    void timelapseBusyChanged();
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
    void checkLoitering(bool humanPresent, bool held);
    void checkNoise(double audioDB);
    void checkSchedule();
    void setTimelapseBusy(bool busy);
    void textRead(const QStringList &read);
    void timelapseDone(const std::optional<QString> &path);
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
    bool loiterOn = true;
    bool noiseOn = true;
    bool scheduleOn = false;
    bool ocrOn = false;
    double lapseSeconds = 20.0;
    std::optional<qint64> presentSince; // by the clock's steady time
    bool loiterFired = false;
    int people = 0;
    int peak = 0;
    qint64 lastNoiseMs = 0; // steady
    int windowStart = 22;
    int windowEnd = 7;
    bool latched = false;
    QStringList textLines;
    qint64 lastOCRMs = 0; // steady
    QString query;
    bool lapseBusy = false;
    std::shared_ptr<TextReader> reader;
    QSet<QString> muted;
    QHash<QString, qint64> recentSpeech; // line → when it was said, steady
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

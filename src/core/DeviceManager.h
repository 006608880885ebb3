#pragma once
#include "core/HostDiscovery.h"
#include "core/ClipMedia.h"
#include "feeds/ActivityEntry.h"
#include "feeds/CameraFeed.h"
#include "feeds/Clip.h"
#include "feeds/LogEntry.h"
#include "feeds/Snapshot.h"
#include "intel/SceneReadings.h"
#include "intel/IntelHost.h"
#include "ops/Vault.h"
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

class CameraFeed;
class ClipRecorder;
class QuitWaits;
class IntelEngine;
class CloudAnalyst;
class OpsEngine;
class Uplink;
class CloudRelay;
class WhatsAppRelay;
class AndroidBridge;
class PrismDiscovery;
class RendezvousClient;
class ChatEngine;
class MissionStore;
class Notifier;
class SoundKit;
class DiskLog;
class KeepAwakeToken;
class HostDiscovery;
class EvidenceStore;
class KeptClips;
struct EvidenceShot;
struct EvidenceResult;
struct Platform;

// The console's one controller: it owns every feed and engine, keeps the
// logs and the evidence lists, and holds the wall's navigation state. All of
// it lives on the main thread. The class is split over several .cpp files by
// concern (DeviceManagerJournal.cpp, ...Settings, ...Arrangement, ...Viewers),
// one header; a further concern (camera bus, start-up, monitoring loop,
// evidence capture, library, discovery) adds its own DeviceManager<Concern>.cpp
// and a section of operations below. The loop's private state is declared
// already (after the engines).
class DeviceManager final : public QObject, public IntelHost
{
    Q_OBJECT
    Q_PROPERTY(bool authorized READ authorized WRITE setAuthorized NOTIFY authorizedChanged)
    Q_PROPERTY(bool flash READ flash WRITE setFlash NOTIFY flashChanged)
    Q_PROPERTY(bool armed READ armed WRITE setArmed NOTIFY armedChanged)
    Q_PROPERTY(bool gridMode READ gridMode WRITE setGridMode NOTIFY gridModeChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showMission READ showMission WRITE setShowMission NOTIFY showMissionChanged)
    Q_PROPERTY(bool showHeat READ showHeat WRITE setShowHeat NOTIFY showHeatChanged)
    Q_PROPERTY(bool showMarks READ showMarks WRITE setShowMarks NOTIFY showMarksChanged)
    Q_PROPERTY(bool showHUD READ showHUD WRITE setShowHUD NOTIFY showHUDChanged)
    Q_PROPERTY(bool showFX READ showFX WRITE setShowFX NOTIFY showFXChanged)
    Q_PROPERTY(bool sirenOn READ sirenOn WRITE setSirenOn NOTIFY sirenOnChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(Narration narration READ narration WRITE setNarration NOTIFY narrationChanged)
    Q_PROPERTY(AIMode aiMode READ aiMode WRITE setAIMode NOTIFY aiModeChanged)
    Q_PROPERTY(RunMode runMode READ runMode WRITE setRunMode NOTIFY runModeChanged)
    Q_PROPERTY(ActivityFilter activityFilter READ activityFilter WRITE setActivityFilter NOTIFY activityFilterChanged)
    Q_PROPERTY(qint64 storageBytes READ storageBytes WRITE setStorageBytes NOTIFY storageBytesChanged)
    Q_PROPERTY(int clipCount READ clipCount WRITE setClipCount NOTIFY clipCountChanged)
    Q_PROPERTY(bool scanningLAN READ scanningLAN WRITE setScanningLAN NOTIFY scanningLANChanged)
    Q_PROPERTY(bool discoveringHosts READ discoveringHosts WRITE setDiscoveringHosts NOTIFY discoveringHostsChanged)
    Q_PROPERTY(bool showAddFeed READ showAddFeed WRITE setShowAddFeed NOTIFY showAddFeedChanged)
    Q_PROPERTY(QPointF ctxMenuPoint READ ctxMenuPoint WRITE setCtxMenuPoint NOTIFY ctxMenuPointChanged)
    Q_PROPERTY(int disabledOpticsCount READ disabledOpticsCount WRITE setDisabledOpticsCount NOTIFY disabledOpticsCountChanged)

public:
    enum class Narration { english, hindi };
    enum class AIMode { cloud, local };
    enum class RunMode { standard, alwaysOn };
    enum class ActivityFilter { all, alerts, ai, motion };
    enum class LibraryKind { recordings, images, audio };
    Q_ENUM(Narration)
    Q_ENUM(AIMode)
    Q_ENUM(RunMode)
    Q_ENUM(ActivityFilter)

    // A camera candidate found on the local network.
    using DiscoveredHost = ::DiscoveredHost;

    explicit DeviceManager(const Platform &platform, QObject *parent = nullptr);
    ~DeviceManager() override;

    // The one controller, once constructed; never keeps it alive.
    static QPointer<DeviceManager> shared;

    // Raw values of the setting enumerations (the stored texts).
    static QString rawValue(Narration v);
    static QString rawValue(AIMode v);
    static QString rawValue(RunMode v);
    static QString rawValue(ActivityFilter v);
    template <typename E> static QList<E> allCases();
    template <typename E> static std::optional<E> fromRawValue(const QString &raw)
    {
        for (E e : allCases<E>())
            if (rawValue(e) == raw)
                return e;
        return std::nullopt;
    }

    const Platform &services() const { return platform; }

    // Engines, owned for the controller's whole life.
    ClipRecorder *recorder() const { return m_recorder.get(); }
    IntelEngine *intel() const override { return m_intel.get(); }
    CloudAnalyst *analyst() const { return m_analyst.get(); }
    OpsEngine *ops() const { return m_ops.get(); }
    Uplink *uplink() const { return m_uplink.get(); }
    CloudRelay *relay() const { return m_relay.get(); }
    WhatsAppRelay *whatsapp() const { return m_whatsapp.get(); }
    AndroidBridge *android() const { return m_android.get(); }
    PrismDiscovery *discovery() const { return m_discovery.get(); }
    RendezvousClient *rendezvous() const { return m_rendezvous.get(); }
    ChatEngine *chat() const { return m_chat.get(); }
    MissionStore *mission() const override { return m_mission.get(); }
    QDateTime bootDate() const { return m_bootDate; }

    // ---- Feeds and derived views ----------------------------------------
    const QList<CameraFeed *> &feeds() const override { return m_feeds; }
    void setFeeds(QList<CameraFeed *> feeds);
    std::optional<QString> primaryID() const { return m_primaryID; }
    void setPrimaryID(std::optional<QString> id);
    CameraFeed *primary() const;
    CameraFeed *analysisSource() const;
    CameraFeed *fullscreenFeed() const;
    QList<ActivityEntry> filteredActivity() const;
    bool isWatched(const CameraFeed *feed) const;
    void toggleWatched(CameraFeed *feed);
    QSet<QString> watchedIDs() const { return m_watchedIDs; }
    void setWatchedIDs(QSet<QString> ids);

    // ---- Camera bus (DeviceManagerBus.cpp) --------------------------------
    void discover();
    // A name on one line: narration and the one-line log never see a break.
    static QString oneLine(const QString &text);
    // Whether the stream joined the wall: an address that breaks the one
    // address rule (feedUrlProblem) or is already on the bus is not an add;
    // `refusal`, when given, receives the reason in words (empty on an add).
    bool addNetworkFeed(const QString &label, const QString &urlString, bool persist = true,
                        QString *refusal = nullptr);
    static const QString alreadyOnWall;
    // The name of a stream added without a label.
    static const QString defaultNetworkLabel;
    void removeFeed(CameraFeed *feed);
    void disableFeed(CameraFeed *feed);
    void resetDisabledOptics();
    // Follows cameras being plugged and unplugged; start-up calls it once.
    void observeHotplug();

private:
    void saveNetworkFeeds();
    QSet<QString> disabledDeviceIDs() const;
    void setDisabledDeviceIDs(const QSet<QString> &ids);
    int freeLocalIndex() const;
    void settlePrimary();
    void takeOffWall(CameraFeed *feed);
    void cameraLost(const CameraDevice &device);
    bool m_hotplugObserved = false;

public:
    // ---- Event journal ----------------------------------------------------
    const QList<LogEntry> &log() const { return m_log; }
    const QList<ActivityEntry> &activity() const { return m_activity; }
    void post(const QString &text, LogEntry::Level level = LogEntry::Level::info) override;
    void narrate(const QString &text, LogEntry::Level level = LogEntry::Level::info,
                 const std::optional<QString> &source = std::nullopt,
                 const std::optional<QUuid> &snapshotID = std::nullopt, bool isAI = false, bool notify = false,
                 bool forceSpeak = false) override;
    // Queues one line for the daily log; callable from any thread.
    void appendDiskLog(const QString &kind, const QString &text, LogEntry::Level level,
                       const std::optional<QString> &source) const override;
    // Blocks until every queued disk-log line is written.
    void flushDiskLog() const;
    static QString hinglish(const QString &text);
    QDateTime lastEventDate() const { return m_lastEventDate; }

    // ---- Settings and run mode ---------------------------------------------
    Narration narration() const { return m_narration; }
    void setNarration(Narration v);
    AIMode aiMode() const { return m_aiMode; }
    void setAIMode(AIMode v);
    RunMode runMode() const { return m_runMode; }
    void setRunMode(RunMode v);
    ActivityFilter activityFilter() const { return m_activityFilter; }
    void setActivityFilter(ActivityFilter v);
    void cycleNarration();
    void applyRunMode();
    // Whether a keep-awake lock is held.
    bool keepsAwake() const { return bool(m_awakeToken); }

    // ---- Wall arrangement and navigation state ---------------------------
    void moveFeed(const QString &draggedID, const QString &overID);
    void applySavedOrder();
    void applySavedName(CameraFeed *feed);
    void saveTransform(CameraFeed *feed);
    void rename(CameraFeed *feed, const QString &name);
    void toggleHidden(CameraFeed *feed);
    void selectFeedByIndex(int index);

    std::optional<QString> fullscreenID() const { return m_fullscreenID; }
    void setFullscreenID(std::optional<QString> id);
    std::optional<QString> hoveredFeedID;
    bool showAddFeed() const { return m_showAddFeed; }
    void setShowAddFeed(bool on);
    CameraFeed *ctxMenuFeed() const { return m_ctxMenuFeed.data(); }
    void setCtxMenuFeed(CameraFeed *feed);
    QPointF ctxMenuPoint() const { return m_ctxMenuPoint; }
    void setCtxMenuPoint(QPointF point);
    std::optional<QString> draggingFeedID() const { return m_draggingFeedID; }
    void setDraggingFeedID(std::optional<QString> id);
    CameraFeed *renamingFeed() const { return m_renamingFeed.data(); }
    void setRenamingFeed(CameraFeed *feed);

    // ---- Evidence viewers and deletion -------------------------------------
    const QList<Snapshot> &snapshots() const { return m_snapshots; }
    void setSnapshots(QList<Snapshot> list);
    const QList<Clip> &clips() const { return m_clips; }
    void setClips(QList<Clip> list);
    const std::optional<Snapshot> &viewerSnapshot() const { return m_viewerSnapshot; }
    const std::optional<Clip> &viewerClip() const { return m_viewerClip; }
    void openViewer(const std::optional<QUuid> &snapshotID);
    void openViewer(const Snapshot &snapshot);
    void openViewer(const Clip &clip);
    void closeViewer();
    void deleteSnapshot(const Snapshot &snapshot);
    void deleteClip(const Clip &clip);

    // ---- Plain published switches and counters ----------------------------
    bool authorized() const { return m_authorized; }
    void setAuthorized(bool v);
    bool flash() const { return m_flash; }
    void setFlash(bool v);
    bool armed() const { return m_armed; }
    void setArmed(bool v);
    bool gridMode() const { return m_gridMode; }
    void setGridMode(bool v);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool v);
    bool showMission() const { return m_showMission; }
    void setShowMission(bool v);
    bool showHeat() const { return m_showHeat; }
    void setShowHeat(bool v);
    bool showMarks() const { return m_showMarks; }
    void setShowMarks(bool v);
    bool showHUD() const { return m_showHUD; }
    void setShowHUD(bool v);
    bool showFX() const { return m_showFX; }
    void setShowFX(bool v);
    bool sirenOn() const { return m_sirenOn; }
    void setSirenOn(bool v);
    bool recording() const { return m_recording; }
    void setRecording(bool v);
    qint64 storageBytes() const { return m_storageBytes; }
    void setStorageBytes(qint64 v);
    int clipCount() const { return m_clipCount; }
    void setClipCount(int v);
    int disabledOpticsCount() const { return m_disabledOpticsCount; }
    void setDisabledOpticsCount(int v);

    // ---- Network discovery state -------------------------------------------
    bool scanningLAN() const { return m_scanningLAN; }
    void setScanningLAN(bool v);
    const QList<DiscoveredHost> &discoveredHosts() const { return m_discoveredHosts; }
    void setDiscoveredHosts(QList<DiscoveredHost> hosts);
    bool discoveringHosts() const { return m_discoveringHosts; }
    void setDiscoveringHosts(bool v);
    std::optional<QString> discoveryStatus() const { return m_discoveryStatus; }
    void setDiscoveryStatus(std::optional<QString> v);

    // ---- Recordings, evidence library and host discovery -------------------
    // (DeviceManagerLibrary.cpp, DeviceManagerDiscovery.cpp)
    static QString rawValue(LibraryKind v);
    // Starts a manual recording of the primary feed, or stops whatever runs.
    void toggleRecording();
    // A 12 s clip of the feed when armed, automatic clips are on and the
    // recorder is idle; seconds is ignored.
    void autoClip(CameraFeed *feed, double seconds);
    // Lists a finished clip once its poster is read and the file sealed.
    // With sealing on, a clip that cannot be sealed is kept plain with its
    // mark, reported and listed, and sealed with the next clip that can be;
    // `listed` runs just before a sealed (or, sealing off, plain) clip is listed.
    void registerClip(const QString &url, const QString &code, const QString &trigger,
                      std::function<void(DeviceManager &)> listed = {});
    // What the log says of a finished clip left plain because sealing failed.
    static QString keptUnsealedLine(const QString &url, Vault::Failure why);
    KeptClips *keptClips() const { return m_kept.get(); }
    // Replaces clips with the newest 24 on disk, read off the main thread.
    void loadClips();
    static ClipMeta clipMeta(const QString &url);
    static ClipMeta clipMetaSecure(const QString &url);
    QString libraryFolder(LibraryKind kind) const;
    // The kind's files, newest first.
    QStringList libraryFiles(LibraryKind kind) const;
    void revealLibrary(LibraryKind kind);
    // Measures the evidence folders off the main thread.
    void refreshStorage();
    // Looks for camera candidates unless a search is running.
    void discoverHosts();
    HostDiscovery &hostDiscovery();
    // ---- Start-up (DeviceManagerBoot.cpp) -----------------------------------
    // Wires the engines, asks for access, fills the wall and starts the loop;
    // only the first call in a run does anything.
    QCoro::Task<> boot();

    // ---- Monitoring loop, evidence capture, detection handlers, analysis ----
    // One pass a second on the main thread until replaced by the next start.
    void startMonitor();
    // One monitoring pass; file and image work runs off the main thread and
    // the pass resumes when it reports back.
    QCoro::Task<> tick();
    int tickCount() const { return m_tickCount; }
    // Connects a feed that joins the wall to the controller (night narration).
    void wireFeed(CameraFeed *feed);

    // Saves a frame when armed, outside the cooldown of the feed and trigger
    // kind, and when the frame is usable and changed; then asks the analyst.
    QCoro::Task<std::optional<Snapshot>> autoCapture(CameraFeed *feed, const QString &trigger, bool force = false);
    // Saves the feed's frame with its sidecar; nothing when it was not saved.
    QCoro::Task<std::optional<Snapshot>> capture(CameraFeed *feed, const QString &trigger);
    void fireSiren();
    // Blocks until every queued evidence write has finished (tests, shutdown).
    void waitForEvidence();
    // Once the event loop has stopped for a quit: the settings are saved,
    // the clip under way is finished and sealed, a capture under way still
    // writes its files and says so in the daily log, which is then flushed.
    // The waits end once no work has moved on for a while (see QuitWaits).
    void finishAtQuit(QuitWaits &waits);

    void onPresenceDetected(const QString &sourceCode) override;
    void onPresenceCleared(const QString &sourceCode, bool cameraNotLive = false) override;
    void onFaunaDetected(const QString &sourceCode, const QStringList &animals) override;
    void onFaunaNamed(const QString &sourceCode, const QStringList &animals) override;
    void onMissionResult(bool matched, const QString &subject, int countDelta, int priority,
                         const QString &source) override;
    void toggleArmed();
    void captureManual();

    // The one gate to the analyst: spaced 7 s apart unless forced, never
    // while it is busy.
    void requestAnalysis(const QString &trigger, CameraFeed *feed = nullptr, bool force = false,
                         bool explicitRequest = false) override;
    // When the last read was handed, on the steady clock (0: never).
    qint64 lastAnalysisMs() const { return m_lastAnalysisMs; }
    // A frame as the analysers see it: at most `width` wide, boosted at night.
    static QImage analysisImageOf(const FeedPicture &picture, bool night, int width);
    // ---- end of monitoring block ------------------------------------------

signals:
    void feedsChanged();
    void primaryIDChanged();
    void logChanged();
    void activityChanged();
    void snapshotsChanged();
    void clipsChanged();
    void authorizedChanged();
    void flashChanged();
    void armedChanged();
    void gridModeChanged();
    void fullscreenIDChanged();
    void showSettingsChanged();
    void showMissionChanged();
    void showHeatChanged();
    void showMarksChanged();
    void showHUDChanged();
    void showFXChanged();
    void sirenOnChanged();
    void recordingChanged();
    void narrationChanged();
    void aiModeChanged();
    void runModeChanged();
    void activityFilterChanged();
    void watchedIDsChanged();
    void storageBytesChanged();
    void clipCountChanged();
    void scanningLANChanged();
    void discoveredHostsChanged();
    void discoveringHostsChanged();
    void discoveryStatusChanged();
    void showAddFeedChanged();
    void ctxMenuFeedChanged();
    void ctxMenuPointChanged();
    void draggingFeedIDChanged();
    void renamingFeedChanged();
    void viewerSnapshotChanged();
    void viewerClipChanged();
    void disabledOpticsCountChanged();

private:
    // Journal: the system log in memory only, without the daily log.
    void addLogEntry(const QString &text, LogEntry::Level level);

    // Settings
    AIMode defaultAIMode() const;
    // Whether the console now starts at login (always false when switched off).
    bool setLoginLaunch(bool on);

    // Viewers
    void setViewerSnapshot(std::optional<Snapshot> s);
    void setViewerClip(std::optional<Clip> c);

    const Platform &platform;
    std::unique_ptr<DiskLog> m_diskLog;
    // Process-wide services made here when nobody made them before.
    std::unique_ptr<SoundKit> m_soundKit;
    std::unique_ptr<Notifier> m_notifier;

    QList<CameraFeed *> m_feeds;
    std::optional<QString> m_primaryID;
    QList<LogEntry> m_log;
    QList<ActivityEntry> m_activity;
    QList<Snapshot> m_snapshots;
    QList<Clip> m_clips;
    bool m_authorized = false;
    bool m_flash = false;
    bool m_armed = true;
    bool m_gridMode = false;
    std::optional<QString> m_fullscreenID;
    bool m_showSettings = false;
    bool m_showMission = false;
    bool m_showHeat = false;
    bool m_showMarks = true;
    bool m_showHUD = true;
    bool m_showFX = false;
    bool m_sirenOn = false;
    qint64 m_lastSirenMs = 0; // steady
    bool m_recording = false;
    std::unique_ptr<ClipRecorder> m_recorder;
    Narration m_narration = Narration::english;
    AIMode m_aiMode = AIMode::local;
    std::unique_ptr<KeepAwakeToken> m_awakeToken;
    RunMode m_runMode = RunMode::standard;
    ActivityFilter m_activityFilter = ActivityFilter::all;
    QSet<QString> m_watchedIDs;
    qint64 m_storageBytes = 0;
    int m_clipCount = 0;
    std::unique_ptr<IntelEngine> m_intel;
    std::unique_ptr<CloudAnalyst> m_analyst;
    std::unique_ptr<OpsEngine> m_ops;
    std::unique_ptr<Uplink> m_uplink;
    std::unique_ptr<CloudRelay> m_relay;
    std::unique_ptr<WhatsAppRelay> m_whatsapp;
    std::unique_ptr<AndroidBridge> m_android;
    std::unique_ptr<PrismDiscovery> m_discovery;
    std::unique_ptr<RendezvousClient> m_rendezvous;
    std::unique_ptr<ChatEngine> m_chat;
    std::unique_ptr<MissionStore> m_mission;
    QDateTime m_bootDate;

    // Numbers each capture, so one that saved nothing knows its own marks
    // in its camera's watch.
    quint64 m_captureCount = 0;
    qint64 m_lastAnalysisMs = 0; // steady
    int m_tickCount = 0;
    int m_netIndex = 0;
    QDateTime m_lastEventDate;
    // The same moment and the last quiet note, on the steady clock.
    qint64 m_lastEventMs = 0;
    qint64 m_lastQuietNoteMs = 0;
    QString m_lastSceneTop;
    qint64 m_lastSceneNoteMs = 0; // steady

    bool m_scanningLAN = false;
    QList<DiscoveredHost> m_discoveredHosts;
    bool m_discoveringHosts = false;
    std::optional<QString> m_discoveryStatus;
    bool m_showAddFeed = false;
    QPointer<CameraFeed> m_ctxMenuFeed;
    QPointF m_ctxMenuPoint;
    std::optional<QString> m_draggingFeedID;
    QPointer<CameraFeed> m_renamingFeed;
    std::optional<Snapshot> m_viewerSnapshot;
    std::optional<Clip> m_viewerClip;
    bool m_bootedOnce = false;
    int m_disabledOpticsCount = 0;

    // ---- Recordings and host discovery state ------------------------------
    // Counts recorder starts, so a timed stop knows its own clip.
    quint64 m_recordingSerial = 0;
    // The recording under way: its camera's code, and whether it is an
    // automatic clip (else a recording by hand), for ending it on a failure.
    QString m_recordingCode;
    bool m_recordingAuto = false;
    // The camera and motion episode of the last automatic clip, and whether
    // it failed (could not start, or its writing failed): one try per episode.
    std::optional<std::pair<QString, qint64>> m_autoClipEpisode;
    bool m_autoClipFailed = false;
    // Finished clips (of this run or an earlier one) that could not be
    // sealed, still plain with their marks.
    std::unique_ptr<KeptClips> m_kept;
    // The look after a saved frame, for the clips a frame can cure.
    void lookAtKeptClips();
    // Says what became of a clip whose writing failed.
    void watchRecorder();
    // Stops the clip under way for the quit, to be sealed like any other.
    void endRecordingAtQuit();
    // From the moment the event loop has stopped for a quit: no clip starts.
    bool m_quitBegun = false;
    HostDiscovery *m_hostDiscovery = nullptr;
    // Turns sealed evidence back into plain files once per user, unless the
    // user seals evidence.
    void repairLibraryOnce();

    // ---- Monitoring loop and evidence: private state ---------------------
    void dropStaleLoopState();
    CameraFeed *feedForCode(const QString &code) const;
    // Coroutines take their arguments by reference and copy them before the
    // first suspension: GCC 12 may destroy by-value class arguments twice.
    QCoro::Task<EvidenceResult> saveEvidence(EvidenceShot &shot);
    QCoro::Task<> presenceTask(const QString &sourceCode);
    QCoro::Task<> faunaTask(const QString &sourceCode, const QStringList &animals);
    bool faunaOnlyLogged(const QString &sourceCode, const QStringList &animals);
    QCoro::Task<> missionTask(bool matched, const QString &subject, int countDelta, int priority,
                              const QString &source);
    QCoro::Task<> sceneScan();
    // A forced read waiting for the scans of its camera, or an operator's
    // waiting for the analyst as well; one per camera, oldest first.
    struct HeldRead
    {
        QString trigger;
        QString feedID;
        QString code;
        bool explicitRequest = false;
        bool forBusy = false; // what it waits for: the analyst, else the scans
        qint64 atMs = 0; // steady: a step of the wall clock is no wait
        quint64 instance = 0; // the camera asked of, not the stream added again
    };
    QList<HeldRead> m_heldReads;
    void holdRead(const HeldRead &read);
    void retryHeldReads();
    enum class Handed { handed, held, busy, spaced, off, noTarget, noPicture };
    Handed tryAnalysis(const QString &trigger, CameraFeed *feed, bool force, bool explicitRequest);
    // A picture on its way to the analyst: it is not busy yet, but an
    // operator's read would be dropped by it.
    int m_handingOver = 0;
    struct HandOver
    {
        FeedPicture picture;
        bool night = false;
        QString source;
        quint64 feedInstance = 0;
        std::optional<SceneReadings> readings; // none: looked at in the picture
        QString meters;
        QString trigger;
        bool hindi = false;
        bool explicitRequest = false;
    };
    QCoro::Task<> handOver(const HandOver &job);
    void sceneNote();
    void quietNote();
    void statusLine();
    std::unique_ptr<EvidenceStore> m_evidence;
    // Set to true to stop the running loop at its next turn.
    std::shared_ptr<bool> m_monitorCancel;
    // ---- end of monitoring private state ----------------------------------
};

template <> QList<DeviceManager::Narration> DeviceManager::allCases<DeviceManager::Narration>();
template <> QList<DeviceManager::AIMode> DeviceManager::allCases<DeviceManager::AIMode>();
template <> QList<DeviceManager::RunMode> DeviceManager::allCases<DeviceManager::RunMode>();
template <> QList<DeviceManager::ActivityFilter> DeviceManager::allCases<DeviceManager::ActivityFilter>();
template <> QList<DeviceManager::LibraryKind> DeviceManager::allCases<DeviceManager::LibraryKind>();

#pragma once
#include "feeds/CaptureDevice.h"
#include "feeds/CameraWatch.h"
#include "feeds/DecodeSize.h"
#include "feeds/FeedPicture.h"
#include "feeds/Frame.h"
#include "feeds/FramePool.h"
#include "feeds/LatestSlot.h"
#include "platform/CameraBackend.h"
#include "feeds/MotionTracker.h"
#include "platform/Clock.h"
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVector>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class Clock;
class Delay;
class FrameScaler;
class LocalCapture;
class NetworkStream;
class QAudioBuffer;

// One camera of the wall: a local capture device or a network stream.
// Published state is written on the main thread only; the newest frame is
// the one piece shared across threads, swapped under frameLock.
class CameraFeed final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(int rotation READ rotation WRITE setRotation NOTIFY rotationChanged)
    Q_PROPERTY(bool flipH READ flipH WRITE setFlipH NOTIFY flipHChanged)
    Q_PROPERTY(bool flipV READ flipV WRITE setFlipV NOTIFY flipVChanged)
    Q_PROPERTY(bool fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(bool hiddenFromGrid READ hiddenFromGrid WRITE setHiddenFromGrid NOTIFY hiddenFromGridChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(bool nightOn READ nightOn NOTIFY nightOnChanged)

public:
    enum class Status { standby, live, fault };
    enum class NightMode { autoMode, on, off };
    Q_ENUM(Status)
    Q_ENUM(NightMode)

    CameraFeed(const CaptureDevice &device, int index, const Clock *clock, QObject *parent = nullptr);
    CameraFeed(const QUrl &networkURL, const QString &label, int index, const Clock *clock,
               QObject *parent = nullptr);
    ~CameraFeed() override;

    static QString statusText(Status s);
    static std::optional<Status> statusFromText(const QString &raw);
    static QString nightModeText(NightMode m);
    static std::optional<NightMode> nightModeFromText(const QString &raw);

    // Identity and names.
    const std::optional<CaptureDevice> &device() const { return dev; }
    const QUrl &networkURL() const { return netURL; }
    QString shortCode() const { return code; }
    int index() const { return idx; }
    QString queueLabel() const { return QStringLiteral("kestrel.feed.%1").arg(idx); }
    QString id() const;
    // This camera object, never another's: a stream removed and added again
    // keeps its id but is a new instance.
    quint64 instance() const { return inst; }
    QString name() const;
    QString humanName() const;
    bool isNetwork() const { return !netURL.isEmpty(); }

    // Published state.
    std::optional<QString> customName() const { return custom; }
    void setCustomName(std::optional<QString> value);
    int rotation() const { return rot; }
    void setRotation(int degrees);
    bool flipH() const { return fH; }
    void setFlipH(bool on);
    bool flipV() const { return fV; }
    void setFlipV(bool on);
    Status status() const { return stat; }
    void setStatus(Status s);
    // A live camera whose newest picture is older than its pace allows shows
    // nothing now, though its stream is open. The controller's pass sets it;
    // views hear of it as of a change of status.
    bool pictureFrozen() const { return frozen; }
    void setPictureFrozen(bool on);
    // The status as the views show it: a frozen picture is no live view.
    Status shownStatus() const { return stat == Status::live && frozen ? Status::standby : stat; }
    bool fillMode() const { return fill; }
    void setFillMode(bool on);
    bool hiddenFromGrid() const { return hidden; }
    void setHiddenFromGrid(bool on);
    double zoom() const { return zm; }
    double panX() const { return px; }
    double panY() const { return py; }
    void setPan(double x, double y);
    NightMode nightMode() const { return night; }
    void setNightMode(NightMode mode);
    bool nightOn() const { return nightActive; }
    void setNightOn(bool on);
    bool hasAudio() const { return audio; }
    void setHasAudio(bool on);

    // Readouts, refreshed by the frame path (one signal per batch).
    double luma() const { return lumaValue; }
    // False until the first once-a-second measurement: luma then reads 0
    // without any picture having been judged.
    bool measuredYet() const { return windowSeen; }
    double fps() const { return fpsValue; }
    QString resolution() const { return res; }
    QSizeF frameSize() const { return fsize; }
    double motion() const { return motionValue; }
    const QVector<double> &motionHistory() const { return motionHist; }
    const QVector<bool> &motionCells() const { return cells; }
    const QVector<float> &heatGrid() const { return heat; }
    double audioDB() const { return db; }
    const QVector<double> &audioHistory() const { return audioHist; }
    const QImage &displayImage() const { return display; }

    struct MotionSample
    {
        double motion = 0;
        QVector<bool> cells;
        QVector<float> heat;
    };
    struct Window
    {
        double fps = 0;
        double luma = 0;
        QString resolution;
        QSizeF frameSize;
    };
    void publishMotion(const MotionSample &sample);
    void publishWindow(const Window &window);
    void publishAudio(double dBFS);
    void setDisplayImage(const QImage &image);

    // View transforms.
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void zoomBy(double factor);
    void cycleNight();

    // Measures one frame and keeps it as the newest. Called on the feed's own
    // frame thread (capture or stream), never on the main thread.
    void ingest(const FramePtr &frame);
    // Measures a network picture made for the measurement alone (the kept
    // picture is another, smaller or larger): it becomes the newest measured
    // frame and nothing else changes. The feed's frame thread.
    void measureApart(const FramePtr &frame);

    // The newest measured frame (decoded at least as large as the grid
    // needs, so grids made from it compare with each other): readers take
    // the reference and work after the lock.
    FramePtr latestFrame() const;
    void setLatestFrame(FramePtr frame);

    bool isStopped() const { return stopped; }

    // --- Decode size ----------------------------------------------------------
    // A view showing this feed tells it how many device pixels it paints
    // (tile size × device pixel ratio); an empty size withdraws the view.
    // The feed decodes continuously at the largest size any view needs.
    void setViewerSize(const void *viewer, QSize devicePixels);
    // The largest size a view asked for; empty when nothing shows the feed.
    // Any thread.
    QSize shownSize() const;
    // While anyone holds it (the recorder, for a clip), the feed decodes at
    // full size. Main thread.
    void holdFullSize(const void *holder, bool on);
    // What the decode of the next picture must cover (see DecodeSize::need):
    // `measured` when the grid reads that picture. Empty means full size.
    // Any thread.
    QSize decodeNeed(bool measured) const;
    // The size a decoded picture of `picture` is shown at (see
    // DecodeSize::shownAt): the largest view's, at the feed's zoom and fill;
    // the picture's own size for views up to DecodeSize::feedScaledArea.
    // Any thread.
    QSize displaySize(QSize picture) const;
    // The feed's frame buffers, reused frame after frame.
    const std::shared_ptr<FramePool> &framePool() const { return pool; }

    // --- Pictures on demand -------------------------------------------------
    // The newest kept picture (see FeedPicture); cheap, any thread. Occasional
    // readers make what they need from it: evidence the full size, the scans
    // and the analyst a width, the recorder the frame.
    FeedPicture newestPicture() const;
    // Which picture is the newest and when it was kept, without the picture:
    // cheap enough for every pass. A stream that stalls keeps its last
    // picture, and its time tells.
    FeedPicture::Stamp newestStamp() const;
    // What the console knows of this camera's life: its pace, stops and
    // holds (see CameraWatch). Goes with the feed.
    CameraWatch &watch() { return life; }
    const CameraWatch &watch() const { return life; }
    // The newest picture at full size, decoded on demand when the feed
    // decodes smaller; null before the first frame. Any thread, but it may
    // cost a full decode: call it off the main thread.
    FramePtr fullFrame() const { return newestPicture().full(); }
    // The newest picture as an image at most maxWidth wide (never enlarged),
    // night-boosted while nightOn; null before the first frame or below one
    // pixel. Any thread; may cost a scaled decode.
    QImage frameAtMost(int maxWidth) const;
    // The stream path keeps its newest picture: the decoded frame and what
    // a full-size one is made from (with the JPEG, the size its header
    // gave, so it is not read again). Frame thread.
    void keepPicture(FramePtr frame, QByteArray jpeg, FramePtr original, QSize jpegSize = {});
    // Hands a rendered picture to the main thread for display; while one is
    // on its way newer ones replace it, so pictures never queue up.
    void offerDisplay(const QImage &image, bool marksLive);

    // Local capture, called on the main thread in this order: attach, then
    // configure once (false: the feed is unusable, see configureFailed),
    // then start and stop as often as needed.
    void attachCapture(CameraBackend *backend, Delay *delay);
    bool configure(const std::optional<AudioDevice> &audioDevice);
    void start();
    void stop();
    LocalCapture *capture() const { return localCapture.get(); }
    void setResolution(const QString &value);

    // A network feed reads on its own thread; stop() also cancels the
    // request and any pending reconnect.
    // Companion-app phones only: switches the phone's lens.
    void setPrismLens(bool front);
    // The stream behind a network feed (made on first use); null for a local feed.
    NetworkStream *networkStream();

    // --- Frame measurement and images ---------------------------------------
    // Measurement runs on the feed's frame thread; every published value is
    // handed to the main thread in one queued call per sample or window.

    // The 24x14 luma grid (0...255 per cell) and the mean brightness 0...1 of
    // a frame; empty / 0 for a missing or unmeasurable frame. Any thread.
    static std::vector<float> lumaGrid(const FramePtr &frame);
    static double meanLuma(const FramePtr &frame);

    // One microphone buffer, on the feed's frame thread; every 4th is measured.
    void ingestAudio(const QAudioBuffer &buffer);
    // A network feed counts the frames it shows (ingest counts local frames).
    void countShownFrame() { ++windowFrames; }

    struct FrameQuality
    {
        double luma = 0;   // 0...1
        double detail = 0; // 0...255
    };
    // Images of the newest frame, boosted while nightOn. Any thread; the frame
    // lock is held only to take the reference.
    QImage snapshotImage() const;                     // full size; null before the first frame (decodes: off the main thread)
    FrameQuality frameQuality() const;                // (0, 0) without a measurable frame
    QImage analysisImage(double maxWidth = 800) const; // scaled down only

signals:
    // The automatic night rule switched: the controller narrates `text` at
    // level ok with this feed's short code as source, unspoken, unnotified.
    void nightNarration(const QString &text);

private:
    void applyNightRule(double luma);

signals:
    void nameChanged();
    void rotationChanged();
    void flipHChanged();
    void flipVChanged();
    void statusChanged();
    void fillModeChanged();
    void hiddenFromGridChanged();
    void zoomChanged();
    void panChanged();
    void nightModeChanged();
    void nightOnChanged();
    void hasAudioChanged();
    void motionChanged();
    void windowChanged();
    void audioChanged();
    void displayImageChanged();
    // The capture session could not be configured (the description only).
    void configureFailed(const QString &description);
    // The running capture failed or did not start; status is fault.
    void captureFault(const QString &reason);

protected:
    const Clock *clock;
    bool stopped = false;

private:
    void clampPan();
    // Motion, light and the measuring window of the newest measured frame.
    void measure(const FramePtr &frame);

    std::optional<CaptureDevice> dev;
    QUrl netURL;
    std::optional<QString> customLabel;
    QString code;
    int idx = 0;
    const quint64 inst = [] {
        static std::atomic<quint64> made{0};
        return ++made;
    }();

    std::optional<QString> custom;
    int rot = 0;
    bool fH = false;
    bool fV = false;
    Status stat = Status::standby;
    bool frozen = false;
    double lumaValue = 0;
    bool windowSeen = false;
    double fpsValue = 0;
    QString res = QStringLiteral("----x----");
    double motionValue = 0;
    QVector<double> motionHist;
    QVector<bool> cells;
    QVector<float> heat;
    bool fill = false;
    bool hidden = false;
    double zm = 1;
    double px = 0;
    double py = 0;
    QSizeF fsize;
    double db = -60;
    QVector<double> audioHist;
    bool audio = false;
    QImage display;
    NightMode night = NightMode::off;
    bool nightActive = false;

    void updateNeed();
    void showLocal(const FramePtr &frame);
    // A new newest picture: counted and timed. Under frameLock.
    void stampNewPicture();

    CameraWatch life{clock};
    mutable std::mutex frameLock;
    FramePtr latest;
    FramePtr measured;
    QByteArray latestJpeg;
    QSize latestJpegSize;
    FramePtr latestOriginal;
    FeedPicture::Stamp latestStamp;
    std::shared_ptr<FramePool> pool = FramePool::create();
    std::unique_ptr<FrameScaler> localScaler;
    LatestSlot<QImage> displaySlot;

    // Guarded by sizeLock: read by the frame thread on every frame.
    mutable std::mutex sizeLock;
    std::vector<std::pair<const void *, QSize>> viewers;
    std::vector<const void *> fullHolders;
    QSize shown;
    double viewZoom = 1;
    bool viewFill = false;

    // Frame-thread measuring state (no lock: one thread only), and the
    // night flag mirrored for image readers.
    MotionTracker tracker;
    qint64 frameIdx = 0;
    qint64 audioIdx = 0;
    int windowFrames = 0;
    // Declared after `clock`, so the window starts when the feed is created.
    double windowStart = clock ? clock->steadyMs() / 1000.0 : 0;
    // nightOn as seen by image readers on other threads.
    std::atomic<bool> imageNight{false};
    std::unique_ptr<NetworkStream> net;
    // Last member: its thread stops before anything it feeds is destroyed.
    std::unique_ptr<LocalCapture> localCapture;
};

/*
 * Turns the frames and sound of one camera, local or network, into what the interface reads:
 * newest picture, shown image, motion, brightness, frame rate and audio level. Frames enter
 * through ingest(), keepPicture() or measureApart(). Pictures are guarded by frameLock; view sizes
 * and copies of zoom and fill by sizeLock. Measured results cross to the feed's own thread as
 * queued calls, where the publish methods store them and emit signals. A local feed that is to use
 * a given backend needs attachCapture() first, then configure(), then start().
 */
#include "feeds/CameraFeed.h"
#include "feeds/LocalCapture.h"
#include "feeds/NetworkStream.h"
#include "feeds/AudioLevel.h"
#include "feeds/BgraFrames.h"
#include "feeds/FrameImage.h"
#include "feeds/FrameMeasure.h"
#include "feeds/FrameScaler.h"
#include "feeds/NightVision.h"
#include "platform/Clock.h"
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
QString codeFor(const char *prefix, int index)
{
    // The number starts at one and is padded to two digits: index 0 with "CAM" gives "CAM-01".
    return QString::asprintf("%s-%02d", prefix, index + 1);
}
constexpr int historyLength = 60;

template <typename T>
void pushHistory(QVector<T> &history, T value)
{
    // Newest values sit at the end; once there are more than 60, the surplus goes from the front.
    history.append(value);
    if (history.size() > historyLength)
        history.remove(0, history.size() - historyLength);
}
} // namespace

CameraFeed::CameraFeed(const CaptureDevice &device, int index, const Clock *clock, QObject *parent)
    : QObject(parent), clock(clock), dev(device), code(codeFor("CAM", index)), idx(index)
{
    // decodeNeed() and displaySize() read zoom and fill from copies under sizeLock, so each change
    // has to be carried over by updateNeed().
    connect(this, &CameraFeed::zoomChanged, this, &CameraFeed::updateNeed);
    connect(this, &CameraFeed::fillModeChanged, this, &CameraFeed::updateNeed);
}

CameraFeed::CameraFeed(const QUrl &networkURL, const QString &label, int index, const Clock *clock,
                       QObject *parent)
    : QObject(parent), clock(clock), netURL(networkURL), customLabel(label), code(codeFor("NET", index)),
      idx(index)
{
    connect(this, &CameraFeed::zoomChanged, this, &CameraFeed::updateNeed);
    connect(this, &CameraFeed::fillModeChanged, this, &CameraFeed::updateNeed);
}

CameraFeed::~CameraFeed()
{
    // The capture and stream threads call into this feed: end them first.
    localCapture.reset();
    net.reset();
}

QString CameraFeed::statusText(Status s)
{
    switch (s) {
    case Status::standby: return QStringLiteral("STANDBY");
    case Status::live: return QStringLiteral("LIVE");
    case Status::fault: return QStringLiteral("FAULT");
    }
    return {};
}

// Compares against statusText() itself, so both directions share one spelling. The match is exact:
// "live" in lower case gives nothing.
std::optional<CameraFeed::Status> CameraFeed::statusFromText(const QString &raw)
{
    for (Status s : {Status::standby, Status::live, Status::fault})
        if (statusText(s) == raw)
            return s;
    return std::nullopt;
}

QString CameraFeed::nightModeText(NightMode m)
{
    switch (m) {
    case NightMode::autoMode: return QStringLiteral("AUTO");
    case NightMode::on: return QStringLiteral("ON");
    case NightMode::off: return QStringLiteral("OFF");
    }
    return {};
}

std::optional<CameraFeed::NightMode> CameraFeed::nightModeFromText(const QString &raw)
{
    for (NightMode m : {NightMode::autoMode, NightMode::on, NightMode::off})
        if (nightModeText(m) == raw)
            return m;
    return std::nullopt;
}

QString CameraFeed::id() const
{
    // The code is only the last resort: it is built from the index, so the same camera at another
    // position would get another one.
    if (dev)
        return dev->uniqueID;
    if (!netURL.isEmpty())
        return netURL.toString(QUrl::FullyEncoded);
    return code;
}

QString CameraFeed::humanName() const
{
    // Only an absent value counts as unset: an empty name is a name.
    if (custom)
        return *custom;
    if (customLabel)
        return *customLabel;
    return dev ? dev->localizedName : QString();
}

QString CameraFeed::name() const { return humanName().toUpper(); }

void CameraFeed::setCustomName(std::optional<QString> value)
{
    if (custom == value)
        return;
    custom = std::move(value);
    emit nameChanged();
}

// The parameter takes its type from the member. Setting the value already held emits nothing, so a
// listener that writes the same value back starts no loop.
#define KESTREL_SETTER(setter, field, signal) \
    void CameraFeed::setter(decltype(field) value) \
    { \
        if (field == value) \
            return; \
        field = value; \
        emit signal(); \
    }

KESTREL_SETTER(setRotation, rot, rotationChanged)
KESTREL_SETTER(setFlipH, fH, flipHChanged)
KESTREL_SETTER(setFlipV, fV, flipVChanged)
KESTREL_SETTER(setFillMode, fill, fillModeChanged)
KESTREL_SETTER(setHiddenFromGrid, hidden, hiddenFromGridChanged)
KESTREL_SETTER(setNightMode, night, nightModeChanged)
KESTREL_SETTER(setHasAudio, audio, hasAudioChanged)
#undef KESTREL_SETTER

void CameraFeed::setStatus(Status value)
{
    if (stat == value)
        return;
    stat = value;
    if (stat != Status::live)
        life.paceBroken();
    // A camera that sends nothing has no rate; the last one measured was of
    // pictures it no longer sends.
    if (stat != Status::live && fpsValue != 0) {
        fpsValue = 0;
        emit windowChanged();
    }
    // Sent last, so its listeners already find the frame rate at zero when the camera is no longer
    // live.
    emit statusChanged();
}

void CameraFeed::setNightOn(bool on)
{
    if (nightActive == on)
        return;
    nightActive = on;
    // A copy for the code that renders pictures, which may run on another thread than the one
    // owning nightActive. Relaxed order is enough, since the flag announces no other data.
    imageNight.store(on, std::memory_order_relaxed);
    emit nightOnChanged();
}

void CameraFeed::setPan(double x, double y)
{
    if (px == x && py == y)
        return;
    px = x;
    py = y;
    emit panChanged();
}

void CameraFeed::publishMotion(const MotionSample &sample)
{
    motionValue = sample.motion;
    cells = sample.cells;
    heat = sample.heat;
    pushHistory(motionHist, sample.motion);
    emit motionChanged();
}

void CameraFeed::publishWindow(const Window &window)
{
    fpsValue = window.fps;
    lumaValue = window.luma;
    windowSeen = true;
    res = window.resolution;
    fsize = window.frameSize;
    emit windowChanged();
    // Runs after the new values are stored and announced, so the night switch follows the same
    // measurement the listeners have just seen.
    applyNightRule(window.luma);
}

void CameraFeed::publishAudio(double dBFS)
{
    db = std::clamp(dBFS, -60.0, 0.0);
    // The history holds 0 to 1 rather than decibels: -60 becomes 0, -45 becomes 0.25 and 0 becomes
    // 1.
    pushHistory(audioHist, (db + 60.0) / 60.0);
    emit audioChanged();
}

void CameraFeed::setDisplayImage(const QImage &image)
{
    display = image;
    emit displayImageChanged();
}

void CameraFeed::clampPan()
{
    // Without magnification there is nothing to pan over, so an offset left from a closer view
    // must not remain.
    if (zm <= 1)
        setPan(0, 0);
}

void CameraFeed::zoomIn()
{
    zm = std::min(zm + 0.5, 6.0);
    emit zoomChanged();
    clampPan();
}

void CameraFeed::zoomOut()
{
    zm = std::max(zm - 0.5, 1.0);
    emit zoomChanged();
    clampPan();
}

void CameraFeed::resetZoom()
{
    zm = 1;
    emit zoomChanged();
    setPan(0, 0);
}

void CameraFeed::zoomBy(double factor)
{
    // Held within 1 to 6: a factor of 1.5 at zoom 5 would be 7.5 and stops at 6. The signal is
    // sent even when the limit leaves the zoom as it was.
    zm = std::min(std::max(zm * factor, 1.0), 6.0);
    emit zoomChanged();
    // Repeated multiplying can end just above 1, such as 1.0005, which clampPan() would not take
    // as unzoomed.
    if (zm <= 1.001)
        setPan(0, 0);
    clampPan();
}

// Goes from automatic to on, to off and back to automatic. The two manual steps set the night
// picture at once.
void CameraFeed::cycleNight()
{
    switch (night) {
    case NightMode::autoMode:
        setNightMode(NightMode::on);
        setNightOn(true);
        break;
    case NightMode::on:
        setNightMode(NightMode::off);
        setNightOn(false);
        break;
    case NightMode::off:
        // The automatic rule decides from the next measurement on.
        setNightMode(NightMode::autoMode);
        break;
    }
}

FramePtr CameraFeed::latestFrame() const
{
    std::lock_guard guard(frameLock);
    return measured;
}

void CameraFeed::setLatestFrame(FramePtr frame)
{
    std::lock_guard guard(frameLock);
    // Another frame set alone has no full picture behind it but itself.
    if (frame != latest) {
        latestJpeg.clear();
        latestJpegSize = {};
        latestOriginal.reset();
        stampNewPicture();
    }
    measured = frame;
    // The swap leaves the old frame in the parameter, which outlives the guard, so this reference
    // to it is dropped after the lock is released.
    latest.swap(frame);
}

void CameraFeed::showLocal(const FramePtr &frame)
{
    // Local pictures are shown only while a view asks, at the size it needs.
    if (shownSize().isEmpty())
        return;
    // The grid reads the camera's own frame: the picture is only for views,
    // converted and scaled in one pass to the pixels they show it at.
    const QSize size = displaySize(DecodeSize::cover(QSize(frame->width(), frame->height()), decodeNeed(false)));
    // Made with the first picture a view asks for, so a local feed nobody looks at never builds a
    // scaler.
    if (!localScaler)
        localScaler = std::make_unique<FrameScaler>();
    const FramePtr scaled = localScaler->toBgra(*frame, size, *pool);
    QImage shown = BgraFrames::image(scaled);
    if (shown.isNull())
        return;
    if (imageNight.load(std::memory_order_relaxed)) {
        // Rendered into a second pooled buffer: the measured frame stays plain.
        const auto night = pool->take(scaled->width(), scaled->height());
        // With no buffer, or a failed rendering, this picture is skipped: the view keeps its last
        // one instead of flashing a plain picture in night mode.
        if (!night || !NightVision::renderInto(shown, *night, NightVision::display))
            return;
        shown = BgraFrames::image(night);
    }
    // Does not mark the feed live: for a local camera that comes from the LocalCapture::live
    // signal.
    offerDisplay(shown, false);
}

// The viewer pointer is only a key and is never followed. An empty size signs the viewer off;
// another size replaces its earlier one.
void CameraFeed::setViewerSize(const void *viewer, QSize devicePixels)
{
    if (!viewer)
        return;
    std::lock_guard guard(sizeLock);
    const auto it = std::find_if(viewers.begin(), viewers.end(), [viewer](const auto &v) { return v.first == viewer; });
    if (devicePixels.isEmpty()) {
        if (it != viewers.end())
            viewers.erase(it);
    } else if (it != viewers.end()) {
        it->second = devicePixels;
    } else {
        viewers.emplace_back(viewer, devicePixels);
    }
    // Worked out anew each time, so the need shrinks when the largest view leaves. Width and
    // height are taken separately: views of 800x300 and 400x600 give 800x600.
    QSize largest;
    for (const auto &v : viewers)
        largest = largest.expandedTo(v.second);
    shown = largest;
}

QSize CameraFeed::shownSize() const
{
    std::lock_guard guard(sizeLock);
    return shown;
}

// Each holder is listed once, however often it asks, so a single call with false releases it. Full
// size stays in force until the last holder has let go.
void CameraFeed::holdFullSize(const void *holder, bool on)
{
    if (!holder)
        return;
    std::lock_guard guard(sizeLock);
    const auto it = std::find(fullHolders.begin(), fullHolders.end(), holder);
    if (on && it == fullHolders.end())
        fullHolders.push_back(holder);
    else if (!on && it != fullHolders.end())
        fullHolders.erase(it);
}

QSize CameraFeed::decodeNeed(bool measured) const
{
    std::lock_guard guard(sizeLock);
    return DecodeSize::need(shown, viewZoom, !fullHolders.empty(), measured);
}

QSize CameraFeed::displaySize(QSize picture) const
{
    std::lock_guard guard(sizeLock);
    // The area is computed in 64 bits, as the product of two large sides could overflow an int. Up
    // to this limit the picture keeps the size it came with.
    if (qint64(shown.width()) * shown.height() <= DecodeSize::feedScaledArea)
        return picture;
    return DecodeSize::shownAt(picture, shown, viewZoom, viewFill);
}

void CameraFeed::updateNeed()
{
    std::lock_guard guard(sizeLock);
    viewZoom = zm;
    viewFill = fill;
}

// Everything is copied under one lock, so the frame, its JPEG, the original and the stamp belong
// to the same picture.
FeedPicture CameraFeed::newestPicture() const
{
    std::lock_guard guard(frameLock);
    return FeedPicture(latest, latestJpeg, latestOriginal, latestJpegSize).stamped(latestStamp);
}

FeedPicture::Stamp CameraFeed::newestStamp() const
{
    std::lock_guard guard(frameLock);
    return latestStamp;
}

// Call with frameLock held, as both callers do; otherwise a reader could pair a new picture with
// an old stamp. The clock's milliseconds become seconds, 2500 giving 2.5. Without a clock the time
// is 0 and no picture is reported to life.
void CameraFeed::stampNewPicture()
{
    ++latestStamp.number;
    const qint64 at = clock ? clock->steadyMs() : 0;
    latestStamp.keptAt = at / 1000.0;
    if (at > 0)
        life.pictureKept(at);
}

void CameraFeed::setPictureFrozen(bool on)
{
    if (frozen == on)
        return;
    frozen = on;
    emit statusChanged();
}

void CameraFeed::keepPicture(FramePtr frame, QByteArray jpeg, FramePtr original, QSize jpegSize)
{
    std::lock_guard guard(frameLock);
    // After the swaps the parameters hold the previous picture, and they let go of it once the
    // guard has released the lock.
    latest.swap(frame);
    latestJpeg.swap(jpeg);
    latestJpegSize = jpegSize;
    latestOriginal.swap(original);
    stampNewPicture();
}

void CameraFeed::offerDisplay(const QImage &image, bool marksLive)
{
    // A queued call is made only when offer() returns true.
    if (!displaySlot.offer(image))
        return;
    QMetaObject::invokeMethod(this, [guard = QPointer<CameraFeed>(this), marksLive] {
        if (!guard)
            return;
        QImage newest;
        // Empties the slot and keeps the last picture, so a busy interface thread skips stale ones
        // instead of painting them in turn.
        while (std::optional<QImage> next = guard->displaySlot.take())
            newest = std::move(*next);
        if (marksLive && guard->status() != Status::live)
            guard->setStatus(Status::live);
        guard->setDisplayImage(newest);
    }, Qt::QueuedConnection);
}

namespace {
constexpr int motionEvery = 6;
constexpr int audioEvery = 4;
constexpr double windowSeconds = 1.0;
constexpr double nightOnBelow = 0.05;
constexpr double nightOffAbove = 0.12;

// Runs fn on the feed's (main) thread later; dropped if the feed is gone.
template <typename Fn>
void handOff(CameraFeed *feed, Fn fn)
{
    QMetaObject::invokeMethod(
        feed,
        [guard = QPointer<CameraFeed>(feed), fn = std::move(fn)]() {
            if (guard)
                fn(guard.data());
        },
        Qt::QueuedConnection);
}
} // namespace

void CameraFeed::ingest(const FramePtr &frame)
{
    // A missing frame is no news: the newest real one stays.
    if (!frame)
        return;
    if (!isNetwork()) {
        // A camera's own frame is its full-size picture.
        keepPicture(frame, {}, frame);
        {
            std::lock_guard guard(frameLock);
            measured = frame;
        }
        // Counted before measure() runs, so the frame that closes a window is part of that
        // window's rate.
        ++windowFrames;
        showLocal(frame);
    } else {
        setLatestFrame(frame);
    }
    measure(frame);
}

// Replaces only the measured frame. The newest picture, its JPEG and its stamp stay untouched, so
// measuring a separate frame does not pass for a new picture.
void CameraFeed::measureApart(const FramePtr &frame)
{
    if (!frame)
        return;
    {
        std::lock_guard guard(frameLock);
        measured = frame;
    }
    measure(frame);
}

void CameraFeed::measure(const FramePtr &frame)
{
    // The count goes up first, so the first sample comes with the sixth frame; at 30 frames a
    // second that makes five samples a second.
    if (++frameIdx % motionEvery == 0) {
        MotionSample sample;
        sample.motion = tracker.sample(FrameMeasure::lumaGrid(*frame), sample.cells);
        sample.heat = tracker.heat();
        handOff(this, [sample = std::move(sample)](CameraFeed *feed) { feed->publishMotion(sample); });
    }

    const double now = clock ? clock->steadyMs() / 1000.0 : 0;
    const double elapsed = now - windowStart;
    if (elapsed < windowSeconds)
        return;
    Window window;
    // Divides by the time that really passed, as a window closes only when a frame arrives: 31
    // frames in 1.02 s give about 30.4, not 31.
    window.fps = windowFrames / elapsed;
    windowStart = now;
    windowFrames = 0;
    window.luma = FrameMeasure::meanLuma(*frame);
    // What the camera sends, not the size it is decoded at.
    QSize full = newestPicture().fullSize();
    // When the kept picture has no known full size, the measured frame's own size has to do.
    if (full.isEmpty())
        full = QSize(frame->width(), frame->height());
    window.resolution = QStringLiteral("%1x%2").arg(full.width()).arg(full.height());
    window.frameSize = QSizeF(full);
    handOff(this, [window = std::move(window)](CameraFeed *feed) { feed->publishWindow(window); });
}

void CameraFeed::applyNightRule(double luma)
{
    // A mode chosen by hand wins: brightness changes nothing until the mode is automatic again.
    if (night != NightMode::autoMode)
        return;
    const bool before = nightActive;
    if (luma < nightOnBelow)
        setNightOn(true);
    else if (luma > nightOffAbove)
        setNightOn(false);
    // Narrates only a real switch by this rule; otherwise a dark room would be announced with
    // every window.
    if (nightActive == before)
        return;
    emit nightNarration(nightActive ? QStringLiteral("Night vision activated on the %1.").arg(humanName())
                                    : QStringLiteral("Night vision deactivated on the %1.").arg(humanName()));
}

void CameraFeed::ingestAudio(const QAudioBuffer &buffer)
{
    // Every fourth buffer is measured by itself; the three before it are dropped, not averaged in.
    if (++audioIdx % audioEvery != 0)
        return;
    const double level = AudioLevel::dBFS(buffer);
    handOff(this, [level](CameraFeed *feed) { feed->publishAudio(level); });
}

std::vector<float> CameraFeed::lumaGrid(const FramePtr &frame)
{
    return frame ? FrameMeasure::lumaGrid(*frame) : std::vector<float>{};
}

double CameraFeed::meanLuma(const FramePtr &frame)
{
    return frame ? FrameMeasure::meanLuma(*frame) : 0.0;
}

QImage CameraFeed::snapshotImage() const
{
    const FramePtr frame = fullFrame();
    const QImage image = FrameImage::toImage(frame);
    if (image.isNull() || !imageNight.load(std::memory_order_relaxed))
        return image;
    // Stored frames stay plain, and the night look is put on at output, with separate settings for
    // display, stills and analysis.
    return NightVision::rendered(image, NightVision::still);
}

// Judges the plain measured frame, so the night look does not change the result. With no frame
// yet, the quality is taken from an empty grid.
CameraFeed::FrameQuality CameraFeed::frameQuality() const
{
    const auto q = FrameMeasure::quality(lumaGrid(latestFrame()));
    return {q.luma, q.detail};
}

QImage CameraFeed::analysisImage(double maxWidth) const
{
    // Widths below one pixel leave nothing to draw.
    if (!(maxWidth >= 1))
        return {};
    // Converting a double beyond the int range is undefined, so a width such as 1e12 is cut to
    // INT_MAX first.
    return frameAtMost(int(std::min(maxWidth, double(INT_MAX))));
}

QImage CameraFeed::frameAtMost(int maxWidth) const
{
    if (maxWidth < 1)
        return {};
    const FramePtr frame = newestPicture().atLeast(maxWidth);
    const QImage image = FrameImage::toImage(frame, maxWidth);
    if (image.isNull() || !imageNight.load(std::memory_order_relaxed))
        return image;
    // Comes after the width limit, so only the pixels that are handed out get rendered.
    return NightVision::rendered(image, NightVision::analysis);
}

void CameraFeed::setResolution(const QString &value)
{
    if (res == value)
        return;
    res = value;
    // Shares the signal of the measured window, whose next result overwrites this value.
    emit windowChanged();
}

// Only the first call on a local feed has an effect. configure() and start() attach with null
// arguments when nothing is attached yet, so a real backend has to be given before them.
void CameraFeed::attachCapture(CameraBackend *backend, Delay *delay)
{
    if (!dev || localCapture)
        return;
    localCapture = std::make_unique<LocalCapture>(backend, delay, dev->uniqueID, idx);
    // These callbacks hold a bare pointer to the feed. That holds up because the destructor ends
    // the capture before any other member goes.
    localCapture->setFrameConsumer([this](const FramePtr &frame) { ingest(frame); });
    localCapture->setAudioConsumer([this](const QAudioBuffer &buffer) { ingestAudio(buffer); });
    connect(localCapture.get(), &LocalCapture::live, this, [this] { setStatus(Status::live); });
    connect(localCapture.get(), &LocalCapture::faulted, this, [this](const QString &reason) {
        setStatus(Status::fault);
        emit captureFault(reason);
    });
    connect(localCapture.get(), &LocalCapture::configureFailed, this, &CameraFeed::configureFailed);
}

bool CameraFeed::configure(const std::optional<AudioDevice> &audioDevice)
{
    // A network feed has no device to set up, so this counts as success.
    if (!dev)
        return true;
    if (!localCapture)
        attachCapture(nullptr, nullptr);
    if (!localCapture->configure(audioDevice))
        return false;
    // Set before returning: the caller announces the feed with these at once.
    if (!localCapture->resolution().isEmpty())
        setResolution(localCapture->resolution());
    setHasAudio(localCapture->hasAudio());
    return true;
}

// Created on first use; null for a feed that is not a network one, so callers check isNetwork()
// first.
NetworkStream *CameraFeed::networkStream()
{
    if (!net && isNetwork())
        net = std::make_unique<NetworkStream>(this, netURL);
    return net.get();
}

void CameraFeed::start()
{
    stopped = false;
    life.paceBroken();
    if (dev) {
        // Without a configured capture this reports a fault.
        if (!localCapture)
            attachCapture(nullptr, nullptr);
        localCapture->start();
    } else if (isNetwork()) {
        networkStream()->start();
    }
}

void CameraFeed::stop()
{
    stopped = true;
    if (localCapture)
        localCapture->stop();
    // Uses the member directly, since networkStream() would create a stream just to stop it. Both
    // objects are kept, so start() can be called again.
    if (net)
        net->stop();
}

void CameraFeed::setPrismLens(bool front)
{
    // May create the stream, so the lens can be chosen before start(). A local feed ignores the
    // call.
    if (isNetwork())
        networkStream()->setPrismLens(front);
}

#include "feeds/CameraFeed.h"
#include "feeds/LocalCapture.h"
#include "feeds/NetworkStream.h"
#include "platform/Clock.h"
#include <algorithm>

namespace {
QString codeFor(const char *prefix, int index)
{
    return QString::asprintf("%s-%02d", prefix, index + 1);
}
constexpr int historyLength = 60;

template <typename T>
void pushHistory(QVector<T> &history, T value)
{
    history.append(value);
    if (history.size() > historyLength)
        history.remove(0, history.size() - historyLength);
}
} // namespace

CameraFeed::CameraFeed(const CaptureDevice &device, int index, const Clock *clock, QObject *parent)
    : QObject(parent), clock(clock), dev(device), code(codeFor("CAM", index)), idx(index)
{
}

CameraFeed::CameraFeed(const QUrl &networkURL, const QString &label, int index, const Clock *clock,
                       QObject *parent)
    : QObject(parent), clock(clock), netURL(networkURL), customLabel(label), code(codeFor("NET", index)),
      idx(index)
{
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
KESTREL_SETTER(setStatus, stat, statusChanged)
KESTREL_SETTER(setFillMode, fill, fillModeChanged)
KESTREL_SETTER(setHiddenFromGrid, hidden, hiddenFromGridChanged)
KESTREL_SETTER(setNightMode, night, nightModeChanged)
KESTREL_SETTER(setNightOn, nightActive, nightOnChanged)
KESTREL_SETTER(setHasAudio, audio, hasAudioChanged)
#undef KESTREL_SETTER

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
    res = window.resolution;
    fsize = window.frameSize;
    emit windowChanged();
}

void CameraFeed::publishAudio(double dBFS)
{
    db = std::clamp(dBFS, -60.0, 0.0);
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
    zm = std::min(std::max(zm * factor, 1.0), 6.0);
    emit zoomChanged();
    if (zm <= 1.001)
        setPan(0, 0);
    clampPan();
}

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
    return latest;
}

void CameraFeed::setLatestFrame(FramePtr frame)
{
    std::lock_guard guard(frameLock);
    latest.swap(frame);
}

void CameraFeed::ingest(const FramePtr &frame)
{
    setLatestFrame(frame);
}

void CameraFeed::ingestAudio(const QAudioBuffer &buffer)
{
    // The level measurement joins here.
    Q_UNUSED(buffer);
}

void CameraFeed::setResolution(const QString &value)
{
    if (res == value)
        return;
    res = value;
    emit windowChanged();
}

void CameraFeed::attachCapture(CameraBackend *backend, Delay *delay)
{
    if (!dev || localCapture)
        return;
    localCapture = std::make_unique<LocalCapture>(backend, delay, dev->uniqueID, idx);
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

NetworkStream *CameraFeed::networkStream()
{
    if (!net && isNetwork())
        net = std::make_unique<NetworkStream>(this, netURL);
    return net.get();
}

void CameraFeed::start()
{
    stopped = false;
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
    if (net)
        net->stop();
}

void CameraFeed::setPrismLens(bool front)
{
    if (isNetwork())
        networkStream()->setPrismLens(front);
}

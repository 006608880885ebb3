/*
 * Runs one camera session and passes its frames and audio to consumers on a private thread.
 * configure() opens the session and must succeed before start() can run it; a start ends in live()
 * or faulted(). The session's handlers put each frame or buffer in a LatestSlot, and when the slot
 * finds its consumer idle, a drain is queued to the receiver object on that thread. The drain
 * empties the slot, wrapping video as Frame objects on the way.
 */
#include "feeds/LocalCapture.h"
#include "platform/Delay.h"
#include <QImage>
#include <algorithm>

// The BGRA fallback relies on QImage's 32-bit layout being B, G, R, X in memory.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA copies assume a little-endian machine");

namespace {
constexpr qint64 formatPixelLimit = 2764800; // 2560 x 1080, 1920 x 1440
constexpr double poolFrameRate = 60.0;

// Unknown is no error here: it sends toFrame() down the QImage conversion path.
Frame::Format ourFormat(QVideoFrameFormat::PixelFormat f)
{
    switch (f) {
    case QVideoFrameFormat::Format_NV12: return Frame::Format::NV12;
    case QVideoFrameFormat::Format_YUV420P: return Frame::Format::I420;
    case QVideoFrameFormat::Format_YUYV: return Frame::Format::YUYV;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888: return Frame::Format::BGRA;
    default: return Frame::Format::Unknown;
    }
}
} // namespace

LocalCapture::LocalCapture(CameraBackend *backend, Delay *delay, QString cameraId, int index, QObject *parent)
    : QObject(parent), backend(backend), delay(delay), cameraId(std::move(cameraId))
{
    thread = new QThread(this);
    thread->setObjectName(QStringLiteral("kestrel.feed.%1").arg(index));
    // Made without a parent, since moveToThread() refuses an object that has one; the destructor
    // deletes it by hand.
    receiver = new QObject;
    receiver->moveToThread(thread);
    thread->start();
}

LocalCapture::~LocalCapture()
{
    // The session is a member and outlives this body, so its signals and handlers, which use this
    // object, are detached first.
    if (session) {
        session->disconnect(this);
        session->clearHandlers();
    }
    thread->quit();
    // A drain under way uses the slots and consumers, so it has to end before they are destroyed.
    thread->wait();
    delete receiver; // drops hand-offs still posted to it
}

void LocalCapture::setFrameConsumer(std::function<void(const FramePtr &)> consumer)
{
    frameConsumer = std::move(consumer);
}

void LocalCapture::setAudioConsumer(std::function<void(const QAudioBuffer &)> consumer)
{
    audioConsumer = std::move(consumer);
}

std::optional<CameraFormat> LocalCapture::bestFormat(const QList<CameraFormat> &formats)
{
    QList<CameraFormat> pool;
    for (const CameraFormat &f : formats)
        if (f.maxFrameRate() >= poolFrameRate)
            pool.append(f);
    // No format reaches 60 fps, so all of them compete. Otherwise 1280x720 at 60 beats a 1920x1080
    // that stops at 30.
    if (pool.isEmpty())
        pool = formats;
    std::stable_sort(pool.begin(), pool.end(), [](const CameraFormat &a, const CameraFormat &b) {
        // The comparison is strict: 1920x1440 sits exactly on the limit and still ranks ahead of
        // 3840x2160, which is over it. When all are over, the largest comes first. Equal sizes
        // keep the camera's own order.
        const bool aOver = a.pixelCount() > formatPixelLimit;
        const bool bOver = b.pixelCount() > formatPixelLimit;
        if (aOver != bOver)
            return !aOver;
        return a.pixelCount() > b.pixelCount();
    });
    if (pool.isEmpty())
        return std::nullopt;
    return pool.first();
}

CaptureSettings LocalCapture::settingsFor(const CameraFormat &format)
{
    CaptureSettings s;
    s.size = format.size;
    for (const FrameRateRange &r : format.ranges) {
        if (r.contains(frameRate)) {
            s.range = r;
            s.frameRate = frameRate;
            return s;
        }
    }
    // No range holds 30 fps: the format keeps its own rate.
    if (!format.ranges.isEmpty())
        s.range = format.ranges.first();
    return s;
}

std::optional<AudioDevice> LocalCapture::microphoneFor(const QString &cameraName,
                                                       const QList<AudioDevice> &microphones,
                                                       const std::optional<AudioDevice> &systemDefault)
{
    const QString camera = cameraName.toLower();
    if (camera.contains(QLatin1String("desk view")))
        return std::nullopt;
    const bool phone = camera.contains(QLatin1String("iphone"));
    // The first microphone on the same side as the camera wins: phone with phone, other with
    // other. The system default serves only a non-phone camera that finds no such microphone.
    for (const AudioDevice &m : microphones) {
        if (m.name.toLower().contains(QLatin1String("iphone")) == phone)
            return m;
    }
    if (phone)
        return std::nullopt;
    return systemDefault;
}

FramePtr LocalCapture::toFrame(const QVideoFrame &source)
{
    QVideoFrame frame(source);
    if (!frame.isValid())
        return nullptr;
    const Frame::Format format = ourFormat(frame.pixelFormat());
    if (format != Frame::Format::Unknown) {
        if (!frame.map(QVideoFrame::ReadOnly))
            return nullptr;
        // The mapping stays open while any reader holds the frame.
        std::shared_ptr<QVideoFrame> owner(new QVideoFrame(frame), [](QVideoFrame *f) {
            f->unmap();
            delete f;
        });
        // Planes the format lacks stay null with stride 0, as with the third plane of NV12.
        std::array<const uint8_t *, 3> planes{};
        std::array<int, 3> strides{};
        for (int i = 0; i < std::min(frame.planeCount(), 3); ++i) {
            planes[i] = frame.bits(i);
            strides[i] = frame.bytesPerLine(i);
        }
        FramePtr out = Frame::wrap(format, frame.width(), frame.height(), planes, strides, owner);
        return out->isValid() ? out : nullptr;
    }
    // Any other layout is converted once into BGRA.
    QImage image = frame.toImage();
    if (image.isNull())
        return nullptr;
    // The image is shared with the frame as its owner, because the plane pointer refers straight
    // into its pixels.
    auto copy = std::make_shared<QImage>(image.convertToFormat(QImage::Format_RGB32));
    FramePtr out = Frame::wrap(Frame::Format::BGRA, copy->width(), copy->height(),
                               {copy->constBits(), nullptr, nullptr},
                               {int(copy->bytesPerLine()), 0, 0}, copy);
    return out->isValid() ? out : nullptr;
}

QString LocalCapture::resolution() const
{
    if (!size.isValid() || size.isEmpty())
        return {};
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

void LocalCapture::fail(const QString &description)
{
    // Stored before the signal, so a slot can read errorText(); a later start() reports the same
    // text.
    lastError = description;
    emit configureFailed(description);
}

bool LocalCapture::configure(const std::optional<AudioDevice> &audioDevice)
{
    if (session)
        return true;
    if (!backend) {
        fail(QStringLiteral("camera capture unavailable"));
        return false;
    }
    QString error;
    // Held locally until setup is complete: an early return destroys it and leaves isConfigured()
    // false, so configure() can be tried again.
    std::unique_ptr<CameraSession> s = backend->openSession(cameraId, &error);
    if (!s) {
        fail(error.isEmpty() ? QStringLiteral("camera unavailable") : error);
        return false;
    }
    if (!s->addVideoInput()) {
        fail(QStringLiteral("video input rejected"));
        return false;
    }
    if (!s->addVideoOutput()) {
        fail(QStringLiteral("video output rejected"));
        return false;
    }
    // A refused microphone does not fail the camera; hasAudio() just stays false.
    audio = audioDevice && s->addAudio(*audioDevice);
    // Automatic framing and desk views are features of other platforms'
    // cameras; Linux cameras have nothing of the kind to switch off.

    QList<CameraFormat> formats;
    for (const CameraDevice &d : backend->cameras())
        if (d.id == cameraId)
            formats = d.formats;
    if (std::optional<CameraFormat> f = bestFormat(formats))
        s->applySettings(settingsFor(*f));
    s->useContinuousAutoControls();
    // Read after the settings are applied, so resolution() reports what the session took.
    size = s->activeSize();

    connect(s.get(), &CameraSession::activeChanged, this, &LocalCapture::onActiveChanged);
    connect(s.get(), &CameraSession::errorOccurred, this, &LocalCapture::onError);
    s->setHandlers([this](const QVideoFrame &f) { offerFrame(f); },
                   [this](const QAudioBuffer &b) { offerAudio(b); });
    session = std::move(s);
    return true;
}

void LocalCapture::start()
{
    stopped = false;
    if (!session) {
        emit faulted(lastError.isEmpty() ? QStringLiteral("camera not configured") : lastError);
        return;
    }
    // Numbers this start so that an older timer can tell it is stale: after start, stop, start
    // within ten seconds, the first timer holds 1, finds 2 and does nothing.
    const quint64 mine = ++attempt;
    startPending = true;
    session->start();
    // A session already active on return clears startPending here, and no timer is set.
    if (session->isActive())
        onActiveChanged(true);
    if (delay && startPending) {
        delay->after(startTimeout, this, [this, mine] {
            if (mine != attempt || !startPending || stopped)
                return;
            startPending = false;
            session->stop();
            emit faulted(QStringLiteral("camera did not start"));
        });
    }
}

void LocalCapture::stop()
{
    // Set before the session stops, so that signals raised by stopping are ignored.
    stopped = true;
    startPending = false;
    if (session)
        session->stop();
    // Clearing leaves the slot's busy flag alone: a drain already queued finds nothing and marks
    // it idle.
    frames.clear();
    audioBuffers.clear();
}

void LocalCapture::onActiveChanged(bool active)
{
    // Going inactive follows a stop or an error, which report themselves.
    if (!active || stopped || attempt == 0)
        return;
    startPending = false;
    emit live();
}

void LocalCapture::onError(const QString &text)
{
    if (stopped || attempt == 0)
        return;
    // Cleared so that the start timer does not report a second fault for this attempt.
    startPending = false;
    // Stopped so that a later start begins afresh.
    session->stop();
    emit faulted(text);
}

void LocalCapture::offerFrame(const QVideoFrame &frame)
{
    // True only when no drain is queued or running, so at most one is outstanding however fast
    // frames arrive.
    if (frames.offer(frame))
        QMetaObject::invokeMethod(receiver, [this] { drainFrames(); }, Qt::QueuedConnection);
}

void LocalCapture::offerAudio(const QAudioBuffer &buffer)
{
    if (audioBuffers.offer(buffer))
        QMetaObject::invokeMethod(receiver, [this] { drainAudio(); }, Qt::QueuedConnection);
}

void LocalCapture::drainFrames()
{
    // take() marks the consumer idle under the lock offer() uses, so a frame arriving as the loop
    // ends is either taken here or queues a new drain.
    while (std::optional<QVideoFrame> f = frames.take()) {
        FramePtr frame = toFrame(*f);
        if (frame && frameConsumer)
            frameConsumer(frame);
    }
}

void LocalCapture::drainAudio()
{
    // Buffers replace each other as frames do: of three arriving while the consumer works, only
    // the last is delivered.
    while (std::optional<QAudioBuffer> b = audioBuffers.take()) {
        if (audioConsumer)
            audioConsumer(*b);
    }
}

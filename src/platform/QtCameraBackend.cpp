#include "platform/QtCameraBackend.h"
#include "platform/FramePacer.h"
#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoSink>
#include <mutex>

namespace {

QList<CameraFormat> formatsOf(const QCameraDevice &device)
{
    QList<CameraFormat::Native> natives;
    for (const QCameraFormat &f : device.videoFormats())
        natives.append({f.resolution(), double(f.minFrameRate()), double(f.maxFrameRate())});
    return CameraFormat::groupBySize(natives);
}

AudioDevice recordOf(const QAudioDevice &d)
{
    return AudioDevice{QString::fromUtf8(d.id()), d.description()};
}

class QtCameraSession;

// What the streaming thread touches. It outlives the session while a frame
// is being handed over; the session cuts itself loose on destruction.
struct FrameGate
{
    std::mutex lock;
    QtCameraSession *session = nullptr;
    FramePacer pacer;
    QElapsedTimer clock;
    bool firstFrame = true;
};

class QtCameraSession final : public CameraSession
{
public:
    explicit QtCameraSession(const QCameraDevice &device)
        : device(device), camera(std::make_unique<QCamera>(device)), gate(std::make_shared<FrameGate>())
    {
        connect(camera.get(), &QCamera::errorOccurred, this,
                [this](QCamera::Error, const QString &text) { emit errorOccurred(text); });
        gate->session = this;
        gate->clock.start();
    }

    ~QtCameraSession() override
    {
        {
            std::lock_guard guard(gate->lock);
            gate->session = nullptr;
        }
        clearHandlers();
        stop();
    }

    QString openError() const
    {
        return camera->error() == QCamera::NoError ? QString() : camera->errorString();
    }

    bool addVideoInput() override
    {
        capture.setCamera(camera.get());
        return capture.camera() == camera.get();
    }

    bool addVideoOutput() override
    {
        // Emitted on the GStreamer streaming thread: handled right there.
        connect(&sink, &QVideoSink::videoFrameChanged, this,
                [gate = gate](const QVideoFrame &frame) { onFrame(*gate, frame); }, Qt::DirectConnection);
        capture.setVideoSink(&sink);
        return capture.videoSink() == &sink;
    }

    bool addAudio(const AudioDevice &microphone) override
    {
        for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(d.id()) != microphone.id)
                continue;
            const QAudioFormat format = d.preferredFormat();
            if (!format.isValid())
                return false;
            audioSource = std::make_unique<QAudioSource>(d, format);
            return true;
        }
        return false;
    }

    void applySettings(const CaptureSettings &settings) override
    {
        const QList<QCameraFormat> natives = device.videoFormats();
        if (settings.range && settings.range->nativeIndex >= 0 && settings.range->nativeIndex < natives.size())
            camera->setCameraFormat(natives[settings.range->nativeIndex]);
        // Qt cannot ask the camera for a rate inside a range: hold it here.
        std::lock_guard guard(gate->lock);
        gate->pacer = FramePacer(settings.frameRate);
    }

    void useContinuousAutoControls() override
    {
        if (camera->isFocusModeSupported(QCamera::FocusModeAuto))
            camera->setFocusMode(QCamera::FocusModeAuto);
        if (camera->isExposureModeSupported(QCamera::ExposureAuto))
            camera->setExposureMode(QCamera::ExposureAuto);
    }

    QSize activeSize() const override
    {
        return camera->cameraFormat().isNull() ? QSize() : camera->cameraFormat().resolution();
    }

    void start() override
    {
        running = true;
        {
            std::lock_guard guard(gate->lock);
            gate->pacer.reset();
            gate->firstFrame = true;
        }
        camera->start();
        if (audioSource) {
            audioSource->stop(); // a source left in error state restarts cleanly
            audioInput = audioSource->start();
            if (audioInput)
                connect(audioInput, &QIODevice::readyRead, this, &QtCameraSession::onAudio, Qt::UniqueConnection);
        }
    }

    void stop() override
    {
        running = false;
        camera->stop();
        if (audioSource)
            audioSource->stop();
        audioInput = nullptr;
        if (active) {
            active = false;
            emit activeChanged(false);
        }
    }

    // Qt calls a camera active as soon as it is asked to run; running here
    // means its first frame has arrived.
    bool isActive() const override { return active; }

private:
    static void onFrame(FrameGate &gate, const QVideoFrame &frame)
    {
        std::lock_guard guard(gate.lock);
        QtCameraSession *self = gate.session;
        if (!self || !frame.isValid() || !gate.pacer.accept(gate.clock.nsecsElapsed() / 1000))
            return;
        if (gate.firstFrame) {
            gate.firstFrame = false;
            QMetaObject::invokeMethod(self, [self] {
                if (self->running && !self->active) {
                    self->active = true;
                    emit self->activeChanged(true);
                }
            }, Qt::QueuedConnection);
        }
        self->deliverFrame(frame);
    }

    void onAudio()
    {
        if (!audioInput)
            return;
        const QByteArray data = audioInput->readAll();
        if (!data.isEmpty())
            deliverAudio(QAudioBuffer(data, audioSource->format()));
    }

    QCameraDevice device;
    QVideoSink sink;
    std::unique_ptr<QCamera> camera;
    QMediaCaptureSession capture;
    std::unique_ptr<QAudioSource> audioSource;
    QPointer<QIODevice> audioInput;
    std::shared_ptr<FrameGate> gate;
    bool running = false;
    bool active = false;
};

} // namespace

QtCameraBackend::QtCameraBackend(QObject *parent) : CameraBackend(parent), devices(new QMediaDevices(this))
{
    known = cameras();
    connect(devices, &QMediaDevices::videoInputsChanged, this, &QtCameraBackend::camerasMayHaveChanged);
    connect(devices, &QMediaDevices::audioInputsChanged, this, &CameraBackend::microphonesChanged);
}

QtCameraBackend::~QtCameraBackend() = default;

QString QtCameraBackend::stableCameraId(const QString &node, const QString &byIdDir)
{
    const QString target = QFileInfo(node).canonicalFilePath();
    if (target.isEmpty())
        return node;
    const QFileInfoList links = QDir(byIdDir).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                                            QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return node;
}

QList<CameraDevice> QtCameraBackend::cameras() const
{
    QList<CameraDevice> out;
    for (const QCameraDevice &d : QMediaDevices::videoInputs()) {
        const QString node = QString::fromUtf8(d.id());
        out.append(CameraDevice{stableCameraId(node), d.description(), node, formatsOf(d)});
    }
    return out;
}

QList<AudioDevice> QtCameraBackend::microphones() const
{
    QList<AudioDevice> out;
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        out.append(recordOf(d));
    return out;
}

std::optional<AudioDevice> QtCameraBackend::defaultMicrophone() const
{
    const QAudioDevice d = QMediaDevices::defaultAudioInput();
    if (d.isNull())
        return std::nullopt;
    return recordOf(d);
}

std::unique_ptr<CameraSession> QtCameraBackend::openSession(const QString &cameraId, QString *error)
{
    for (const QCameraDevice &d : QMediaDevices::videoInputs()) {
        const QString node = QString::fromUtf8(d.id());
        if (node != cameraId && stableCameraId(node) != cameraId)
            continue;
        auto session = std::make_unique<QtCameraSession>(d);
        if (const QString text = session->openError(); !text.isEmpty()) {
            if (error)
                *error = text;
            return nullptr;
        }
        return session;
    }
    if (error)
        *error = QStringLiteral("camera not present");
    return nullptr;
}

void QtCameraBackend::camerasMayHaveChanged()
{
    const QList<CameraDevice> now = cameras();
    auto has = [](const QList<CameraDevice> &list, const QString &id) {
        return std::any_of(list.begin(), list.end(), [&](const CameraDevice &d) { return d.id == id; });
    };
    const QList<CameraDevice> before = std::exchange(known, now);
    for (const CameraDevice &d : before)
        if (!has(now, d.id))
            emit cameraDisconnected(d);
    for (const CameraDevice &d : now)
        if (!has(before, d.id))
            emit cameraConnected(d);
}

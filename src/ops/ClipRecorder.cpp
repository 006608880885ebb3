#include "ops/ClipRecorder.h"
#include <QCoreApplication>
#include <QFileInfo>
#include "feeds/CameraFeed.h"
#include "feeds/FrameImage.h"
#include "feeds/NightVision.h"
#include "ops/Vault.h"
#include "platform/Clock.h"
#include "platform/H264Writer.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/QuitWaits.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <mutex>

// What the pump may read of the feed. The main thread keeps it current and
// clears the feed pointer before the feed can go away, so the recorder thread
// never touches a feed that is being destroyed, nor main-thread fields.
struct ClipRecorder::Source
{
    std::mutex lock;
    CameraFeed *feed = nullptr;
    QImage display;
    bool night = false;

    void close()
    {
        std::lock_guard guard(lock);
        feed = nullptr;
        display = QImage();
    }

    // The newest picture (camera frame first, else the decoded stream
    // picture) and whether night rendering is on.
    QImage picture(bool *nightOn)
    {
        FeedPicture picture;
        FramePtr frame;
        QImage still;
        {
            std::lock_guard guard(lock);
            if (!feed)
                return {};
            picture = feed->newestPicture();
            frame = picture.continuous();
            if (!frame)
                still = display;
            *nightOn = night;
        }
        // Until the feed has switched to full size, the clip's frames are
        // made from its full picture rather than enlarged.
        if (frame && QSize(frame->width(), frame->height()) != picture.fullSize())
            frame = picture.full();
        if (!frame)
            return still;
        // A camera frame already in the writer's layout is read in place;
        // night rendering detaches a copy of its own.
        if (frame->format() == Frame::Format::BGRA && frame->isValid())
            return QImage(frame->plane(0), frame->width(), frame->height(), frame->stride(0),
                          QImage::Format_RGB32, [](void *keep) { delete static_cast<FramePtr *>(keep); },
                          new FramePtr(frame));
        return FrameImage::toImage(*frame);
    }
};

// Lives on the recorder thread; everything in it is touched only there, so a
// tick and the finishing of a clip can never overlap.
class ClipRecorder::Pump final : public QObject
{
public:
    // `onFailure` is called on this thread once a clip's writing has failed.
    explicit Pump(std::function<void(quint64 clip)> onFailure) : failed(std::move(onFailure))
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { scheduledTick(); });
    }

    void begin(std::shared_ptr<H264Writer> w, std::shared_ptr<Source> s, quint64 clip)
    {
        writer = std::move(w);
        source = std::move(s);
        serial = clip;
        frames = 0;
        ticks = 0;
        lastIndex = -1;
        started.start();
        scheduledTick();
    }

    int runNow(int count)
    {
        timer.stop();
        // Each frame right after the last one written, whatever the timer had
        // reached: exact counts time exactly.
        for (int i = 0; i < count; ++i)
            tick(lastIndex + 1);
        return int(frames);
    }

    // A clip without frames is removed and reported as nothing. One the
    // writer failed on keeps what was written whole before the failure.
    Ending finish()
    {
        timer.stop();
        Ending ending;
        if (writer) {
            ending.path = writer->path();
            if (frames == 0 && !writer->failed())
                writer->abort();
            else if (writer->finish(true))
                ending.file = writer->path();
            ending.failure = writer->failure();
        }
        writer.reset();
        source.reset();
        return ending;
    }

private:
    void scheduledTick()
    {
        tick(ticks);
        // A failed clip takes no more ticks: it is being ended.
        if (writer && writer->failed())
            return;
        // Keep to the 30 Hz grid whatever a tick cost; ticks a stall or a
        // slow encode missed are dropped, not caught up on.
        ticks = ClipRecorder::nextTick(ticks, started.elapsed());
        const qint64 due = ticks * 1000 / ClipRecorder::fps;
        timer.start(int(std::max<qint64>(0, due - started.elapsed())));
    }

    // The frame shows from its tick's time on, so a clip keeps real time
    // across dropped ticks.
    void tick(qint64 index)
    {
        if (!writer || writer->failed() || !source)
            return;
        bool night = false;
        QImage picture = source->picture(&night);
        if (picture.isNull())
            return;
        if (night)
            NightVision::apply(picture, NightVision::clip);
        if (writer->append(picture, index)) {
            ++frames;
            lastIndex = index;
        } else if (writer->failed()) {
            // The disk stopped the clip: it ends at once, not when someone
            // next stops it.
            timer.stop();
            failed(serial);
        }
    }

    QTimer timer{this};
    QElapsedTimer started;
    std::function<void(quint64)> failed;
    std::shared_ptr<H264Writer> writer;
    std::shared_ptr<Source> source;
    quint64 serial = 0;
    qint64 frames = 0;
    qint64 ticks = 0;
    qint64 lastIndex = -1;
};

qint64 ClipRecorder::nextTick(qint64 last, qint64 elapsedMs)
{
    return std::max(last + 1, elapsedMs * fps / 1000);
}

ClipRecorder::ClipRecorder(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), pump(new Pump([this](quint64 clip) {
          QMetaObject::invokeMethod(this, [this, clip] { writingFailedIn(clip); }, Qt::QueuedConnection);
      }))
{
    thread.setObjectName(QStringLiteral("kestrel.recorder"));
    pump->moveToThread(&thread);
    connect(&thread, &QThread::finished, pump, &QObject::deleteLater);
    thread.start();
}

ClipRecorder::~ClipRecorder()
{
    // A clip still under way, or one still being finished, is completed
    // rather than thrown away: this runs after every job already queued, and
    // is the thread's last.
    bool busy = recording;
    {
        std::lock_guard guard(finishLock);
        busy = busy || finishing > 0;
    }
    if (recording)
        detachFeed();
    const auto ending = std::make_shared<Ending>();
    QMetaObject::invokeMethod(
        pump,
        [p = pump, ending] {
            *ending = p->finish();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // A close stuck on a disk that no longer answers must not hold a quit
    // for ever; one that keeps writing is waited for. An idle thread has
    // nothing that could hold it.
    if (busy)
        QuitWaits::waitAtQuit("recorder", [this](int ms) {
            return thread.wait(ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms));
        });
    else
        thread.wait();
    // Clips stopped just before are told and handed over now: no event loop
    // may turn again to do it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    tell(*ending);
}

bool ClipRecorder::finishedWithin(int ms)
{
    std::unique_lock guard(finishLock);
    if (ms < 0) {
        finished.wait(guard, [this] { return finishing == 0; });
        return true;
    }
    return finished.wait_for(guard, std::chrono::milliseconds(ms), [this] { return finishing == 0; });
}

void ClipRecorder::tell(const Ending &ending)
{
    if (ending.failure != H264Writer::Failure::none)
        emit cutShort(ending.path, ending.file.has_value(), ending.failure);
}

static QSize evenSize(QSize s) { return QSize(s.width() & ~1, s.height() & ~1); }

std::optional<QString> ClipRecorder::start(CameraFeed *feed)
{
    if (recording)
        return clipPath;
    if (!feed || !platform.places || !platform.clock)
        return std::nullopt;

    if (const QSize full = feed->newestPicture().fullSize(); !full.isEmpty()) {
        if (full.width() >= 2 && full.height() >= 2)
            clipSize = evenSize(full);
    } else if (const QImage &still = feed->displayImage(); still.width() >= 2 && still.height() >= 2) {
        clipSize = evenSize(still.size());
    }

    const QString stem = platform.places->clipsDir() + QStringLiteral("/kestrel-") + feed->shortCode().toLower()
        + "-" + platform.clock->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A second clip of the feed within the same second gets a counter
    // instead of failing; the writer's exclusive create still guards races.
    QString path = stem + QStringLiteral(".mp4");
    for (int n = 2; QFileInfo::exists(path) && n < 100; ++n)
        path = stem + QStringLiteral("-%1.mp4").arg(n);
    H264Writer::Settings settings;
    settings.size = clipSize;
    settings.fps = fps;
    // The fastest preset, with High's entropy coder and 8x8 transform back
    // on (alone it drops to Constrained Baseline): up to a quarter more
    // encoding than that preset, where the next preset up costs about 70%
    // more. One thread keeps 1080p at 30 frames a second.
    settings.preset = "ultrafast";
    settings.x264Params = "cabac=1:8x8dct=1";
    settings.disk = disk;
    H264Writer::Failure why = H264Writer::Failure::none;
    std::shared_ptr<H264Writer> writer = H264Writer::create(path, settings, &why);
    if (!writer) {
        emit notRecorded(path, why);
        return std::nullopt;
    }
    // Plain until it is finished and sealed: should the process end first,
    // the next start seals it.
    Vault::markForSealing(path);

    source = std::make_shared<Source>();
    source->feed = feed;
    source->display = feed->displayImage();
    source->night = feed->nightOn();
    const std::shared_ptr<Source> s = source;
    feedLinks << connect(feed, &CameraFeed::nightOnChanged, this, [s, feed] {
        std::lock_guard guard(s->lock);
        s->night = feed->nightOn();
    });
    feedLinks << connect(feed, &CameraFeed::displayImageChanged, this, [s, feed] {
        std::lock_guard guard(s->lock);
        if (s->feed)
            s->display = feed->displayImage();
    });
    feedLinks << connect(feed, &QObject::destroyed, this, [s] { s->close(); });
    feed->installEventFilter(this);
    // The feed decodes at full size for as long as the clip records.
    feed->holdFullSize(this, true);

    recording = true;
    recordedFeed = feed;
    clipPath = path;
    const quint64 clip = ++clipSerial;
    QMetaObject::invokeMethod(pump, [p = pump, writer, s, clip] { p->begin(writer, s, clip); }, Qt::QueuedConnection);
    return path;
}

void ClipRecorder::stop(std::function<void(std::optional<QString>)> completion)
{
    if (!recording) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    recording = false;
    detachFeed();
    {
        std::lock_guard guard(finishLock);
        ++finishing;
    }
    ++dueEndings;
    // Finishing is queued behind any tick already running, on the same thread.
    QMetaObject::invokeMethod(
        pump,
        [p = pump, self = this, completion = std::move(completion)] {
            const Ending ending = p->finish();
            QMetaObject::invokeMethod(
                self,
                [self, completion, ending] {
                    --self->dueEndings;
                    self->tell(ending);
                    if (completion)
                        completion(ending.file);
                },
                Qt::QueuedConnection);
            // Counted as finished once its ending is queued, so whoever waits
            // for it can deliver that ending next.
            std::lock_guard guard(self->finishLock);
            --self->finishing;
            self->finished.notify_all();
        },
        Qt::QueuedConnection);
}

void ClipRecorder::writingFailedIn(quint64 clip)
{
    // Stopped meanwhile, and perhaps another clip begun: nothing to end.
    if (!recording || clip != clipSerial)
        return;
    emit writingFailed();
    if (recording && clip == clipSerial)
        stop({});
}

int ClipRecorder::pumpNow(int frames)
{
    if (!recording)
        return 0;
    int appended = 0;
    QMetaObject::invokeMethod(pump, [&] { appended = pump->runNow(frames); }, Qt::BlockingQueuedConnection);
    return appended;
}

bool ClipRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // A feed removed with deleteLater is let go before its destructor runs.
    if (event->type() == QEvent::DeferredDelete && watched == recordedFeed.data() && source)
        source->close();
    return QObject::eventFilter(watched, event);
}

void ClipRecorder::detachFeed()
{
    for (const QMetaObject::Connection &link : std::as_const(feedLinks))
        disconnect(link);
    feedLinks.clear();
    if (CameraFeed *feed = recordedFeed.data()) {
        feed->removeEventFilter(this);
        feed->holdFullSize(this, false);
    }
    if (source)
        source->close();
    source.reset();
}

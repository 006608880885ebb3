// A quit whose work is stuck: a pool job, an evidence write or a clip's close
// that never ends and never reports. Time is the quit's own, passed by its looks.
#include "core/ClipMedia.h"
#include "core/EvidenceStore.h"
#include "fakes/FakeQuitTime.h"
#include "loop/LoopEnv.h"
#include "ops/ClipRecorder.h"
#include "platform/QuitWaits.h"
#include <QRandomGenerator>
#include <QThreadPool>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <future>
#include <thread>

namespace {

// A job that holds until let go (`free` lets go of whatever else holds);
// let go at the latest when this goes, or after a minute, so a quit that
// waits for it for ever fails instead of hanging the run.
struct StuckJob
{
    explicit StuckJob(std::function<void()> free = {}) : free(std::move(free))
    {
        watchdog = std::thread([this] {
            if (gate.wait_for(std::chrono::minutes(1)) == std::future_status::timeout)
                letGo();
        });
    }
    ~StuckJob()
    {
        letGo();
        watchdog.join();
    }
    void letGo()
    {
        std::call_once(once, [this] {
            if (free)
                free();
            release.set_value();
        });
    }
    void hold() const { gate.wait(); }

    std::function<void()> free;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::once_flag once;
    std::thread watchdog;
};

class StuckQuit : public LoopEnv
{
protected:
    // A quit on this test's time, ending as the process would: it notes
    // when, and lets `job` go.
    QuitWaits quitEndingWith(StuckJob &job, std::function<void()> renew = {})
    {
        return QuitWaits(
            std::move(renew),
            [this, &job] {
                ended.push_back(time.seconds());
                job.letGo();
            },
            &time);
    }

    FakeQuitTime time;
    std::vector<double> ended;
};

} // namespace

// The controller waits for the shared pool three times and the program a
// fourth: one stuck job is given up on once, 25 s after the quit began, the
// process ends there, and no wait renews the quitting mark meanwhile.
TEST_F(StuckQuit, OneStuckPoolJobEndsTheQuit25sInWithoutRenewingTheMark)
{
    StuckJob job;
    QThreadPool::globalInstance()->start([&job] { job.hold(); });
    std::vector<double> renewed;
    QuitWaits waits = quitEndingWith(job, [&] { renewed.push_back(time.seconds()); });
    manager->finishAtQuit(waits);
    EXPECT_DOUBLE_EQ(time.seconds(), 25);
    waits.waitOrEnd("pool", [](int ms) { return QThreadPool::globalInstance()->waitForDone(ms); });
    EXPECT_EQ(ended, std::vector<double>{25}) << "the process ends when the pool is given up on";
    EXPECT_EQ(renewed, std::vector<double>{}) << "the mark was renewed with no work done";
}

// The evidence writer stuck on a disk that no longer answers: the store's
// destructor at quit waits as long as the quit does and then ends the
// process as the program's last wait does, instead of holding it for ever.
TEST_F(StuckQuit, AnEvidenceWriteStuckAtQuitEndsTheProcessAsTheQuitDoes)
{
    StuckJob job;
    std::atomic<bool> writing = false;
    auto store = std::make_unique<EvidenceStore>(places.evidenceDir(), &clock);
    EvidenceFiles files = EvidenceFiles::disk();
    files.writeTemp = [&, disk = files.writeTemp](const QString &dir, const QByteArray &bytes) {
        writing = true;
        job.hold();
        return disk(dir, bytes);
    };
    store->setFiles(files);
    EvidenceShot shot;
    shot.frame = QImage(64, 48, QImage::Format_RGB32);
    shot.frame.fill(Qt::darkGreen);
    shot.trigger = "MANUAL";
    store->save(shot, nullptr, [](const EvidenceResult &) {});
    ASSERT_TRUE(waitUntil([&] { return writing.load(); }, 20000));

    QuitWaits waits = quitEndingWith(job);
    store.reset();
    EXPECT_EQ(ended, std::vector<double>{25});
}

// The daily log's disk stops answering (here its file is a pipe nobody
// reads): the quit's flush is given up on 25 s in, and the controller's
// destructor, which would flush again, ends the process there.
TEST_F(StuckQuit, ADailyLogThatNoLongerWritesEndsTheQuit25sIn)
{
    manager->flushDiskLog();
    const QByteArray log = QFile::encodeName(places.evidenceDir() + "/activity-20260314.log");
    ::unlink(log.constData());
    ASSERT_EQ(::mkfifo(log.constData(), 0600), 0);
    int reader = -1;
    StuckJob disk([&] { reader = ::open(log.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    manager->post("A LINE FOR A DISK THAT NO LONGER ANSWERS", LogEntry::Level::info);

    {
        QuitWaits waits = quitEndingWith(disk);
        manager->finishAtQuit(waits);
        EXPECT_DOUBLE_EQ(time.seconds(), 25);
        manager.reset();
    }
    EXPECT_EQ(ended, std::vector<double>{25});
    ::close(reader);
}

namespace {

// A quit's time that keeps step with a clip's writer: each paced write
// waits for the quit's time to reach it, and a look lets time pass only once
// the writer waits for a later moment, so a quit looking faster than the
// writer runs never leaves it behind. Unpaced, the writer writes in real time.
class PacedWrites final : public QuitTime
{
public:
    qint64 nowMs() const override
    {
        std::lock_guard guard(lock);
        return ms;
    }
    int look(int slice) override
    {
        std::unique_lock guard(lock);
        ms += slice;
        moved.notify_all();
        moved.wait_for(guard, std::chrono::minutes(1), [this] { return heldUntil > ms || unpaced; });
        return unpaced ? 1000 : 0;
    }
    double seconds() const { return nowMs() / 1000.0; }

    // On the writer's thread: the next write at `atMs` of the quit's time.
    void writeAt(qint64 atMs)
    {
        std::unique_lock guard(lock);
        heldUntil = atMs;
        moved.notify_all();
        // Not for ever: a quit that no longer looks would hold the run.
        moved.wait_for(guard, std::chrono::seconds(30), [this] { return ms >= heldUntil; });
    }
    // On the writer's thread: a write that never comes back by itself.
    void stuck(StuckJob &job)
    {
        {
            std::lock_guard guard(lock);
            heldUntil = std::numeric_limits<qint64>::max();
            moved.notify_all();
        }
        job.hold();
        unpace();
    }
    void unpace()
    {
        std::lock_guard guard(lock);
        unpaced = true;
        moved.notify_all();
    }
    bool paced() const
    {
        std::lock_guard guard(lock);
        return !unpaced;
    }

private:
    mutable std::mutex lock;
    std::condition_variable moved;
    qint64 ms = 0;
    qint64 heldUntil = 0;
    bool unpaced = false;
};

FramePtr noise(int width, int height)
{
    auto f = Frame::allocate(Frame::Format::BGRA, width, height);
    for (int y = 0; y < height; ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(f->mutablePlane(0) + y * f->stride(0)), width);
    return f;
}

} // namespace

// A clip closed at quit on a disk that stalls. A close that keeps writing,
// its first four writes 10 s apart, is waited for and leaves the whole clip; one whose disk stops answering ends the process 25 s after its last
// write instead of holding the quit for ever.
TEST_F(StuckQuit, AClipsCloseAtQuitIsWaitedForWhileItWritesAndEndsTheProcessWhenItStops)
{
    struct Row
    {
        const char *what;
        int writesBeforeStuck; // -1: never stuck
        std::vector<double> ended;
    };
    const Row rows[] = {
        {"a slow disk, a write every 10 s", -1, {}},
        {"a disk that answers no write of the close", 0, {25}},
        {"a disk that stops after two slow writes", 2, {45}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CameraFeed feed(QUrl("http://127.0.0.1:8080/video"), "Porch", 1, &clock);
        feed.setLatestFrame(noise(320, 240));
        PacedWrites time;
        StuckJob disk;
        std::atomic<bool> closing = false;
        std::atomic<int> writes = 0;
        auto recorder = std::make_unique<ClipRecorder>(platform);
        recorder->setDisk({{}, [&](int fd, const void *bytes, size_t size) {
                               if (closing && time.paced()) {
                                   const int n = writes++;
                                   if (n == row.writesBeforeStuck)
                                       time.stuck(disk);
                                   else if (n < 4)
                                       time.writeAt((n + 1) * 10000);
                                   else
                                       time.unpace();
                               }
                               return ::write(fd, bytes, size);
                           }});
        clock.advance(1);
        const std::optional<QString> clip = recorder->start(&feed);
        ASSERT_TRUE(clip);
        // Less than a fragment: the whole clip is written by its close.
        int frames = 0;
        for (int i = 0; i < 45; ++i) {
            feed.setLatestFrame(noise(320, 240));
            frames = recorder->pumpNow(1);
        }
        ASSERT_LT(frames, 60);
        {
            QuitWaits waits(
                {},
                [&] {
                    ended.push_back(time.seconds());
                    disk.letGo();
                },
                &time);
            closing = true;
            recorder.reset();
        }
        EXPECT_EQ(ended, row.ended);
        ended.clear();
        if (!row.ended.empty())
            continue;
        ASSERT_GE(writes.load(), 5) << "a close longer than the quit's silence";
        EXPECT_GE(time.seconds(), 40);
        const ClipMeta meta = ClipMedia::read(*clip);
        EXPECT_FALSE(meta.poster.isNull());
        EXPECT_NEAR(meta.duration, frames / 30.0, 0.001) << "the clip is whole";
        QFile::remove(*clip);
    }
}

// A quit whose work is stuck: a pool job, an evidence write or a clip's close
// that never ends and never reports. Time is the quit's own, passed by its looks.
#include "core/ClipMedia.h"
#include "core/EvidenceStore.h"
#include "fakes/FakeQuitTime.h"
#include "harden/SealedEnv.h"
#include "platform/Defaults.h"
#include "ops/ClipRecorder.h"
#include "platform/QuitWaits.h"
#include <QLockFile>
#include <QRandomGenerator>
#include <QThreadPool>
#include <condition_variable>
#include <cstring>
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
    QuitWaits quitEndingWith(StuckJob &job, std::function<void(qint64)> renew = {})
    {
        // The settings are really saved, quickly: no time of the quit passes.
        time.realFor = {"settings"};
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
    QuitWaits waits = quitEndingWith(job, [&](qint64 at) { renewed.push_back(at / 1000.0); });
    manager->finishAtQuit(waits);
    EXPECT_DOUBLE_EQ(time.seconds(), 25);
    waits.waitOrEnd("pool", [](int ms) { return QThreadPool::globalInstance()->waitForDone(ms); });
    EXPECT_EQ(ended, std::vector<double>{25}) << "the process ends when the pool is given up on";
    ASSERT_TRUE(waits.renewedWithin(60000));
    EXPECT_TRUE(std::all_of(renewed.begin(), renewed.end(), [](double at) { return at == 0; }))
        << "the mark was renewed with no work done";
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
    int look(const char *, int slice) override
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

namespace {

class QuitRule : public SealedEnv
{
protected:
    // A one-camera wall recording by hand, `frames` frames in.
    QString recording(int frames = 10)
    {
        const QString clip = recordPorch();
        if (!clip.isEmpty())
            manager->recorder()->pumpNow(frames);
        return clip;
    }
};

// A quit's time that passes only while the work a test holds is stuck and
// the quit waits for that kind of work; every other wait is real, as the
// work it waits for really runs.
class HeldTime final : public QuitTime
{
public:
    HeldTime(const char *stuckWork, const std::atomic<bool> &stuck) : stuckWork(stuckWork), stuck(stuck) {}
    qint64 nowMs() const override { return ms; }
    int look(const char *work, int slice) override
    {
        if (!stuck || std::strcmp(work, stuckWork) != 0)
            return slice;
        ms += slice;
        return 0;
    }
    double seconds() const { return ms / 1000.0; }

private:
    const char *const stuckWork;
    const std::atomic<bool> &stuck;
    std::atomic<qint64> ms = 0;
};

// What a row holds stuck, and what it keeps until the quit is over.
struct Stuck
{
    StuckJob job;
    std::atomic<bool> reached = false; // the stuck step was taken
    std::atomic<bool> closing = false;
    std::unique_ptr<EvidenceStore> store;
    std::unique_ptr<QLockFile> settingsLock;
    int logReader = -1;
    QString clip;
};

} // namespace

// Each write and wait of a quit held in turn, as a disk that stops answering
// holds it: the quit ends 25 s after the last sign of progress of any of its
// work, whichever step it was in, and the process ends there. The mark's
// renewal held for good holds nothing else: the quit's work ends as it would.
// Steps run as the program runs them: the controller's turns, its
// destructor, the pool and the settings.
TEST_F(QuitRule, EveryStepOfTheQuitIsGivenUpOn25sAfterTheLastProgress)
{
    struct Row
    {
        const char *what;
        const char *stuckWork; // the quit's wait that finds it stuck
        const char *endsIn;    // the step of the quit that ends the process; nullptr: any
        std::function<void(Stuck &)> arrange;
        bool renewalHeld = false;
    };
    const Row rows[] = {
        {"the seal of the clip under way", "pool", nullptr,
         [this](Stuck &s) {
             sealingOn();
             s.clip = recording();
             Vault::beforeReplacing([&s](const QString &target) {
                 if (target == s.clip) {
                     s.reached = true;
                     s.job.hold();
                 }
             });
         }},
        {"the close of the clip under way", "recorder", "controller",
         [this](Stuck &s) {
             manager->recorder()->setDisk({{}, [&s](int fd, const void *bytes, size_t size) {
                                                  if (s.closing) {
                                                      s.reached = true;
                                                      s.job.hold();
                                                  }
                                                  return ::write(fd, bytes, size);
                                              }});
             s.clip = recording();
         }},
        {"an evidence write", "evidence", "evidence store",
         [this](Stuck &s) {
             s.store = std::make_unique<EvidenceStore>(places.evidenceDir(), &clock);
             EvidenceFiles files = EvidenceFiles::disk();
             files.writeTemp = [&s, disk = files.writeTemp](const QString &dir, const QByteArray &bytes) {
                 s.reached = true;
                 s.job.hold();
                 return disk(dir, bytes);
             };
             s.store->setFiles(files);
             EvidenceShot shot;
             shot.frame = QImage(64, 48, QImage::Format_RGB32);
             shot.frame.fill(Qt::darkGreen);
             shot.trigger = "MANUAL";
             s.store->save(shot, nullptr, [](const EvidenceResult &) {});
             ASSERT_TRUE(waitUntil([&s] { return s.reached.load(); }));
         }},
        {"the daily log's flush", "log", "controller",
         [this](Stuck &s) {
             manager->flushDiskLog();
             const QByteArray log = QFile::encodeName(places.evidenceDir() + "/activity-20260314.log");
             ::unlink(log.constData());
             ASSERT_EQ(::mkfifo(log.constData(), 0600), 0);
             s.job.free = [&s, log] { s.logReader = ::open(log.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); };
             manager->post("A LINE FOR A DISK THAT NO LONGER ANSWERS", LogEntry::Level::info);
             s.reached = true;
         }},
        {"the settings save", "settings", "turns",
         [this](Stuck &s) {
             // Another writer holds the settings file's lock, as a save
             // stuck on its disk would.
             s.settingsLock = std::make_unique<QLockFile>(defaults->fileName() + ".lock");
             ASSERT_TRUE(s.settingsLock->tryLock(0));
             s.job.free = [&s] { s.settingsLock->unlock(); };
             defaults->set("voiceMuted", true);
             s.reached = true;
         }},
        {"the renewal of the quitting mark, with a clip under way to close and seal", "", "",
         [this](Stuck &s) {
             sealingOn();
             s.clip = recording();
             s.reached = true;
         },
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        make();
        Stuck stuck;
        HeldTime time(row.stuckWork, stuck.reached);
        row.arrange(stuck);
        if (HasFatalFailure())
            return;
        std::optional<double> endedAt;
        double lastProgress = 0; // as the process ends
        const char *step = "";
        std::string endedIn;
        std::vector<double> renewed;
        std::mutex renewing;
        QuitWaits *quit = nullptr;
        {
            QuitWaits waits(
                [&, gate = stuck.job.gate, held = row.renewalHeld](qint64 at) {
                    // Let go only after this row: nothing of it may be touched then.
                    if (held) {
                        gate.wait();
                        return;
                    }
                    std::lock_guard guard(renewing);
                    renewed.push_back(at / 1000.0);
                },
                [&] {
                    if (!endedAt) {
                        endedAt = time.seconds();
                        endedIn = step;
                        EXPECT_TRUE(quit->renewedWithin(60000));
                        std::lock_guard guard(renewing);
                        lastProgress = renewed.empty() ? 0 : renewed.back();
                    }
                    stuck.job.letGo();
                },
                &time);
            quit = &waits;
            stuck.closing = true;
            step = "turns";
            manager->finishAtQuit(waits);
            step = "controller";
            manager.reset();
            step = "evidence store";
            stuck.store.reset();
            step = "pool";
            waits.waitOrEnd("pool", [](int ms) { return QThreadPool::globalInstance()->waitForDone(ms); });
            step = "settings";
            waits.runOrEnd("settings", [this] { defaults->sync(); });
            if (!row.renewalHeld) {
                ASSERT_TRUE(waits.renewedWithin(60000));
            }
        }
        EXPECT_TRUE(stuck.reached);
        if (row.renewalHeld) {
            EXPECT_FALSE(endedAt) << "nothing but the renewal was held";
            EXPECT_EQ(stuck.job.gate.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
                << "the quit ended only once its renewal was let go";
            EXPECT_TRUE(Vault::isSealed(stuck.clip));
        } else {
            ASSERT_TRUE(endedAt) << "the process was not ended";
            if (row.endsIn) {
                EXPECT_EQ(endedIn, row.endsIn);
            }
            EXPECT_DOUBLE_EQ(*endedAt, lastProgress + 25);
        }
        stuck.job.letGo();
        Vault::beforeReplacing({});
        if (stuck.logReader >= 0) {
            ::close(stuck.logReader);
            ::unlink(QFile::encodeName(places.evidenceDir() + "/activity-20260314.log").constData());
        }
        Vault::setSealingEnabled(false);
    }
}

// A recording stopped an instant before the quit, its clip still being
// finished when the controller goes: the clip is told in the day's log as a
// stopped clip always is, and sealed, whether the quit's turns ran first or
// the controller went at once; a clip its disk lost says so once.
TEST_F(QuitRule, AClipStoppedJustBeforeTheQuitIsToldAndSealed)
{
    struct Row
    {
        const char *what;
        bool turns;     // the quit's turns ran before the controller went
        bool diskFails; // its close meets a full disk
    };
    const Row rows[] = {
        {"after the quit's turns", true, false},
        {"the controller gone at once", false, false},
        {"after the quit's turns, its disk full", true, true},
        {"the controller gone at once, its disk full", false, true},
    };
    const QString log = places.evidenceDir() + "/activity-20260314.log";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(log);
        make();
        sealingOn();
        std::atomic<bool> full = false;
        manager->recorder()->setDisk({{}, [&full](int fd, const void *bytes, size_t size) -> ssize_t {
                                          if (full) {
                                              errno = ENOSPC;
                                              return -1;
                                          }
                                          return ::write(fd, bytes, size);
                                      }});
        const QString clip = recording();
        ASSERT_FALSE(clip.isEmpty());
        const QString name = QFileInfo(clip).fileName();
        full = row.diskFails;
        manager->toggleRecording();
        ASSERT_FALSE(manager->recorder()->isRecording());
        {
            QuitWaits waits(nullptr, {});
            if (row.turns)
                manager->finishAtQuit(waits);
            manager.reset();
            waits.waitOrEnd("pool", [](int ms) { return QThreadPool::globalInstance()->waitForDone(ms); });
        }
        QFile day(log);
        ASSERT_TRUE(day.open(QIODevice::ReadOnly));
        const QString said = QString::fromUtf8(day.readAll());
        if (row.diskFails) {
            EXPECT_EQ(said.count("CLIP LOST — NO SPACE LEFT ON THE DISK: " + name), 1) << said.toStdString();
            EXPECT_FALSE(said.contains("RECORDING SAVED")) << said.toStdString();
            EXPECT_FALSE(QFileInfo::exists(clip));
        } else {
            EXPECT_EQ(said.count("RECORDING SAVED → " + name), 1) << said.toStdString();
            EXPECT_TRUE(Vault::isSealed(clip));
        }
        Vault::setSealingEnabled(false);
    }
}

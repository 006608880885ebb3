// A quit whose work is stuck: a pool job or an evidence write that never
// ends and never reports. Time is the quit's own, passed by its looks.
#include "core/EvidenceStore.h"
#include "fakes/FakeQuitTime.h"
#include "loop/LoopEnv.h"
#include "platform/QuitWaits.h"
#include <QThreadPool>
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

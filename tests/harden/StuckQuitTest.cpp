// A quit whose work is stuck: a pool job or an evidence write that never
// ends and never reports. Time is the quit's own, passed by its looks.
#include "core/EvidenceStore.h"
#include "fakes/FakeQuitTime.h"
#include "loop/LoopEnv.h"
#include "platform/QuitWaits.h"
#include <QThreadPool>
#include <chrono>
#include <future>
#include <thread>

namespace {

// A job that holds until let go; let go at the latest when this goes, or
// after a minute, so a quit that waits for it for ever fails instead of
// hanging the run.
struct StuckJob
{
    StuckJob()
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
        std::call_once(once, [this] { release.set_value(); });
    }
    void hold() const { gate.wait(); }

    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::once_flag once;
    std::thread watchdog;
};

using StuckQuit = LoopEnv;

} // namespace

// The controller waits for the shared pool three times and the program a
// fourth: one stuck job is given up on once, 25 s after the quit began, the
// process ends there, and no wait renews the quitting mark meanwhile.
TEST_F(StuckQuit, OneStuckPoolJobEndsTheQuit25sInWithoutRenewingTheMark)
{
    StuckJob job;
    QThreadPool::globalInstance()->start([&job] { job.hold(); });
    FakeQuitTime time;
    std::vector<double> renewed, ended;
    QuitWaits waits([&] { renewed.push_back(time.seconds()); },
                    [&] {
                        ended.push_back(time.seconds());
                        job.letGo();
                    },
                    &time);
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

    FakeQuitTime time;
    std::vector<double> ended;
    QuitWaits waits({},
                    [&] {
                        ended.push_back(time.seconds());
                        job.letGo();
                    },
                    &time);
    store.reset();
    EXPECT_EQ(ended, std::vector<double>{25});
}

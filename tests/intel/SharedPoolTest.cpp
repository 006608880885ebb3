#include "intel/IntelEnv.h"
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {
using Findings = VisionBackend::Findings;

// Qt's raster painter splits a large fill into parts on the shared pool
// (QThreadPool::globalInstance()) and waits for them: a look that holds the
// shared pool's threads holds the window's painting until it ends.
class SharedPool : public IntelEnv
{
protected:
    void SetUp() override
    {
        IntelEnv::SetUp();
        // A small machine: the shared pool has one thread.
        was = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->setMaxThreadCount(was);
        IntelEnv::TearDown();
    }
    int was = 0;
};

// Opens a held look if the paint is not done in time, so a failing test ends.
class Watchdog
{
public:
    explicit Watchdog(std::function<void()> open)
        : thread([this, open = std::move(open)] {
              std::unique_lock lock(mutex);
              if (!done.wait_for(lock, std::chrono::seconds(10), [this] { return finished; })) {
                  fired = true;
                  lock.unlock();
                  open();
              }
          })
    {
    }
    // True when the watchdog had to open the look.
    bool finish()
    {
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
        return fired;
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool fired = false;
    std::thread thread;
};

// Paints a full-window translucent fill, as a menu's backdrop does; true
// when the paint had to wait for `open` to end the look.
bool paintWaitedFor(const std::function<void()> &open)
{
    Watchdog watchdog(open);
    QImage window(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::black);
    {
        QPainter p(&window);
        p.fillRect(window.rect(), QColor(0, 0, 0, 5));
    }
    return watchdog.finish();
}
} // namespace

TEST_F(SharedPool, TheWindowPaintsWhileALookIsUnderway)
{
    {
        SCOPED_TRACE("a camera's scan");
        vision.hold();
        auto scanning = intel()->scan(frame(), "NET-01");
        ASSERT_TRUE(waitUntil([&] { return vision.analyses() == 1; }));
        EXPECT_FALSE(paintWaitedFor([&] { vision.release(); }));
        vision.release();
        QCoro::waitFor(scanning);
    }
    {
        SCOPED_TRACE("a read's look at another camera's picture");
        QSemaphore gate;
        vision.playStill([&gate] {
            gate.acquire();
            return Findings{};
        });
        auto looking = intel()->lookAt(frame());
        ASSERT_TRUE(waitUntil([&] { return vision.stills() == 1; }));
        EXPECT_FALSE(paintWaitedFor([&] { gate.release(); }));
        gate.release();
        QCoro::waitFor(looking);
        vision.playStill({});
    }
}

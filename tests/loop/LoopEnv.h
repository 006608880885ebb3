#pragma once
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/Frame.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "missions/MissionStore.h"
#include "ops/SoundKit.h"
#include "platform/Places.h"
#include <QCoro/QCoroTask>
#include <QDir>
#include <QSignalSpy>

// A controller with live loopback feeds whose readouts the test sets, and a
// tick that runs to its end (file work included).
class LoopEnv : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        make();
    }

    QList<CameraFeed *> liveWall(const QStringList &names)
    {
        QList<CameraFeed *> feeds = wall(names);
        for (CameraFeed *f : feeds) {
            f->setStatus(CameraFeed::Status::live);
            set(f, 0.5, 0.0);
        }
        return feeds;
    }

    static void set(CameraFeed *f, double luma, double motion)
    {
        CameraFeed::Window w;
        w.luma = luma;
        f->publishWindow(w);
        f->publishMotion({motion, {}, {}});
    }
    static void loud(CameraFeed *f, double dB)
    {
        f->setHasAudio(true);
        f->publishAudio(dB);
    }

    // Makes spec the active mission with an empty tally.
    void useMission(const MissionSpec &spec)
    {
        manager->mission()->upsert(spec);
        manager->mission()->activate(spec.id);
        manager->mission()->resetTally();
    }

    void runTick() { QCoro::waitFor(manager->tick()); }
    // One second passes, each live camera sends its picture anew (a live
    // camera never stops sending), then one pass runs. `atEachSecond` runs
    // as the second begins, before the pictures.
    void step(int passes = 1, const std::function<void()> &atEachSecond = {})
    {
        for (int i = 0; i < passes; ++i) {
            clock.advance(1.0);
            if (atEachSecond)
                atEachSecond();
            for (CameraFeed *f : manager->feeds())
                if (f->status() == CameraFeed::Status::live && !stalled.contains(f))
                    resend(f);
            runTick();
        }
    }
    static void resend(CameraFeed *f)
    {
        if (const FramePtr picture = f->latestFrame())
            f->keepPicture(picture, {}, nullptr);
    }
    // Live cameras that send nothing: their connection is open, their stream stalled.
    QSet<const CameraFeed *> stalled;

    // A grey BGRA frame: a checker of 10-pixel blocks (40 / 100) plus `shift`.
    static FramePtr pattern(int shift = 0, int width = 240, int height = 140)
    {
        auto f = Frame::allocate(Frame::Format::BGRA, width, height);
        for (int y = 0; y < height; ++y) {
            uint8_t *row = f->mutablePlane(0) + y * f->stride(0);
            for (int x = 0; x < width; ++x) {
                const int v = std::clamp(((x / 10 + y / 10) % 2 ? 100 : 40) + shift, 0, 255);
                row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = uint8_t(v);
                row[x * 4 + 3] = 255;
            }
        }
        return f;
    }
    static FramePtr flatFrame(int v)
    {
        auto f = Frame::allocate(Frame::Format::BGRA, 240, 140);
        std::fill(f->mutablePlane(0), f->mutablePlane(0) + f->stride(0) * 140, uint8_t(v));
        return f;
    }

    int countLog(const QString &needle) const
    {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text.contains(needle) ? 1 : 0;
        return n;
    }
    int countActivity(const QString &needle) const
    {
        int n = 0;
        for (const ActivityEntry &e : manager->activity())
            n += e.text.contains(needle) ? 1 : 0;
        return n;
    }
    QStringList evidenceFiles(const QString &filter = QStringLiteral("*.jpg")) const
    {
        return QDir(places.evidenceDir()).entryList({filter}, QDir::Files, QDir::Name);
    }
    std::optional<Snapshot> await(QCoro::Task<std::optional<Snapshot>> task)
    {
        return QCoro::waitFor(std::move(task));
    }
};

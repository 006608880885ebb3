/*
 * Gives the analyst and chat tests a controller that talks to two loopback servers. SetUp starts
 * the servers, stores their addresses in the defaults, then builds the controller and wires its
 * engines; a test goes on to write a key, add cameras, queue answers and run tasks through finish.
 * The wall clock and the pending delays are two separate fakes, each advanced by the test itself.
 */
#pragma once
#include "core/ControllerEnv.h"
#include "fakes/FakeChatServer.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "intel/SpendMeter.h"
#include "missions/ChatEngine.h"
#include "missions/MissionStore.h"
#include "ops/OpsEngine.h"
#include "platform/SmallFile.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A wired controller whose cloud service and local model server are one
// loopback stand-in each.
class AnalystEnv : public ControllerEnv
{
protected:
    void SetUp() override
    {
        // A server has an address only once it listens, and both addresses are stored before the
        // controller is built.
        ControllerEnv::SetUp();
        ASSERT_TRUE(cloud.listen());
        ASSERT_TRUE(localServer.listen());
        defaults->set("openRouterURL", cloud.baseURL());
        defaults->set("localModelURL", localServer.baseURL() + "/v1");
        make();
        wire();
    }

    // The engines belong to the manager, so a test that calls make() again must call this again
    // too.
    void wire()
    {
        manager->intel()->host = manager.get();
        manager->analyst()->host = manager.get();
        manager->ops()->manager = manager.get();
        manager->mission()->manager = manager.get();
        manager->chat()->manager = manager.get();
    }

    void writeKey(const QByteArray &key)
    {
        // The bytes go out unchanged, blanks and line ends included, so a test can check how they
        // are trimmed. The file is closed on return, ready to be read.
        QFile f(places.configFile("openrouter.key"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(key);
    }

    CloudAnalyst &analyst() const { return *manager->analyst(); }

    // Local cameras CAM-01 ... on the wall: what the analyst keeps of a
    // camera is kept in its watch.
    QList<CameraFeed *> localCameras(int count)
    {
        QList<CameraFeed *> feeds;
        for (int i = 0; i < count; ++i)
            feeds << new CameraFeed(CaptureDevice{QString("usb-cam-%1").arg(i), QString("Camera %1").arg(i),
                                                  QString("/dev/video%1").arg(90 + i)},
                                    i, &clock, manager.get());
        manager->setFeeds(feeds);
        return feeds;
    }

    // Runs a task to its end; `advance` seconds of fake time pass once the
    // stand-in has seen a new request (a time-out).
    template <typename T> void finish(T &&task, FakeChatServer *hangs = nullptr, double advance = 0)
    {
        bool done = false;
        // Counted before the wait, so requests of earlier tasks do not pass for the new one.
        const qsizetype before = hangs ? hangs->requests.size() : 0;
        auto then = task.then([&](auto &&...) { done = true; });
        if (hangs) {
            ASSERT_TRUE(waitUntil([&] { return hangs->requests.size() > before; }));
            delay.advance(advance);
        }
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    void analyze(const QString &trigger = "LIVE WATCH", bool explicitRequest = false)
    {
        finish(analyst().analyze(frame(), "CAM-01", "Luma 40%", trigger, false, explicitRequest));
    }

    static QImage frame()
    {
        QImage img(640, 360, QImage::Format_RGB32);
        img.fill(QColor(90, 120, 60));
        return img;
    }

    // A reply of the analyst's JSON shape.
    static QString reply(const QString &observation, const QString &delta = "NONE", bool match = false,
                         const QString &subject = "", int count = 0, int priority = 1,
                         const QStringList &tags = {})
    {
        // The defaults describe a dull read: no change, no match, nothing counted, priority 1.
        return QString::fromUtf8(QJsonDocument(QJsonObject{
                                                   {"observation", observation},
                                                   {"delta", delta},
                                                   {"match", match},
                                                   {"subject", subject},
                                                   {"count_delta", count},
                                                   {"priority", priority},
                                                   {"tags", QJsonArray::fromStringList(tags)},
                                               })
                                     .toJson(QJsonDocument::Compact));
    }

    // System-log texts, oldest first.
    QStringList logLines() const
    {
        QStringList out;
        // The controller's log runs newest first; prepending turns it round.
        for (const LogEntry &e : manager->log())
            out.prepend(e.text);
        return out;
    }
    QStringList diskLines() const
    {
        // Lines still waiting to be written must reach the file before it is read. The date in the
        // name is the fake clock's day, and a missing file gives an empty list.
        manager->flushDiskLog();
        QFile f(places.evidenceDir() + "/activity-20260314.log");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    FakeChatServer cloud;
    FakeChatServer localServer;
};

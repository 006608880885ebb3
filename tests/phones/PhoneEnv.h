/*
 * Builds a device manager and its Android bridge over scripted adb calls, loopback servers and
 * fake time, and lets a test run a scan and look at the outcome. A test scripts its phones with
 * listDevices(), script() and phone(), runs scan(), then reads said(), posted() or wallURLs().
 * Answers and servers do not belong to the manager, so calling make() again within a test acts as
 * the program's next launch. Changed settings reach the bridge only through configure(), which
 * make() calls.
 */
#pragma once
#include "core/DeviceManager.h"
#include "fakes/ProbeServer.h"
#include "fakes/TestEnv.h"
#include "links/AndroidBridge.h"
#include "phones/FakeAdb.h"
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <memory>

// A controller whose bridge drives a fake adb; companion fakes listen on
// loopback ports picked per test.
class PhoneEnv : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        adb = std::make_unique<FakeAdb>(home() + "/tools");
        QFile apk(home() + "/prism.apk");
        apk.open(QIODevice::WriteOnly);
        apk.write("PK");
        apk.close();
        // The tunnel side: one loopback server whose port becomes the first
        // tunnel port of the run.
        tunnel = std::make_unique<ProbeServer>();
        ASSERT_TRUE(tunnel->listen("127.0.0.1", 0));
        settings.adbCandidates = {adb->path};
        settings.pingCandidates = {};
        settings.apkPath = home() + "/prism.apk";
        settings.firstTunnelPort = tunnel->port();
        portHolder = std::make_unique<ProbeServer>();
        ASSERT_TRUE(portHolder->listen("127.0.0.250", 0));
        settings.companionPort = portHolder->port();
        make();
    }
    void TearDown() override
    {
        manager.reset();
        TestEnv::TearDown();
    }

    void make()
    {
        // The old manager goes before its successor is built, so the two never use the platform at
        // the same time. The bridge pointer is borrowed from the manager: a copy taken before
        // make() must not be used after it.
        manager.reset();
        manager = std::make_unique<DeviceManager>(platform);
        bridge = manager->android();
        bridge->manager = manager.get();
        bridge->configure(settings);
        bridge->boot();
    }

    // A phone's companion app on 127.0.0.n; every phone uses the one
    // companion port of this test.
    ProbeServer &phone(int n, int shotStatus)
    {
        auto server = std::make_unique<ProbeServer>();
        server->answer("/shot", shotStatus);
        server->answer("/video", 200);
        if (!server->listen(QStringLiteral("127.0.0.%1").arg(n), quint16(settings.companionPort)))
            ADD_FAILURE() << "cannot listen on 127.0.0." << n;
        companionServers.push_back(std::move(server));
        return *companionServers.back();
    }
    QString lan(int n, const char *path = "/video") const
    {
        return QStringLiteral("http://127.0.0.%1:%2%3").arg(n).arg(settings.companionPort).arg(path);
    }
    QString tunnelURL(int offset = 0) const
    {
        return QStringLiteral("http://127.0.0.1:%1/video").arg(settings.firstTunnelPort + offset);
    }

    // Scripts the usual answers of a phone with the app current.
    void script(const QString &serial, const QString &model, const QString &route = {})
    {
        // The lists must match the bridge's calls word for word, since an argument list without a
        // script gets empty output.
        adb->on({"-s", serial, "shell", "getprop", "ro.product.model"}, model + "\n");
        if (!route.isEmpty())
            adb->on({"-s", serial, "shell", "ip", "route"}, route);
        adb->on({"-s", serial, "shell", "pm", "list", "packages", "com.brant.prism"}, "package:com.brant.prism\n");
        // The pipe sits inside a single argument; the fake does not run it and just returns the
        // line that grep would leave.
        adb->on({"-s", serial, "shell", "dumpsys package com.brant.prism | grep versionCode"},
                "    versionCode=2 minSdk=26 targetSdk=34\n");
    }
    void listDevices(const QStringList &serials)
    {
        QString text = "List of devices attached\n";
        for (const QString &s : serials)
            text += s + "\tdevice\n";
        adb->on({"devices"}, text);
    }

    // Runs a pass to its end, moving the fake time on while it sleeps.
    bool drive(QCoro::Task<> task, const std::function<void()> &each = {}, int limitMs = 60000)
    {
        bool done = false;
        // The flag is set by reference, so this continuation has to live as long as the loop
        // below.
        auto after = task.then([&done] { done = true; });
        QDeadlineTimer deadline(limitMs);
        while (!done && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (each)
                each();
            // Fake time moves only while something sleeps on it. Child processes and sockets still
            // need real time, which the event loop and the short sleep give them.
            if (delay.pending() > 0)
                delay.advance(1.0);
            QThread::msleep(1);
        }
        return done;
    }
    bool scan(const std::function<void()> &each = {}) { return drive(bridge->scan(), each); }
    // Lets a pass someone else started run to its end.
    bool settle(int limitMs = 60000)
    {
        QDeadlineTimer deadline(limitMs);
        while (bridge->isScanning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (delay.pending() > 0)
                delay.advance(1.0);
            QThread::msleep(1);
        }
        return !bridge->isScanning();
    }

    QStringList said() const
    {
        QStringList out;
        // Prepending turns the order of activity() around.
        for (const ActivityEntry &e : manager->activity())
            out.prepend(e.text);
        return out;
    }
    int saidCount(const QString &fragment) const
    {
        int n = 0;
        for (const QString &s : said())
            n += s.contains(fragment) ? 1 : 0;
        return n;
    }
    bool posted(const QString &fragment) const
    {
        for (const LogEntry &e : manager->log())
            if (e.text.contains(fragment))
                return true;
        return false;
    }
    QStringList wallURLs() const
    {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            if (f->isNetwork())
                out << f->networkURL().toString();
        return out;
    }
    // Compares the whole address as text, path and query included, and returns null when no
    // network feed matches.
    CameraFeed *feedAt(const QString &url) const
    {
        for (CameraFeed *f : manager->feeds())
            if (f->isNetwork() && f->networkURL().toString() == url)
                return f;
        return nullptr;
    }

    AndroidBridge::Settings settings;
    std::unique_ptr<FakeAdb> adb;
    std::unique_ptr<ProbeServer> tunnel;
    std::unique_ptr<ProbeServer> portHolder;
    // Held by pointer so that the references phone() hands out stay valid when the vector grows.
    std::vector<std::unique_ptr<ProbeServer>> companionServers;
    std::unique_ptr<DeviceManager> manager;
    AndroidBridge *bridge = nullptr;
};

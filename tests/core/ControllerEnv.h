/*
 * Builds a DeviceManager over fake keep-awake and notification services and gives it a wall of
 * loopback feeds. A test calls make() first, because wall(), order() and activityTexts() all go
 * through that manager. The fakes are fixture members that outlive each manager, so what they
 * recorded carries over from one make() to the next.
 */
#pragma once
#include "core/DeviceManager.h"
#include "fakes/FakeDesktop.h"
#include "fakes/Printers.h"
#include "fakes/TestEnv.h"
#include "platform/LoginLaunch.h"
#include <QUrl>

// A controller over fake desktop services, with loopback network feeds.
class ControllerEnv : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        platform.keepAwake = &keepAwake;
        platform.loginLaunch = &login;
        platform.notifications = &bus;
    }
    void TearDown() override
    {
        manager.reset();
        TestEnv::TearDown();
    }

    DeviceManager &make()
    {
        // Without this reset the assignment would build the second manager while the first still
        // existed, and both would be competing for DeviceManager::shared.
        manager.reset();
        manager = std::make_unique<DeviceManager>(platform);
        return *manager;
    }

    // Network feeds named A, B, C ... with ids http://127.0.0.1/<name>.
    QList<CameraFeed *> wall(const QStringList &names)
    {
        QList<CameraFeed *> feeds;
        // The size before the append is the index: A gets 0, B 1, C 2.
        for (const QString &n : names)
            feeds << new CameraFeed(QUrl("http://127.0.0.1/" + n), n, int(feeds.size()), &clock, manager.get());
        manager->setFeeds(feeds);
        return feeds;
    }
    static QString idOf(const QString &name) { return "http://127.0.0.1/" + name; }
    QStringList order() const
    {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            out << f->humanName();
        return out;
    }
    QStringList activityTexts() const
    {
        QStringList out;
        for (const ActivityEntry &e : manager->activity())
            out << e.text;
        return out;
    }

    FakeKeepAwake keepAwake;
    AutostartLaunch login{"/usr/bin/kestrel"};
    FakeNotificationBus bus;
    std::unique_ptr<DeviceManager> manager;
};

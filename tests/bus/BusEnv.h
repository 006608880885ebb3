/*
 * Puts a controller on a fake camera backend and gives tests short ways to read its state back.
 * SetUp() plugs the backend into the platform, and the readers then go through the manager, so
 * they need a controller to have been made first. Lookups that find nothing return nullopt,
 * nullptr or an empty string instead of failing the test.
 */
#pragma once
#include "core/ControllerEnv.h"
#include "fakes/FakeCameraBackend.h"
#include <QFile>

// A controller over the fake camera backend, with readers for what it said.
class BusEnv : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        platform.cameras = &backend;
    }

    static CameraDevice camera(const QString &id, const QString &name)
    {
        return CameraDevice{id, name, "/dev/" + id, {CameraFormat{QSize(1920, 1080), {{5, 30, 0}}}}};
    }

    // The system log oldest first, with levels.
    QStringList logTexts() const
    {
        QStringList out;
        // The manager lists its newest entry first, so prepending turns the order round. levelOf()
        // and narrated() walk that same list unreversed.
        for (const LogEntry &e : manager->log())
            out.prepend(e.text);
        return out;
    }
    std::optional<LogEntry::Level> levelOf(const QString &text) const
    {
        for (const LogEntry &e : manager->log())
            if (e.text == text)
                return e.level;
        return std::nullopt;
    }
    std::optional<ActivityEntry> narrated(const QString &text) const
    {
        for (const ActivityEntry &e : manager->activity())
            if (e.text == text)
                return e;
        return std::nullopt;
    }
    QStringList codes() const
    {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            out << f->shortCode();
        return out;
    }
    QStringList ids() const
    {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            out << f->id();
        return out;
    }
    CameraFeed *feed(const QString &id) const
    {
        for (CameraFeed *f : manager->feeds())
            if (f->id() == id)
                return f;
        return nullptr;
    }
    QString diskLog()
    {
        // Flushed first so that lines still held in memory are in the file before it is read.
        manager->flushDiskLog();
        // The file name takes its day from the fixture's clock, not the system's. A file that
        // cannot be opened reads as an empty log.
        QFile f(places.evidenceDir() + "/activity-" + clock.now().toString("yyyyMMdd") + ".log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    FakeCameraBackend backend;
};

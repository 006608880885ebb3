#include "fakes/TestEnv.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

void TestEnv::SetUp()
{
    tmp = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(tmp->isValid());
    const QString root = tmp->path();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/.local/share"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/.cache"));
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/run"));
    qunsetenv("XDG_PICTURES_DIR");
    qunsetenv("XDG_VIDEOS_DIR");
    // A controller that boots looks for phones: it finds an adb that lists
    // none, so the machine's own adb server is never started by a test.
    QDir().mkpath(root + "/sdk/platform-tools");
    QFile adb(root + "/sdk/platform-tools/adb");
    if (adb.open(QIODevice::WriteOnly)) {
        adb.write("#!/bin/sh\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
        adb.close();
        adb.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("ANDROID_HOME", QFile::encodeName(root + "/sdk"));
    reopenDefaults();
    platform.clock = &clock;
    platform.delay = &delay;
    platform.places = &places;
    audio = std::make_unique<AudioOutput>(&clock, &delay);
    platform.audio = audio.get();
    platform.speech = &speech;
}

void TestEnv::reopenDefaults()
{
    if (defaults)
        defaults->sync();
    defaults = std::make_unique<Defaults>(places.configFile("settings.ini"));
    platform.defaults = defaults.get();
}

void TestEnv::TearDown()
{
    defaults.reset();
    platform.audio = nullptr;
    audio.reset();
    tmp.reset();
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray damageSettingsFile(const QString &iniPath)
{
    QFile f(iniPath);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append) || f.write("this line lost its equals sign\n") <= 0)
        return {};
    f.close();
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#pragma once
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

// The environment of a console living in `root`, cut off from this machine's
// session, sound server and phones.
inline QProcessEnvironment consoleEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/.config");
    env.insert("XDG_DATA_HOME", root + "/.local/share");
    env.insert("XDG_CACHE_HOME", root + "/.cache");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // No desktop session: nothing here may reach the machine's own buses.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-session-bus");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root + "/no-system-bus");
    // Its own runtime folder: the single-instance socket lives there, and
    // a console of a test running beside this one must not answer it.
    const QString runtime = root + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    // No sound server: the console must not start one of its own.
    env.insert("PULSE_SERVER", "unix:" + runtime + "/no-pulse");
    // No phones: an adb that lists none, so no adb server of the machine's is started.
    const QString tools = root + "/sdk/platform-tools";
    QDir().mkpath(tools);
    QFile adb(tools + "/adb");
    if (adb.open(QIODevice::WriteOnly)) {
        adb.write("#!/bin/sh\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
        adb.close();
        adb.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    env.insert("ANDROID_HOME", root + "/sdk");
    return env;
}

#include "platform/MediaAccess.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

DeviceNodeAccess::DeviceNodeAccess(QString devDir, QString runtimeDir)
    : dev(std::move(devDir)), runtime(std::move(runtimeDir))
{
    if (runtime.isEmpty())
        runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
}

bool DeviceNodeAccess::anyOpenable(const QStringList &nodes)
{
    if (nodes.isEmpty())
        return true;
    for (const QString &node : nodes) {
        // Non-blocking so a busy device does not hold the caller.
        const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EACCES && errno != EPERM)
            return true; // present but busy or gone: not a refusal
    }
    return false;
}

static QStringList nodesIn(const QString &dir, const QStringList &patterns)
{
    QStringList out;
    for (const QString &name : QDir(dir).entryList(patterns, QDir::System | QDir::Files))
        out << dir + "/" + name;
    return out;
}

QCoro::Task<bool> DeviceNodeAccess::requestCamera()
{
    co_return anyOpenable(nodesIn(dev, {QStringLiteral("video*")}));
}

QCoro::Task<bool> DeviceNodeAccess::requestMicrophone()
{
    // A sound server of the session opens the devices on our behalf.
    if (!runtime.isEmpty()
        && (QFileInfo::exists(runtime + "/pulse/native") || QFileInfo::exists(runtime + "/pipewire-0")))
        co_return true;
    co_return anyOpenable(nodesIn(dev + "/snd", {QStringLiteral("pcmC*c")}));
}

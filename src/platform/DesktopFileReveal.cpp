#include "platform/DesktopFileReveal.h"
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include "platform/ChildProcess.h"
#include <QFileInfo>
#include <QUrl>

namespace {
constexpr int ReplyTimeoutMs = 5000;

// The desktop's own opener, which is what Qt would start too; started here
// so that it, and what it opens, get the console's starting limits.
void openInDesktop(const QString &folder)
{
    ChildProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString()});
}
} // namespace

void DesktopFileReveal::openFolder(const QString &path)
{
    openInDesktop(path);
}

void DesktopFileReveal::showItem(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!bus.isConnected()) {
        openInDesktop(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ReplyTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
        watcher->deleteLater();
        if (watcher->isError())
            openInDesktop(folder);
    });
}

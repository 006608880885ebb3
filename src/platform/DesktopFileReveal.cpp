#include "platform/DesktopFileReveal.h"
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {
constexpr int ReplyTimeoutMs = 5000;

void openInDesktop(const QString &folder)
{
    // Without a desktop platform plugin Qt opens nothing: ask the desktop's
    // own opener then.
    const QUrl url = QUrl::fromLocalFile(folder);
    if (!QDesktopServices::openUrl(url))
        QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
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

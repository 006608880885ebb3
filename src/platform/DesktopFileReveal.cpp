#include "platform/DesktopFileReveal.h"
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
constexpr int ReplyTimeoutMs = 5000;

void openInDesktop(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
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

#pragma once
#include "platform/FileReveal.h"
#include <QDBusConnection>

// Asks the file manager over the session bus (org.freedesktop.FileManager1);
// when none answers, opens the item's folder through the desktop's URL handler.
class DesktopFileReveal final : public FileReveal
{
public:
    explicit DesktopFileReveal(QDBusConnection bus = QDBusConnection::sessionBus()) : bus(std::move(bus)) {}
    void showItem(const QString &path) override;
    void openFolder(const QString &path) override;

private:
    QDBusConnection bus;
};

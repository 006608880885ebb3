#pragma once
#include "platform/FileReveal.h"
#include <QStringList>

// Records what the console asked the file manager to show.
class FakeFileReveal final : public FileReveal
{
public:
    QStringList shownItems;
    QStringList openedFolders;

    void showItem(const QString &path) override { shownItems.append(path); }
    void openFolder(const QString &path) override { openedFolders.append(path); }
};

#pragma once
#include <QString>

// Shows files to the user in the desktop's file manager.
class FileReveal
{
public:
    virtual ~FileReveal() = default;
    // Opens the file manager on the file's folder with the file selected.
    virtual void showItem(const QString &path) = 0;
    // Opens the folder itself.
    virtual void openFolder(const QString &path) = 0;
};

/*
 * Walks one level of each folder, adding file sizes and counting MP4 clips, either on the calling
 * thread or on Qt's global thread pool.
 */
#include "core/StorageMeter.h"
#include "core/ClipListing.h"
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

StorageTotals StorageMeter::measure(const QStringList &dirs)
{
    StorageTotals totals;
    for (const QString &dir : dirs) {
        // Hidden and system files count towards the bytes too; a sum needs no sorting.
        const QFileInfoList all = QDir(dir).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &info : all) {
            if (info.isFile())
                totals.bytes += info.size();
            if (ClipListing::isMp4(info))
                ++totals.clipCount;
        }
    }
    return totals;
}

QFuture<StorageTotals> StorageMeter::measureAsync(QStringList dirs)
{
    return QtConcurrent::run([dirs = std::move(dirs)] { return measure(dirs); });
}

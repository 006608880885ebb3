#pragma once
#include <QFuture>
#include <QStringList>

// What the evidence folders hold: the bytes of their direct files and the
// number of "mp4" clips among them. Sub-folders add nothing.
struct StorageTotals
{
    qint64 bytes = 0;
    int clipCount = 0;
};

namespace StorageMeter {
// Blocking; a folder that cannot be listed adds nothing.
StorageTotals measure(const QStringList &dirs);
// measure() on the shared worker pool; attach `.then(context, …)` for the result.
QFuture<StorageTotals> measureAsync(QStringList dirs);
} // namespace StorageMeter

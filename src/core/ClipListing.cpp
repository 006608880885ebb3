/*
 * Lists a folder's entries, orders them by modification time and turns the newest mp4 ones into
 * clip records. The scan filters and sorts on file metadata first and opens files only after
 * cutting the list to the limit. A folder that cannot be listed stays distinct from an empty one
 * all the way to the caller.
 */
#include "core/ClipListing.h"
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>

QString ClipListing::codeFromName(const QString &fileName)
{
    const QStringList pieces = QFileInfo(fileName).completeBaseName().split('-', Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return QStringLiteral("CLIP");
    return (pieces[1] + '-' + pieces[2]).toUpper();
}

std::optional<QDateTime> ClipListing::stampFromName(const QString &fileName)
{
    // Counted from the end, so the prefix may have any number of pieces:
    // "kestrel-net-02-20260314-091500.mp4" gives "20260314-091500".
    const QStringList pieces = QFileInfo(fileName).completeBaseName().split('-', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    const QDateTime stamp = QDateTime::fromString(pieces[pieces.size() - 2] + '-' + pieces.last(),
                                                  QStringLiteral("yyyyMMdd-HHmmss"));
    if (!stamp.isValid())
        return std::nullopt;
    return stamp;
}

QList<QFileInfo> ClipListing::newestFirst(QList<QFileInfo> list)
{
    // The smallest key puts undated files last in the descending sort.
    constexpr qint64 distantPast = std::numeric_limits<qint64>::min();
    // Each date is read once up front, so the keys cannot change while the sort compares them.
    std::vector<std::pair<qint64, QFileInfo>> keyed;
    keyed.reserve(list.size());
    for (QFileInfo &info : list) {
        const QDateTime date = info.lastModified();
        keyed.emplace_back(date.isValid() ? date.toMSecsSinceEpoch() : distantPast, std::move(info));
    }
    // The strict comparison makes equal dates tie, and the stable sort then keeps their input
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QFileInfo> out;
    out.reserve(qsizetype(keyed.size()));
    for (auto &entry : keyed)
        out.append(std::move(entry.second));
    return out;
}

std::optional<QList<QFileInfo>> ClipListing::entries(const QString &dir,
                                                     const std::function<bool(const QFileInfo &)> &keep)
{
    QDir folder(dir);
    if (!folder.exists() || !folder.isReadable())
        return std::nullopt;
    const QFileInfoList all = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<QFileInfo> kept;
    // An empty keep function accepts every entry.
    for (const QFileInfo &info : all)
        if (!keep || keep(info))
            kept.append(info);
    return newestFirst(std::move(kept));
}

bool ClipListing::isMp4(const QFileInfo &entry)
{
    // The match is case-sensitive and looks only at what follows the last dot.
    return entry.suffix() == QLatin1String("mp4");
}

std::optional<QList<Clip>> ClipListing::scan(const QString &dir, const ClipMedia::DecryptToTemp &decrypt)
{
    const auto found = entries(dir, isMp4);
    if (!found)
        return std::nullopt;
    QList<Clip> clips;
    // Fewer than 24 matches are all taken.
    for (const QFileInfo &info : found->mid(0, StartupLimit)) {
        const ClipMeta meta = ClipMedia::readSecure(info.filePath(), decrypt);
        const QDateTime date = info.lastModified();
        clips.append(Clip(date.isValid() ? date : QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), info.filePath(), meta.poster,
                          codeFromName(info.fileName()), meta.duration, QStringLiteral("CLIP")));
    }
    return clips;
}

QFuture<std::optional<QList<Clip>>> ClipListing::scanAsync(const QString &dir, ClipMedia::DecryptToTemp decrypt)
{
    // The folder and the decrypt function are held by value, because the task can outlive this
    // call's arguments.
    return QtConcurrent::run([dir, decrypt = std::move(decrypt)] { return scan(dir, decrypt); });
}

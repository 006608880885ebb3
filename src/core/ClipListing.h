#pragma once
#include "core/ClipMedia.h"
#include "feeds/Clip.h"
#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Finding clips and evidence files on disk, newest first.
namespace ClipListing {
constexpr int StartupLimit = 24;

// A clip's camera code from its file name: the second and third "-"-pieces of
// the name without extension, upper-cased ("kestrel-net-02-…" → "NET-02");
// "CLIP" when the name has fewer than three pieces.
QString codeFromName(const QString &fileName);
// The "yyyyMMdd-HHmmss" stamp that ends a recorder's file name, local time.
std::optional<QDateTime> stampFromName(const QString &fileName);

// Later content modification dates first; an unreadable date counts as the
// distant past; equal dates keep their order.
QList<QFileInfo> newestFirst(QList<QFileInfo> entries);

// The direct entries of dir (hidden ones too) that keep() accepts, newest
// first; nothing when dir cannot be listed. Reads no file contents.
std::optional<QList<QFileInfo>> entries(const QString &dir, const std::function<bool(const QFileInfo &)> &keep);
bool isMp4(const QFileInfo &entry);

// The newest 24 "mp4" clips of dir as records (trigger "CLIP", date = the
// modification date), poster and length read through readSecure(). Nothing
// when dir cannot be listed. Blocking.
std::optional<QList<Clip>> scan(const QString &dir, const ClipMedia::DecryptToTemp &decrypt);
// scan() on the shared worker pool; attach `.then(context, …)` to take the
// result on the main thread.
QFuture<std::optional<QList<Clip>>> scanAsync(const QString &dir, ClipMedia::DecryptToTemp decrypt);
} // namespace ClipListing

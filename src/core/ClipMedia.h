#pragma once
#include <QFuture>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

// A clip's poster frame and length. A null poster means none could be made;
// duration is 0 when the length cannot be read.
struct ClipMeta
{
    QImage poster;
    double duration = 0;
};

namespace ClipMedia {
constexpr int PosterMax = 320;

// Writes a plain copy of a sealed file somewhere private and returns its path,
// or nothing when it cannot. The caller removes the copy.
using DecryptToTemp = std::function<std::optional<QString>(QString)>;

// Where the poster is taken: half the length but at most 0.5 s; 0 when the
// length is not a finite number.
double posterTime(double duration);

// True when the file begins with the sealed-evidence magic "KSV1".
bool isSealed(const QString &path);

// Reads a plain MP4: its length and the frame at posterTime(), fitted within
// 320 × 320 with its aspect and display rotation kept (never enlarged).
// Blocking; call it off the main thread.
ClipMeta read(const QString &path);

// As read(), also for a sealed file: that one is read through a plain temporary
// copy from decrypt, which is removed afterwards. A sealed file that cannot be
// opened gives no poster and length 0.
ClipMeta readSecure(const QString &path, const DecryptToTemp &decrypt);

// readSecure() on the shared worker pool.
QFuture<ClipMeta> readAsync(const QString &path, DecryptToTemp decrypt);
} // namespace ClipMedia

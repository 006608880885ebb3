/*
 * Makes test clips with ffmpeg on first use and measures the brightness of images taken from them.
 * Each clip is written into one temporary folder and its path remembered, so later calls return at
 * once. The folder is a static object, so the clips last until the program ends.
 */
#include "fakes/ClipFixtures.h"
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

bool runFfmpeg(const QStringList &args)
{
    QProcess ffmpeg;
    // With -y ffmpeg overwrites without asking; a question would leave it waiting for input.
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QString made(const QString &name, int width, int height, double seconds)
{
    // The name alone is the key, so clips of different size or length need different names.
    static std::map<QString, QString> cache;
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    const QString path = folder().path() + "/" + name;
    // Luma is 300 times the time in seconds: 150 at 0.5 s, and 255 from 0.85 s on.
    const QString source = QStringLiteral("nullsrc=s=%1x%2:r=30,geq=lum='min(T*300\\,255)':cb=128:cr=128").arg(width).arg(height);
    runFfmpeg({"-f", "lavfi", "-i", source, "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast",
               "-pix_fmt", "yuv420p", path});
    cache[name] = path;
    return path;
}
} // namespace

QString ClipFixtures::landscape10s() { return made("landscape-10s.mp4", 640, 360, 10); }
QString ClipFixtures::landscapeShort() { return made("landscape-short.mp4", 640, 360, 0.3); }
QString ClipFixtures::portrait() { return made("portrait.mp4", 360, 640, 1); }
QString ClipFixtures::tiny() { return made("tiny.mp4", 160, 90, 1); }

QString ClipFixtures::rotated()
{
    static QString path;
    if (path.isEmpty()) {
        path = folder().path() + "/rotated.mp4";
        // Copying the stream keeps the pixels as they are; only the rotation tag is added.
        runFfmpeg({"-i", landscape10s(), "-c", "copy", "-metadata:s:v:0", "rotate=90", path});
    }
    return path;
}

int ClipFixtures::centreGray(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int cx = rgb.width() / 2, cy = rgb.height() / 2;
    int sum = 0, count = 0;
    // Averages 9×9 pixels to even out compression noise, so the image must be at least 9 pixels
    // each way.
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x) {
            sum += qGray(rgb.pixel(x, y));
            ++count;
        }
    return sum / count;
}

#include "platform/Places.h"
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QMutex>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

bool XdgPlaces::ensureDir(const QString &path, bool privateMode)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    if (privateMode)
        ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

static QString homeLocation(QStandardPaths::StandardLocation loc, const char *fallback)
{
    QString base = QStandardPaths::writableLocation(loc);
    if (base.isEmpty())
        base = QDir::homePath() + "/" + fallback;
    return base;
}

QString XdgPlaces::configDir() const
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    const QString dir = base + "/kestrel";
    ensureDir(dir, true);
    return dir;
}

QString XdgPlaces::evidenceDir() const
{
    const QString dir = homeLocation(QStandardPaths::PicturesLocation, "Pictures") + "/Kestrel";
    ensureDir(dir);
    return dir;
}

QString XdgPlaces::clipsDir() const
{
    const QString dir = homeLocation(QStandardPaths::MoviesLocation, "Videos") + "/Kestrel";
    ensureDir(dir);
    return dir;
}

QString XdgPlaces::privateTempDir() const
{
    static QMutex lock;
    static QString made;
    QMutexLocker guard(&lock);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        const QString dir = runtime + "/kestrel";
        if (ensureDir(dir, true))
            return dir;
    }
    if (!made.isEmpty() && QDir(made).exists())
        return made;
    QByteArray tmpl = QFile::encodeName(QDir::tempPath() + "/kestrel-XXXXXX");
    if (::mkdtemp(tmpl.data()) == nullptr)
        return {};
    made = QFile::decodeName(tmpl);
    return made;
}

/*
 * Works out the console's folders from the XDG settings, with fixed names under the home folder as
 * fallback, and creates each one when it is asked for. The folder getters go through ensureDir(),
 * which also sets owner-only mode where requested. The temporary folder alone keeps state: a path
 * shared by the whole process and guarded by a mutex.
 */
#include "platform/Places.h"
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QMutex>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool XdgPlaces::ensureDir(const QString &path, bool privateMode)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    // Runs for a folder that already existed too, so one with wider rights is narrowed on the next
    // call.
    if (privateMode)
        ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

void XdgPlaces::makeFilesPrivate(const QString &dir)
{
    QDir folder(dir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Opened without following a link: a link's target is not ours to change.
        const int fd = ::open(QFile::encodeName(folder.filePath(name)).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The checks and the change both go through the open descriptor, so they concern the same
        // file even if the name is replaced meanwhile.
        struct stat st;
        // Keeps just the owner's bits: 0644 becomes 0600 and 0755 becomes 0700.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
    }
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
    // Plain clips are evidence like the frames: this user's alone.
    ensureDir(dir, true);
    return dir;
}

QString XdgPlaces::privateTempDir() const
{
    static QMutex lock;
    static QString made;
    // Held for the whole call, so two threads cannot each make a temporary folder.
    QMutexLocker guard(&lock);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        const QString dir = runtime + "/kestrel";
        if (ensureDir(dir, true))
            return dir;
    }
    // The fallback folder is reused until someone deletes it; then a new one is made.
    if (!made.isEmpty() && QDir(made).exists())
        return made;
    QByteArray tmpl = QFile::encodeName(QDir::tempPath() + "/kestrel-XXXXXX");
    // Replaces the X's in tmpl with the name chosen and creates the folder with mode 0700, so the
    // path must be read back from tmpl.
    if (::mkdtemp(tmpl.data()) == nullptr)
        return {};
    made = QFile::decodeName(tmpl);
    return made;
}

/*
 * Turns start at login on and off by writing or deleting one desktop entry; the file itself is the
 * only state, so a change made outside the program shows at the next query.
 */
#include "platform/LoginLaunch.h"
#include <QDir>
#include <QFile>
#include <QSaveFile>

AutostartLaunch::AutostartLaunch(QString program) : program(std::move(program)) {}

QString AutostartLaunch::entryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/autostart/kestrel.desktop";
}

// Only the file's presence counts; its contents are not read.
bool AutostartLaunch::isEnabled() const { return QFile::exists(entryPath()); }

// Exec arguments are quoted per the desktop-entry rules, so a path with
// blanks or quotes still names one program.
static QString quotedExec(const QString &path)
{
    QString out;
    for (QChar c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
    }
    // A single percent sign would start a field code in Exec, so /opt/50%/a$b becomes
    // "/opt/50%%/a\$b", quotes included.
    out.replace("%", "%%");
    return '"' + out + '"';
}

bool AutostartLaunch::enable()
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written to a temporary file and renamed by commit(), which also reports an earlier failed
    // write, so a failure leaves the previous entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Kestrel\n"
                                         "Comment=Home surveillance console\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExec(program));
    file.write(entry.toUtf8());
    return file.commit();
}

bool AutostartLaunch::disable()
{
    const QString path = entryPath();
    // An entry that is already gone counts as success.
    return !QFile::exists(path) || QFile::remove(path);
}

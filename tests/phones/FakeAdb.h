/*
 * Writes a shell script that plays a command-line tool, together with the files that steer it. The
 * C++ side and the script meet only in the folder: answers lie under out/, in files named by the
 * MD5 of the space-joined arguments, while calls go to argv.log and the pids of hanging sleeps to
 * pids. The script looks there afresh on each run, so a test can change an answer between two
 * calls. Two tools need two folders if their logs are to stay apart.
 */
#pragma once
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

// An adb stand-in written into a test folder: answers each argument list with
// the text scripted for it (nothing otherwise), can be told to hang, and logs
// every call, one argument list per line.
class FakeAdb
{
public:
    explicit FakeAdb(const QString &folder, const QString &name = QStringLiteral("adb")) : dir(folder)
    {
        QDir().mkpath(dir + "/out");
        path = dir + "/" + name;
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        // printf '%s' adds no newline, so md5sum hashes the same bytes as key(). The sleep runs in
        // the background so that its own pid can be logged; once it ends, the call still prints
        // its scripted answer.
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$*\" >> \"$dir/argv.log\"\n"
                     "key=$(printf '%s' \"$*\" | md5sum | cut -c1-32)\n"
                     "if [ -f \"$dir/out/$key.sleep\" ]; then\n"
                     "  sleep \"$(cat \"$dir/out/$key.sleep\")\" & echo $! >> \"$dir/pids\"; wait\n"
                     "fi\n"
                     "[ -f \"$dir/out/$key\" ] && cat \"$dir/out/$key\"\n"
                     "exit 0\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void on(const QStringList &args, const QString &output) { write(key(args), output.toUtf8()); }
    void hang(const QStringList &args, int seconds) { write(key(args) + ".sleep", QByteArray::number(seconds)); }
    void off(const QStringList &args) { QFile::remove(dir + "/out/" + key(args)); }

    QStringList calls() const { return lines("argv.log"); }
    int count(const QString &joined) const { return int(calls().count(joined)); }
    bool calledWith(const QString &fragment) const
    {
        for (const QString &c : calls())
            if (c.contains(fragment))
                return true;
        return false;
    }
    QStringList sleeperPids() const { return lines("pids"); }
    void clearLog() const { QFile::remove(dir + "/argv.log"); }

    QString path;

private:
    static QString key(const QStringList &args)
    {
        return QString::fromLatin1(QCryptographicHash::hash(args.join(' ').toUtf8(), QCryptographicHash::Md5).toHex());
    }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(dir + "/out/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QStringList lines(const QString &name) const
    {
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString dir;
};

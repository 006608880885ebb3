#pragma once
#include <QProcess>
#include <QStringList>
#include <functional>

// Every program the console starts goes through here. The console raises
// its own soft open-file limit for its streams and recordings; a child (adb,
// a voice, xdg-open and the browser it starts) gets back the limit the
// console was given, as programs expect: some still use select(), which
// breaks past 1,024 descriptors.
class ChildProcess
{
public:
    // Between fork and exec, process gets the starting limit back, then
    // runs alsoInChild, which must be async-signal-safe.
    static void prepare(QProcess &process, std::function<void()> alsoInChild = {});
    // Starts program in a session of its own, without pipes, and forgets it
    // (Qt's own detached start cannot change the child's limit).
    static void startDetached(const QString &program, const QStringList &arguments);
};

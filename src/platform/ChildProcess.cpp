/*
 * Starts child processes with the open-file limit this program itself began with; startDetached
 * builds on prepare and adds a new session and null streams.
 */
#include "platform/ChildProcess.h"
#include <algorithm>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Read when the program is loaded, before main() can raise it.
const std::optional<rlim_t> startingSoftLimit = []() -> std::optional<rlim_t> {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return std::nullopt;
    return files.rlim_cur;
}();
} // namespace

void ChildProcess::prepare(QProcess &process, std::function<void()> alsoInChild)
{
    rlimit files{};
    const bool restore = startingSoftLimit && ::getrlimit(RLIMIT_NOFILE, &files) == 0;
    // Capped at the hard limit, as setrlimit rejects a soft limit above it. With a starting limit
    // of 1024 and current soft and hard limits of 65536, the child gets 1024 soft and keeps 65536
    // hard.
    if (restore)
        files.rlim_cur = std::min(*startingSoftLimit, files.rlim_max);
    process.setChildProcessModifier([restore, files, alsoInChild = std::move(alsoInChild)] {
        if (restore)
            ::setrlimit(RLIMIT_NOFILE, &files);
        if (alsoInChild)
            alsoInChild();
    });
}

void ChildProcess::startDetached(const QString &program, const QStringList &arguments)
{
    // Deletes itself once the program ends; one that outlives the console
    // is left running.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    prepare(*process, [] { ::setsid(); });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        // A program that fails to start emits no finished signal, so the object is deleted here;
        // after a crash, finished does come.
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start();
}

#include "core/DiskLog.h"
#include "platform/Clock.h"
#include "platform/Places.h"
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DiskLog::DiskLog(const Places *places, const Clock *clock, Failed failed)
    : places(places), clock(clock), failed(std::move(failed))
{
    worker = std::thread([this] { run(); });
}

DiskLog::~DiskLog()
{
    {
        QMutexLocker guard(&lock);
        stopping = true;
        wake.wakeAll();
    }
    worker.join();
}

void DiskLog::append(const QString &kind, const QString &text, LogEntry::Level level,
                     const std::optional<QString> &source)
{
    QMutexLocker guard(&lock);
    queue.push_back({kind, text, level, source});
    wake.wakeOne();
}

void DiskLog::flush()
{
    QMutexLocker guard(&lock);
    while (!queue.empty() || writing)
        drained.wait(&lock);
}

QString DiskLog::line(const QDateTime &at, const QString &kind, const QString &text, LogEntry::Level level,
                      const std::optional<QString> &source)
{
    // One entry stays one line.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
    QString out = "[" + at.toString(QStringLiteral("HH:mm:ss")) + "] [" + kind + "] [" + LogEntry::levelName(level) + "]";
    if (source)
        out += " [" + QString(*source).replace(breaks, QStringLiteral(" ")) + "]";
    out += " " + QString(text).replace(breaks, QStringLiteral(" "));
    return out;
}

void DiskLog::run()
{
    QMutexLocker guard(&lock);
    for (;;) {
        while (queue.empty() && !stopping)
            wake.wait(&lock);
        if (queue.empty() && stopping)
            return;
        const Item item = std::move(queue.front());
        queue.pop_front();
        writing = true;
        guard.unlock();
        write(item);
        guard.relock();
        writing = false;
        if (queue.empty())
            drained.wakeAll();
    }
}

namespace {
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)).toUpper();
}
} // namespace

void DiskLog::write(const Item &item)
{
    // The time of the write, not of the call, names the day and stamps the line.
    const QDateTime now = clock->now();
    const QString dir = places->evidenceDir();
    const QByteArray bytes = (line(now, item.kind, item.text, item.level, item.source) + "\n").toUtf8();
    const QByteArray path = QFile::encodeName(dir + "/activity-" + now.toString(QStringLiteral("yyyyMMdd")) + ".log");

    // Others on the machine must not read where the console has been looking.
    struct stat folder {};
    if (::stat(QFile::encodeName(dir).constData(), &folder) == 0 && (folder.st_mode & 077) != 0)
        ::chmod(QFile::encodeName(dir).constData(), folder.st_mode & 0700);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        fail(bytes, reasonOf(errno), now);
        return;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (known && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0600);

    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A short write with no error is a full disk too.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (done < bytes.size()) {
        // A torn line would glue itself to the next one.
        if (known && done > 0) {
            [[maybe_unused]] const int rc = ::ftruncate(fd, st.st_size);
        }
        ::close(fd);
        fail(bytes, reasonOf(error), now);
        return;
    }
    ::close(fd);
}

void DiskLog::fail(const QByteArray &bytes, const QString &reason, const QDateTime &now)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    if (lastFailure && lastFailure->secsTo(now) < 60 && lastFailure->secsTo(now) >= 0)
        return;
    lastFailure = now;
    if (failed)
        failed(reason);
}

#include "core/DiskLog.h"
#include "platform/Clock.h"
#include "platform/Places.h"
#include <QFile>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Lines kept while the log cannot be written, and the bytes they may take.
constexpr size_t heldLines = 2000;
constexpr qsizetype heldSize = 1 << 20;
// How often kept lines are tried again when no new line comes.
constexpr int retryMs = 5000;
} // namespace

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

bool DiskLog::flush(int ms)
{
    const QDeadlineTimer until(ms);
    QMutexLocker guard(&lock);
    retry = true;
    wake.wakeOne();
    while (!queue.empty() || writing || retry)
        if (!drained.wait(&lock, until))
            return false;
    return true;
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
        while (queue.empty() && !retry && !stopping) {
            if (!pending)
                wake.wait(&lock);
            else if (!wake.wait(&lock, QDeadlineTimer(retryMs)))
                retry = true;
        }
        std::optional<Item> item;
        if (!queue.empty()) {
            item = std::move(queue.front());
            queue.pop_front();
        } else if (!retry) {
            guard.unlock();
            drain(clock->now()); // a last chance for what was kept
            return;
        } else {
            retry = false;
        }
        writing = true;
        guard.unlock();
        if (item)
            write(*item);
        else
            drain(clock->now());
        const bool stillPending = !held.empty() || lost > 0;
        guard.relock();
        pending = stillPending;
        writing = false;
        if (queue.empty() && !retry)
            drained.wakeAll();
    }
}

namespace {
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)).toUpper();
}

// One whole line at the end of the file, or nothing of it: 0, or the errno.
int appendWhole(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return errno;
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
    // A torn line would glue itself to the next one.
    if (error && known && done > 0) {
        [[maybe_unused]] const int rc = ::ftruncate(fd, st.st_size);
    }
    ::close(fd);
    return error;
}
} // namespace

QByteArray DiskLog::pathFor(const QString &dir, const QDateTime &at)
{
    return QFile::encodeName(dir + "/activity-" + at.toString(QStringLiteral("yyyyMMdd")) + ".log");
}

void DiskLog::write(const Item &item)
{
    // The time of the write, not of the call, names the day and stamps the line.
    const QDateTime now = clock->now();
    const QString dir = places->evidenceDir();
    const QByteArray bytes = (line(now, item.kind, item.text, item.level, item.source) + "\n").toUtf8();

    // Others on the machine must not read where the console has been looking.
    struct stat folder {};
    if (::stat(QFile::encodeName(dir).constData(), &folder) == 0 && (folder.st_mode & 077) != 0)
        ::chmod(QFile::encodeName(dir).constData(), folder.st_mode & 0700);

    // Only behind the lines still kept, so the file keeps the order they happened in.
    const QByteArray path = pathFor(dir, now);
    int error = drain(now);
    if (error == 0)
        error = appendWhole(path, bytes);
    if (error == 0)
        return;
    hold({path, bytes}, now);
    fail(bytes, reasonOf(error));
}

void DiskLog::hold(Held line, const QDateTime &at)
{
    if (held.size() >= heldLines || heldBytes + line.bytes.size() > heldSize) {
        // The first lines of an outage say most about it: the later ones go.
        if (lost++ == 0)
            lostFrom = at;
        lostUntil = at;
        return;
    }
    heldBytes += line.bytes.size();
    held.push_back(std::move(line));
}

int DiskLog::drain(const QDateTime &now)
{
    while (!held.empty()) {
        if (const int error = appendWhole(held.front().path, held.front().bytes))
            return error;
        heldBytes -= held.front().bytes.size();
        held.pop_front();
    }
    if (lost == 0)
        return 0;
    const auto time = [&now](const QDateTime &t) {
        return t.toString(t.date() == now.date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const QString text = QStringLiteral("DAILY LOG LOST %1 LINES FROM %2 TO %3 — IT COULD NOT BE WRITTEN")
                             .arg(lost)
                             .arg(time(lostFrom), time(lostUntil));
    const QByteArray bytes = (line(now, QStringLiteral("SYSTEM"), text, LogEntry::Level::warn, std::nullopt) + "\n").toUtf8();
    if (const int error = appendWhole(pathFor(places->evidenceDir(), now), bytes))
        return error;
    lost = 0;
    return 0;
}

void DiskLog::fail(const QByteArray &bytes, const QString &reason)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    if (clock->msSince(lastFailureMs) < 60000)
        return;
    lastFailureMs = clock->steadyMs();
    if (failed)
        failed(reason);
}

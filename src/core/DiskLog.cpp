#include "core/DiskLog.h"
#include "platform/Clock.h"
#include "platform/Places.h"
#include <QFile>
#include <QRegularExpression>

DiskLog::DiskLog(const Places *places, const Clock *clock) : places(places), clock(clock)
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

void DiskLog::write(const Item &item)
{
    // The time of the write, not of the call, names the day and stamps the line.
    const QDateTime now = clock->now();
    const QString dir = places->evidenceDir();
    QFile file(dir + "/activity-" + now.toString(QStringLiteral("yyyyMMdd")) + ".log");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write((line(now, item.kind, item.text, item.level, item.source) + "\n").toUtf8());
}

#pragma once
#include "feeds/LogEntry.h"
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <QDateTime>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

class Clock;
class Places;

// The daily text log "activity-yyyyMMdd.log" in the evidence folder. Lines
// are written by one writer thread in the order they were handed in, each
// with a single append, so concurrent callers never interleave. The files
// are private (0600 in a 0700 folder). A line that cannot be written goes to
// standard error instead and `failed` hears why, at most once a minute; it
// runs on the writer thread and must not append to this log.
class DiskLog final
{
public:
    using Failed = std::function<void(const QString &reason)>;
    DiskLog(const Places *places, const Clock *clock, Failed failed = {});
    ~DiskLog();

    // Queues one line; callable from any thread.
    void append(const QString &kind, const QString &text, LogEntry::Level level,
                const std::optional<QString> &source);
    // Blocks until every line queued so far is written.
    void flush();

    // The line as written (without its line feed), at the given time.
    static QString line(const QDateTime &at, const QString &kind, const QString &text, LogEntry::Level level,
                        const std::optional<QString> &source);

private:
    struct Item
    {
        QString kind;
        QString text;
        LogEntry::Level level;
        std::optional<QString> source;
    };
    void run();
    void write(const Item &item);
    void fail(const QByteArray &line, const QString &reason, const QDateTime &now);

    const Places *places;
    const Clock *clock;
    const Failed failed;
    std::optional<QDateTime> lastFailure; // writer thread only
    QMutex lock;
    QWaitCondition wake;
    QWaitCondition drained;
    std::deque<Item> queue;
    bool writing = false;
    bool stopping = false;
    std::thread worker;
};

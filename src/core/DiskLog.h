#pragma once
#include "feeds/LogEntry.h"
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <deque>
#include <optional>
#include <thread>

class Clock;
class Places;

// The daily text log "activity-yyyyMMdd.log" in the evidence folder. Lines
// are written by one writer thread in the order they were handed in, each
// with a single append, so concurrent callers never interleave.
class DiskLog final
{
public:
    DiskLog(const Places *places, const Clock *clock);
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

    const Places *places;
    const Clock *clock;
    QMutex lock;
    QWaitCondition wake;
    QWaitCondition drained;
    std::deque<Item> queue;
    bool writing = false;
    bool stopping = false;
    std::thread worker;
};

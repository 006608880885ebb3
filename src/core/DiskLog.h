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
// standard error at once and `failed` hears why, at most once a minute; it
// runs on the writer thread and must not append to this log. The line is
// also kept, with the time it happened, and written in order as soon as the
// log takes lines again (at the next line, at flush() and every few seconds
// meanwhile); past a bound, further lines are only counted, and one line in
// the log says how many were lost and between which times.
class DiskLog final
{
public:
    using Failed = std::function<void(const QString &reason)>;
    DiskLog(const Places *places, const Clock *clock, Failed failed = {});
    ~DiskLog();

    // Queues one line; callable from any thread.
    void append(const QString &kind, const QString &text, LogEntry::Level level,
                const std::optional<QString> &source);
    // Blocks until every line queued so far is written, or kept because the
    // log cannot be written; kept lines are tried once more first. With ms,
    // for that long at most: true when all were.
    bool flush(int ms = -1);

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
    // A line that could not be written yet, for the file of its own day.
    struct Held
    {
        QByteArray path;
        QByteArray bytes;
    };
    static QByteArray pathFor(const QString &dir, const QDateTime &at);
    void run();
    void write(const Item &item);
    void hold(Held line, const QDateTime &at);
    int drain(const QDateTime &now);
    void fail(const QByteArray &line, const QString &reason);

    const Places *places;
    const Clock *clock;
    const Failed failed;
    // Writer thread only.
    qint64 lastFailureMs = 0; // steady
    std::deque<Held> held;
    qsizetype heldBytes = 0;
    int lost = 0;
    QDateTime lostFrom, lostUntil;

    QMutex lock;
    QWaitCondition wake;
    QWaitCondition drained;
    std::deque<Item> queue;
    bool writing = false;
    bool retry = false;   // a flush asks for the kept lines to be tried now
    bool pending = false; // lines are kept or counted: try again in a while
    bool stopping = false;
    std::thread worker;
};

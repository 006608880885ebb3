// The chat's day context from a full day's log: reading today's 100 000-line
// file, keeping the newest 900 marked lines and appending them to the state
// text, set against reading the same file alone.
#include "missions/ChatText.h"
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
struct DayLog
{
    DayLog()
    {
        QByteArray log;
        for (int i = 0; i < 100'000; ++i) {
            const QByteArray t = QByteArray::number(i);
            switch (i % 4) {
            case 0: log += "[09:14:07] [ACTIVITY] [warn] [NET-01] Movement started on the porch camera. #" + t + "\n"; break;
            case 1: log += "[09:14:07] [SYSTEM] [info] MOTION DETECTED NET-01 Δ31% #" + t + "\n"; break;
            case 2: log += "[09:14:08] [SYSTEM] [info] SAVED NET-01 [MOTION Δ31%] → kestrel-net-01.jpg #" + t + "\n"; break;
            default: log += "[09:14:09] [AI-FULL] [info] [NET-01] [NET-01] P2/10: A quiet porch, a parcel by the door. {PORCH} #" + t + "\n"; break;
            }
        }
        path = dir.filePath("activity-20260314.log");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(log);
    }
    QTemporaryDir dir;
    QString path;
};

DayLog &day()
{
    static DayLog d;
    return d;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

const QString head = QStringLiteral("CURRENT TIME: Sat 14 Mar, 12:00:00\nCAMERAS (1):\n  - NET-01 \"Porch\": LIVE\n"
                                    "\nACTIVITY LOG (most recent last):\n");

void readFileAlone(benchmark::State &state)
{
    const QString path = day().path;
    for (auto _ : state) {
        const QByteArray bytes = readAll(path);
        benchmark::DoNotOptimize(bytes.constData());
    }
}

void dayContext(benchmark::State &state)
{
    const QString path = day().path;
    for (auto _ : state) {
        const std::optional<QString> kept = ChatText::keptLog(readAll(path));
        const QString context = head + kept.value_or(QString());
        benchmark::DoNotOptimize(context.constData());
    }
}
} // namespace

// Where the time goes: the whole-file UTF-8 check (an unreadable file falls
// back to the activity list) and the filter on bytes already read.
namespace {
void utf8CheckAlone(benchmark::State &state)
{
    const QByteArray bytes = readAll(day().path);
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes.isValidUtf8());
}
void filterAlone(benchmark::State &state)
{
    const QByteArray bytes = readAll(day().path);
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatText::keptLog(bytes));
}
} // namespace

BENCHMARK(readFileAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(dayContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(utf8CheckAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(filterAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

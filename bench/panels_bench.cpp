// The activity deck when one narrated line arrives on a full day (250 lines).
#include "feeds/ActivityEntry.h"
#include "ui/panels/ActivityDeckModel.h"
#include "ui/panels/PanelText.h"
#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

ActivityEntry line(int i)
{
    static const QStringList texts = {
        "Someone walked up to the front door and waited for a moment before leaving a parcel.",
        "Movement in the back yard — probably the neighbour's cat.",
        "Garage camera went quiet.",
        "A car pulled into the driveway and parked; two people got out and walked to the side gate.",
    };
    return ActivityEntry(texts[i % texts.size()] + QStringLiteral(" #%1").arg(i), LogEntry::Level(i % 4),
                         QStringLiteral("CAM-%1").arg(i % 5));
}

QList<ActivityEntry> day(int n)
{
    QList<ActivityEntry> lines;
    for (int i = 0; i < n; ++i)
        lines.prepend(line(i));
    return lines;
}

// What the deck does on a new line: the search pass and the rows' layout, on
// a model that has laid the day out before (each new line measured once).
void BM_DeckRebuildAfterNewLine(benchmark::State &state)
{
    QList<ActivityEntry> lines = day(250);
    ActivityDeckModel model;
    model.rebuild(lines, QStringLiteral("door"));
    model.layout(440);
    model.rebuild(lines, QString());
    model.layout(440);
    int next = 250;
    for (auto _ : state) {
        lines.prepend(line(next++));
        lines.removeLast();
        model.rebuild(lines, QString());
        benchmark::DoNotOptimize(model.layout(440));
    }
}
BENCHMARK(BM_DeckRebuildAfterNewLine)->Unit(benchmark::kMicrosecond);

// Floor: the one pass over the 250 lines that narrows them by the search text.
void BM_DeckFilterOnly(benchmark::State &state)
{
    QList<ActivityEntry> lines = day(250);
    int next = 250;
    for (auto _ : state) {
        lines.prepend(line(next++));
        lines.removeLast();
        benchmark::DoNotOptimize(PanelText::shownActivity(lines, QString()));
    }
}
BENCHMARK(BM_DeckFilterOnly)->Unit(benchmark::kMicrosecond);

// For scale: laying out all 250 rows from nothing (the deck's first show).
void BM_DeckColdLayout(benchmark::State &state)
{
    const QList<ActivityEntry> lines = day(250);
    for (auto _ : state) {
        ActivityDeckModel model;
        model.rebuild(lines, QString());
        benchmark::DoNotOptimize(model.layout(440));
    }
}
BENCHMARK(BM_DeckColdLayout)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Processor time per picture of the decodes of outside JPEGs, for the
// hostile pictures next to the references they are judged against: an 8K
// 4:2:0 baseline picture, a 1080p one and the costliest picture the usual
// encoders write (a 12 MP progressive one, 4:2:2, libjpeg's default script),
// and the yardstick of the budget's limits: the 16 MP 4:2:0 quality 95
// progressive picture ("16 MP 4:2:0, quality 95"). Compare the rows as
// ratios of the references in the same run.
//
// stream: the stream's own steps (header, decode at the grid's size, EXIF
// turn of the decoded picture); whole: a full-size decode, as evidence makes
// one (turned upright as a kept picture's reader gets it). The pictures
// asking for a quarter turn (18.4 MP baseline, 12 MP progressive, and the
// crafted ones) go through both.
//
// Each row's peakMB is how far one decode of it grew the peak resident
// memory of a child of the bench (its peak reset just before). The "whole, turned into a copy" rows turn the
// decoded picture into a second one, as every turn did before turns were
// made in place.
//
// To weigh the same pictures through another build (an older budget), a
// process a picture:
//   hostile_decode_bench --write <folder>          every picture as a file
//   hostile_decode_bench --one <picture> <stream|whole>
// decodes one picture once and prints its processor time and how far the
// peak memory grew (run it under /usr/bin/time -v for the whole process).
// The "at the budget" rows are made here to cost the most the budget lets
// through: a picture's last scan repeated until one more would be over it.
#include "HostileJpeg.h"
#include "feeds/DecodeSize.h"
#include "feeds/ExifOrientation.h"
#include "feeds/FeedPicture.h"
#include "feeds/FramePool.h"
#include "feeds/Jpeg.h"
#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include "feeds/StreamJpegDecoder.h"
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <turbojpeg.h>
#include <unistd.h>

namespace {
using HostileJpeg::Named;

std::optional<JpegBudget::Header> headerOf(const QByteArray &jpeg)
{
    JpegHandle handle(JpegHandle::Kind::decompress);
    return JpegBudget::read(handle, reinterpret_cast<const uint8_t *>(jpeg.constData()), size_t(jpeg.size()));
}

// The picture with its last scan repeated as often as the budget allows.
QByteArray atTheBudget(const QByteArray &jpeg)
{
    int low = HostileJpeg::scanCount(jpeg), high = 4000;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        const auto header = headerOf(HostileJpeg::withScans(jpeg, mid));
        if (header && JpegBudget::decodes(*header, 0))
            low = mid;
        else
            high = mid - 1;
    }
    return HostileJpeg::withScans(jpeg, low);
}

bool stream(StreamJpegDecoder &decoder, const QByteArray &jpeg)
{
    const std::optional<JpegBudget::Header> header = decoder.readHeader(jpeg);
    if (!header)
        return false;
    const int orientation = ExifOrientation::read(jpeg);
    const QSize need = ExifOrientation::turned(DecodeSize::measureNeed, orientation);
    return ExifOrientation::upright(decoder.decode(jpeg, *header, need), orientation, *decoder.framePool()) != nullptr;
}

enum class Way { stream, whole, wholeCopyTurned };

bool decodeOnce(StreamJpegDecoder &decoder, const QByteArray &jpeg, Way way)
{
    switch (way) {
    case Way::stream: return stream(decoder, jpeg);
    case Way::whole: return FeedPicture({}, jpeg, {}).full() != nullptr;
    case Way::wholeCopyTurned: {
        const FramePtr decoded = Jpeg::decode(jpeg);
        return ExifOrientation::upright(decoded, ExifOrientation::read(jpeg), *FramePool::create(1)) != nullptr;
    }
    }
    return false;
}

double seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// The process's peak resident memory (kB), reset to what it holds now
// when asked.
long peakKb(bool reset)
{
    if (reset) {
        // Memory the bench freed goes back first, so that the decode's own counts.
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// How far one decode grows the peak memory of a child of the bench, in MB.
double peakGrowthMb(const QByteArray &jpeg, Way way)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        StreamJpegDecoder decoder;
        const long before = peakKb(true);
        decodeOnce(decoder, jpeg, way);
        const long grown = peakKb(false) - before;
        (void)!write(fds[1], &grown, sizeof grown);
        _exit(0);
    }
    close(fds[1]);
    long grown = -1024;
    if (read(fds[0], &grown, sizeof grown) != sizeof grown)
        grown = -1024;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return double(grown) / 1024;
}

void run(benchmark::State &state, const QByteArray &jpeg, Way way)
{
    StreamJpegDecoder decoder;
    bool made = false;
    for (auto _ : state)
        made = decodeOnce(decoder, jpeg, way);
    state.SetLabel(made ? "decoded" : "refused or failed");
    state.counters["MB"] = double(jpeg.size()) / 1e6;
    state.counters["peakMB"] = peakGrowthMb(jpeg, way);
    if (const auto header = headerOf(jpeg)) {
        // The budget's work, the refinement reads in it and the cost that
        // weighs both, in millions.
        state.counters["work"] = double(header->work) / 1e6;
        state.counters["reads"] = double(header->refinementReads) / 1e6;
        state.counters["cost"] = double(header->cost()) / 1e6;
    }
}

QList<Named> pictures()
{
    using namespace HostileJpeg;
    const QByteArray detailed1080 = detailed(1920, 1080, {.progressive = true});
    QList<Named> list = {
        // Within the stream's 8 MB, as a camera's picture is.
        {"reference: 8K 4:2:0 baseline", detailed(7680, 4320, {.quality = 70})},
        {"reference: 12 MP progressive 4:2:2", detailed(4032, 3024, {.subsampling = TJSAMP_422, .progressive = true})},
        {"reference: 1080p baseline", detailed(1920, 1080)},
        {"12 MP progressive 4:2:0", detailed(4032, 3024, {.progressive = true})},
        {"18.4 MP baseline, EXIF 6", withOrientation(detailed(4960, 3712))},
        {"12 MP baseline, EXIF 6", withOrientation(detailed(4032, 3024))},
        {"12 MP progressive 4:2:2, EXIF 6",
         withOrientation(detailed(4032, 3024, {.subsampling = TJSAMP_422, .progressive = true}))},
        {"at the budget: 1080p progressive, last scan repeated", atTheBudget(detailed1080)},
        {"at the budget: flat 4K progressive, last scan repeated", atTheBudget(flat(3840, 2160, {.progressive = true}))},
        {"at the budget: 4K 4:4:4 progressive, last scan repeated",
         atTheBudget(detailed(3840, 2160, {.subsampling = TJSAMP_444, .progressive = true}))},
    };
    list.append({"header warning: stray bytes before the scan", headerWarnings().first()});
    // The costliest usual pictures, which the budget is set against.
    const QList<Named> usual = grainyPhonePictures();
    list += usual;
    list.append({"16 MP 4:2:0, quality 95, EXIF 6", withOrientation(usual.last().jpeg)});
    // The costliest of the refinement pictures the budget lets through.
    for (const auto &[width, height, colour, what] :
         {std::tuple{640, 448, false, "at the budget: 640 x 448 refinement scans"},
          {1920, 1080, false, "at the budget: 1080p refinement scans"},
          {1920, 1080, true, "at the budget: colour 1080p refinement scans"}}) {
        int low = 3, high = 482;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            const auto header = headerOf(refinementScans(width, height, mid, colour));
            if (header && JpegBudget::decodes(*header, 0))
                low = mid;
            else
                high = mid - 1;
        }
        list.append({what, refinementScans(width, height, low, colour)});
    }
    list.append({"18.4 MP baseline, upright", detailed(4960, 3712)});
    // The costliest legitimate pictures the budget admits: the 16 MP
    // reference and 20 MP pictures rewritten with a script that refines luma
    // three times, and 4:4:4 ones (the 17 MP one only scaled).
    const QByteArray reference = usual.last().jpeg;
    list.append({"legitimate: 16 MP 4:2:0 quality 95, Al 3", rescanned(reference, lumaAtAl3())});
    list.append({"legitimate: 20 MP 4:2:2, Al 3", rescanned(detailed(5472, 3648, {.subsampling = TJSAMP_422}), lumaAtAl3())});
    list.append({"legitimate: 20 MP 4:2:0 quality 92, Al 3",
                 rescanned(detailed(5472, 3648, {.quality = 92, .grain = 20}), lumaAtAl3())});
    list.append({"legitimate: 12 MP 4:4:4 quality 95, Al 3",
                 rescanned(detailed(4032, 3024, {.subsampling = TJSAMP_444, .quality = 95, .grain = 20}), lumaAtAl3())});
    list.append({"legitimate: 17 MP 4:4:4 progressive",
                 detailed(4752, 3564, {.subsampling = TJSAMP_444, .progressive = true})});
    // Crafted: few scans over coefficient arrays above 48 MiB, the last
    // repeated as often as the budget allows, and refinement scans over one.
    const QList<Scan> fewScans = {{{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
    for (const auto &[width, height, subsampling, what] :
         {std::tuple{7680, 4320, int(TJSAMP_420), "crafted at the budget: 8K 4:2:0, last scan repeated"},
          {16384, 2025, int(TJSAMP_420), "crafted at the budget: 16384 x 2025 4:2:0, last scan repeated"},
          {5472, 3648, int(TJSAMP_422), "crafted at the budget: 20 MP 4:2:2, last scan repeated"},
          {4752, 3564, int(TJSAMP_444), "crafted at the budget: 17 MP 4:4:4, last scan repeated"}})
        list.append({what, atTheBudget(rescanned(flat(width, height, {.subsampling = subsampling}), fewScans))});
    {
        int low = 3, high = 200;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            const auto header = headerOf(refinementScans(4752, 3564, mid, true));
            if (header && JpegBudget::decodes(*header, 0))
                low = mid;
            else
                high = mid - 1;
        }
        list.append({"crafted at the budget: 17 MP 4:4:4 refinement scans", refinementScans(4752, 3564, low, true)});
    }
    return list + costly() + refused();
}
} // namespace

namespace {
int one(const char *path, bool whole)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray jpeg = file.readAll();
    StreamJpegDecoder decoder;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const bool made = decodeOnce(decoder, jpeg, whole ? Way::whole : Way::stream);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime)
        - seconds(before.ru_stime);
    std::printf("%s\t%s\t%.3f s\tpeak +%ld MB\n", made ? "decoded" : "refused or failed", path, cpu,
                (after.ru_maxrss - before.ru_maxrss) / 1024);
    return 0;
}

int write(const char *folder)
{
    QDir().mkpath(QString::fromLocal8Bit(folder));
    for (const Named &p : pictures()) {
        QString name = QString::fromUtf8(p.what);
        for (QChar &c : name)
            if (!c.isLetterOrNumber())
                c = '-';
        QFile file(QString::fromLocal8Bit(folder) + '/' + name + ".jpg");
        if (!file.open(QIODevice::WriteOnly) || file.write(p.jpeg) != p.jpeg.size())
            return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--one")
        return one(argv[2], std::string(argv[3]) == "whole");
    if (argc == 3 && std::string(argv[1]) == "--write")
        return write(argv[2]);
    benchmark::Initialize(&argc, argv);
    static const QList<Named> all = pictures();
    for (const Named &p : all) {
        benchmark::RegisterBenchmark((std::string("stream/") + p.what).c_str(),
                                     [&p](benchmark::State &s) { run(s, p.jpeg, Way::stream); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("whole/") + p.what).c_str(),
                                     [&p](benchmark::State &s) { run(s, p.jpeg, Way::whole); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        if (ExifOrientation::read(p.jpeg) != 1)
            benchmark::RegisterBenchmark((std::string("whole, turned into a copy/") + p.what).c_str(),
                                         [&p](benchmark::State &s) { run(s, p.jpeg, Way::wholeCopyTurned); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

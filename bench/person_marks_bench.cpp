// One mark per person, measured with the neural detector's model on
// opencv-doc's pedestrian video and people stills.
//
// nestedShare/scans: the pedestrian video's frames 2 s apart, four runs
// starting half a second apart, each as one camera's scans; counters give the
// scans that report people, and the share of them holding a nested pair of
// person boxes (the smaller at least 70% inside the larger). nestedShare/looks:
// every 5th frame through the single-picture look, the same share.
//
// labelledStills: person counts of the single-picture look on stills whose
// people were counted by eye (label "found/counted" per still); counters
// give the stills counted right and the sum of the differences.
#include "intel/OpenCvVision.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <vector>

namespace {
const QString samples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
const QString cascades = QStringLiteral("/usr/share/opencv4/haarcascades");
constexpr int videoWidth = 768, videoHeight = 576;

QString detectorModel()
{
    const QString path = OpenCvVision::detectorModelFor(QCoreApplication::applicationDirPath());
    return QFile::exists(path) ? path : QString();
}

// Every step-th frame of the pedestrian video from the first, by the ffmpeg program.
std::vector<QImage> videoFrames(int first, int step)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", samples + "vtest.avi", "-vf",
                            QString("select=gte(n\\,%1)*not(mod(n-%1\\,%2))").arg(first).arg(step), "-vsync", "0",
                            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<QImage> out;
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return out;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const qsizetype size = qsizetype(videoWidth) * videoHeight * 3;
    for (qsizetype at = 0; at + size <= bytes.size(); at += size)
        out.push_back(QImage(reinterpret_cast<const uchar *>(bytes.constData() + at), videoWidth, videoHeight,
                             videoWidth * 3, QImage::Format_RGB888)
                          .copy());
    return out;
}

bool holdsNestedPair(const QVector<QRectF> &people)
{
    for (qsizetype i = 0; i < people.size(); ++i)
        for (qsizetype j = i + 1; j < people.size(); ++j) {
            const QRectF in = people[i].intersected(people[j]);
            const double smaller = std::min(people[i].width() * people[i].height(), people[j].width() * people[j].height());
            if (!in.isEmpty() && smaller > 0 && in.width() * in.height() >= 0.7 * smaller)
                return true;
        }
    return false;
}

OpenCvVision::Paths paths(const QString &model) { return {cascades, {}, {}, model}; }

// Runs of frames, each one camera's scans 2 s apart or single-picture looks.
void nestedShare(benchmark::State &state, bool scans)
{
    const QString model = detectorModel();
    if (model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    std::vector<std::vector<QImage>> runs;
    if (scans)
        for (int first : {0, 5, 10, 15})
            runs.push_back(videoFrames(first, 20));
    else
        runs.push_back(videoFrames(0, 5));
    if (runs.front().empty()) {
        state.SkipWithError("vtest.avi missing (package opencv-doc)");
        return;
    }
    int withPeople = 0, nested = 0;
    for (auto _ : state) {
        withPeople = nested = 0;
        OpenCvVision vision(paths(model));
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        for (size_t r = 0; r < runs.size(); ++r) {
            // Each run is a camera of its own, ten pictures a second.
            VisionBackend::Camera camera{QString("run%1").arg(r), nullptr, 100, false};
            for (size_t i = 0; i < runs[r].size(); ++i) {
                const VisionBackend::Findings f = scans ? vision.analyse(runs[r][i], camera, start.addSecs(qint64(2 * i)))
                                                        : vision.still(runs[r][i]);
                withPeople += !f.people.isEmpty();
                nested += holdsNestedPair(f.people);
            }
        }
    }
    state.counters["withPeople"] = withPeople;
    state.counters["nestedShare"] = withPeople ? double(nested) / withPeople : 0;
}
BENCHMARK_CAPTURE(nestedShare, scans, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nestedShare, looks, false)->Iterations(1)->Unit(benchmark::kMillisecond);

void labelledStills(benchmark::State &state)
{
    const QString model = detectorModel();
    if (model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    struct Still
    {
        QString name;
        QImage picture;
        int people; // counted by eye
    };
    // vtest #660: two walk one behind the other by the cone; #120 and #480:
    // someone half behind the sign.
    std::vector<Still> stills = {{"basketball1", QImage(samples + "basketball1.png"), 2},
                                 {"basketball2", QImage(samples + "basketball2.png"), 2}};
    for (const auto &[index, people] : std::vector<std::pair<int, int>>{{120, 8}, {300, 6}, {480, 4}, {660, 7}}) {
        const std::vector<QImage> one = videoFrames(index, 100000);
        if (!one.empty())
            stills.push_back({QString("vtest#%1").arg(index), one.front(), people});
    }
    std::erase_if(stills, [](const Still &s) { return s.picture.isNull(); });
    int right = 0, off = 0;
    std::string label;
    for (auto _ : state) {
        right = off = 0;
        label.clear();
        OpenCvVision vision(paths(model));
        for (const Still &s : stills) {
            const int found = int(vision.still(s.picture).people.size());
            right += found == s.people;
            off += std::abs(found - s.people);
            label += QString("%1 %2/%3 ").arg(s.name).arg(found).arg(s.people).toStdString();
        }
    }
    state.counters["stills"] = double(stills.size());
    state.counters["right"] = right;
    state.counters["off"] = off;
    state.SetLabel(label);
}
BENCHMARK(labelledStills)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

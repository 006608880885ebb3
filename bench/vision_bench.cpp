// The people detector measured on pictures Debian ships (opencv-doc's
// samples), against OpenCV's bare default HOG people detector; and one scene
// scan at 1024×576 on one core, against the bare OpenCV calls it makes.
//
// Detector rows report image-level figures as counters: recall (pictures with
// people where at least one person is found) and falseFlag (people-free
// pictures where any person is found). The set: stills with people, frames
// of the pedestrian video, people-free stills, frames of the moving-foliage
// video, and each people-free picture again with the light turned up and
// down (what a lamp does to a room).
#include "intel/IntelEngine.h"
#include "intel/OpenCvVision.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <QImage>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>
#include <opencv2/videoio.hpp>
#include <time.h>

namespace {
const std::string samples = "/usr/share/doc/opencv-doc/examples/data/";
const QString cascades = QStringLiteral("/usr/share/opencv4/haarcascades");

struct Picture
{
    std::string name;
    cv::Mat bgr;
    bool people;
};

// The console never scales up and never reads more than 1024 wide.
cv::Mat consoleSize(const cv::Mat &m)
{
    if (m.cols <= 1024)
        return m.clone();
    cv::Mat out;
    cv::resize(m, out, cv::Size(1024, int(std::lround(m.rows * 1024.0 / m.cols))), 0, 0, cv::INTER_AREA);
    return out;
}

std::vector<cv::Mat> videoFrames(const std::string &file, const std::vector<int> &indices)
{
    std::vector<cv::Mat> out;
    cv::VideoCapture video(samples + file);
    cv::Mat frame;
    for (int i = 0; video.read(frame); ++i)
        if (std::find(indices.begin(), indices.end(), i) != indices.end())
            out.push_back(frame.clone());
    return out;
}

const std::vector<Picture> &pictureSet()
{
    static const std::vector<Picture> set = [] {
        std::vector<Picture> all;
        for (const char *f : {"basketball1.png", "basketball2.png", "messi5.jpg", "left01.jpg", "left02.jpg", "left03.jpg",
                              "left04.jpg", "left05.jpg", "left06.jpg", "left07.jpg", "left08.jpg", "left09.jpg",
                              "left11.jpg", "left12.jpg", "left13.jpg", "left14.jpg"})
            all.push_back({f, consoleSize(cv::imread(samples + f)), true});
        int n = 0;
        for (const cv::Mat &m : videoFrames("vtest.avi", {0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660, 720, 780}))
            all.push_back({"vtest#" + std::to_string(n++), consoleSize(m), true});
        std::vector<Picture> empty;
        for (const char *f : {"home.jpg", "stuff.jpg", "aero1.jpg", "building.jpg", "chicky_512.png", "ela_original.jpg",
                              "licenseplate_motion.jpg", "text_motion.jpg", "pic1.png", "fruits.jpg", "baboon.jpg",
                              "HappyFish.jpg", "starry_night.jpg", "butterfly.jpg", "orange.jpg", "apple.jpg", "board.jpg",
                              "box_in_scene.png", "graf1.png", "leuvenA.jpg", "aloeL.jpg", "rubberwhale1.png",
                              "smarties.png", "squirrel_cls.jpg", "sudoku.png", "cards.png", "notes.png", "blox.jpg",
                              "Blender_Suzanne1.jpg", "WindowsLogo.jpg"})
            empty.push_back({f, consoleSize(cv::imread(samples + f)), false});
        n = 0;
        for (const cv::Mat &m : videoFrames("tree.avi", {0, 8, 16, 24, 32, 40, 48, 56, 64}))
            empty.push_back({"tree#" + std::to_string(n++), consoleSize(m), false});
        const size_t plain = empty.size();
        for (size_t i = 0; i < plain; ++i) {
            cv::Mat lit, dim;
            empty[i].bgr.convertTo(lit, -1, 1.5, 40);
            empty[i].bgr.convertTo(dim, -1, 0.45, 0);
            empty.push_back({empty[i].name + "+light", lit, false});
            empty.push_back({empty[i].name + "-light", dim, false});
        }
        for (Picture &p : empty)
            all.push_back(std::move(p));
        std::erase_if(all, [](const Picture &p) { return p.bgr.empty(); });
        return all;
    }();
    return set;
}

QImage toImage(const cv::Mat &bgr)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

void report(benchmark::State &state, const std::function<bool(const Picture &)> &flags)
{
    int withPeople = 0, found = 0, without = 0, falseFlags = 0;
    std::string flagged;
    for (auto _ : state) {
        withPeople = found = without = falseFlags = 0;
        flagged.clear();
        for (const Picture &p : pictureSet()) {
            const bool hit = flags(p);
            (p.people ? withPeople : without)++;
            if (p.people && hit)
                ++found;
            if (!p.people && hit) {
                ++falseFlags;
                flagged += p.name + " ";
            }
            if (p.people && !hit)
                flagged += "(missed " + p.name + ") ";
        }
    }
    state.counters["recall"] = double(found) / std::max(1, withPeople);
    state.counters["falseFlag"] = double(falseFlags) / std::max(1, without);
    state.counters["withPeople"] = withPeople;
    state.counters["peopleFree"] = without;
    state.SetLabel(flagged);
}

void BM_PeopleConsole(benchmark::State &state)
{
    OpenCvVision vision({cascades, {}, {}});
    std::map<const Picture *, QImage> images;
    for (const Picture &p : pictureSet())
        images[&p] = toImage(p.bgr);
    report(state, [&](const Picture &p) { return !vision.people(images[&p]).isEmpty(); });
}
BENCHMARK(BM_PeopleConsole)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeopleBareHog(benchmark::State &state)
{
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    report(state, [&](const Picture &p) {
        std::vector<cv::Rect> found;
        hog.detectMultiScale(p.bgr, found);
        return !found.empty();
    });
}
BENCHMARK(BM_PeopleBareHog)->Iterations(1)->Unit(benchmark::kMillisecond);


// The machine is shared: both scan rows count the CPU time of the whole
// process (one OpenCV thread, the scan's worker and the main thread), not the
// wall clock.
double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 14), QTime(12, 0)); }
};

cv::Mat scanFrame()
{
    const std::vector<cv::Mat> frames = videoFrames("vtest.avi", {300});
    cv::Mat out;
    cv::resize(frames.empty() ? cv::Mat(576, 768, CV_8UC3, cv::Scalar(90, 90, 90)) : frames.front(), out, cv::Size(1024, 576));
    return out;
}

// The console's scan: hand-off to the worker, the requests, the marks and the publishing.
void BM_ScanConsole(benchmark::State &state)
{
    cv::setNumThreads(1);
    FixedClock clock;
    TimerDelay delay;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    XdgPlaces places;
    Defaults defaults(places.configFile("settings.ini"));
    defaults.set("localModelURL", "http://127.0.0.1:9/v1"); // the arrival's report finds no server
    OpenCvVision vision({cascades, {}, {}});
    Platform platform;
    platform.clock = &clock;
    platform.delay = &delay;
    platform.places = &places;
    platform.defaults = &defaults;
    platform.vision = &vision;
    IntelEngine engine(platform);
    const QImage frame = toImage(scanFrame());
    vision.abilities(); // cascades loaded outside the timing
    for (auto _ : state) {
        const double start = processSeconds();
        auto scanning = engine.scan(frame, QStringLiteral("CAM-01"));
        QCoro::waitFor(scanning);
        state.SetIterationTime(processSeconds() - start);
    }
    state.counters["people"] = engine.humanCount();
}
BENCHMARK(BM_ScanConsole)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

// The same OpenCV calls on the same frame, with nothing around them.
void BM_ScanBareCalls(benchmark::State &state)
{
    cv::setNumThreads(1);
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    cv::CascadeClassifier upper((cascades + "/haarcascade_upperbody.xml").toStdString());
    cv::CascadeClassifier cat1((cascades + "/haarcascade_frontalcatface.xml").toStdString());
    cv::CascadeClassifier cat2((cascades + "/haarcascade_frontalcatface_extended.xml").toStdString());
    cv::saliency::StaticSaliencySpectralResidual saliency;
    cv::Mat rgb;
    cv::cvtColor(scanFrame(), rgb, cv::COLOR_BGR2RGB);
    const OpenCvVision::PeopleTuning tuning;
    for (auto _ : state) {
        const double start = processSeconds();
        cv::Mat gray, half, equalised, map, small, mask;
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        cv::resize(gray, half, cv::Size(gray.cols / 2, gray.rows / 2), 0, 0, cv::INTER_AREA);
        std::vector<cv::Rect> found, upperFound, cats;
        std::vector<double> weights;
        std::vector<int> neighbours;
        hog.detectMultiScale(rgb, found, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 2.0);
        cv::equalizeHist(half, equalised);
        const int side = std::max(24, int(half.rows * tuning.cascadeMinHeight));
        upper.detectMultiScale(equalised, upperFound, neighbours, 1.1, tuning.cascadeNeighbours, 0, cv::Size(side, side));
        cat1.detectMultiScale(half, cats, neighbours, 1.1, 5, 0, cv::Size(24, 24));
        cat2.detectMultiScale(half, cats, neighbours, 1.1, 5, 0, cv::Size(24, 24));
        saliency.computeSaliency(rgb, map);
        cv::resize(map, small, cv::Size(), 0.125, 0.125, cv::INTER_AREA);
        cv::GaussianBlur(small, small, cv::Size(5, 5), 0);
        cv::threshold(small, mask, 3 * cv::mean(small)[0], 255, cv::THRESH_BINARY);
        mask.convertTo(mask, CV_8U);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(contours.data());
        state.SetIterationTime(processSeconds() - start);
    }
}
BENCHMARK(BM_ScanBareCalls)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

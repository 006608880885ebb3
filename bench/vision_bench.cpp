// The people detector measured on pictures Debian ships (opencv-doc's
// samples), against OpenCV's bare default HOG people detector; one scene scan
// on moving frames on one core, against the bare OpenCV calls the single
// picture analysis makes; and sequences of frames 2 s apart, as the console
// scans them, read by the camera-aware analysis and by the single-picture one.
// Rows named "classic" run without the neural detector's model (HOG, the
// upper-body and cat-face cascades), rows named "neural" with it: the model
// the build put in share/kestrel/models (scripts/setup.sh makes it); without
// it the neural rows are skipped with a message.
//
// Sequence rows count what the operator would be told: person arrivals
// (presence turning on), true ones only after people are fully in frame,
// departures, animal lines, the delays to the first true arrival and to the
// first animal line once an animal is in view, whether the animal was named
// right (CAT, DOG), and the CPU of one scan. Where people come and go, each
// visit and its delay; where the model is made to miss a standing person for
// some scans, how long after that they are counted again.
//
// Pictures: people and people-free scenes from opencv-doc (examples/data),
// the cat of opencv-doc's documentation (html/cat_det.jpg), the cat close-up
// of python3-skimage (data/chelsea.png), and the German shepherd, a kitten and
// a cat of gcompris-qt-data (photographs inside its activities' .rcc files).
// Close-up rows hold a picture close to the lens from the camera's first
// frame: cats and dogs (opencv-doc's "chicky" is a small long-haired dog)
// held still and panned over slowly, and animal-free pictures held with the
// light drifting. A sequence whose package is missing is skipped with a
// message.
//
// Detector rows report image-level figures as counters: recall (pictures with
// people where at least one person is found) and falseFlag (people-free
// pictures where any person is found). The set: stills with people, frames
// of the pedestrian video, people-free stills, frames of the moving-foliage
// video, and each people-free picture again with the light turned up and
// down (what a lamp does to a room).
#include "intel/IntelEngine.h"
#include "intel/IntelHost.h"
#include "intel/OpenCvVision.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QResource>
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
#include <tuple>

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

// The detector's model where the build puts it: the benchmarks live in
// <build>/bench, so it is where an installed program would look.
QString detectorModel()
{
    const QString path = OpenCvVision::detectorModelFor(QCoreApplication::applicationDirPath());
    return QFile::exists(path) ? path : QString();
}

cv::Mat noisy(const cv::Mat &m, double sigma, cv::RNG &rng);

// Every picture of the set through the console's people detector, clean or
// with sensor noise (Gaussian, sigma 8), with or without the neural model.
void peopleConsole(benchmark::State &state, bool neural, double sigma)
{
    const QString model = neural ? detectorModel() : QString();
    if (neural && model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    cv::setNumThreads(1);
    OpenCvVision vision({cascades, {}, {}, model});
    cv::RNG rng(8);
    std::map<const Picture *, QImage> images;
    for (const Picture &p : pictureSet())
        images[&p] = toImage(sigma > 0 ? noisy(p.bgr, sigma, rng) : p.bgr);
    report(state, [&](const Picture &p) { return !vision.people(images[&p]).isEmpty(); });
}
void BM_PeopleConsole(benchmark::State &state) { peopleConsole(state, false, 0); }
BENCHMARK(BM_PeopleConsole)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_PeopleConsoleNoise8(benchmark::State &state) { peopleConsole(state, false, 8); }
BENCHMARK(BM_PeopleConsoleNoise8)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_PeopleNeural(benchmark::State &state) { peopleConsole(state, true, 0); }
BENCHMARK(BM_PeopleNeural)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_PeopleNeuralNoise8(benchmark::State &state) { peopleConsole(state, true, 8); }
BENCHMARK(BM_PeopleNeuralNoise8)->Iterations(1)->Unit(benchmark::kMillisecond);

// The single-picture look's animals on pictures with no cat or dog: the
// people-free set (but for opencv-doc's "chicky", a small long-haired dog)
// and the pedestrian video's frames.
void BM_StillAnimalsNeural(benchmark::State &state)
{
    const QString model = detectorModel();
    if (model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    cv::setNumThreads(1);
    OpenCvVision vision({cascades, {}, {}, model});
    int pictures = 0, boxes = 0, frames = 0, frameBoxes = 0;
    std::string flagged;
    for (auto _ : state) {
        pictures = boxes = frames = frameBoxes = 0;
        flagged.clear();
        for (const Picture &p : pictureSet()) {
            const bool frame = p.name.rfind("vtest", 0) == 0;
            if ((p.people && !frame) || p.name.rfind("chicky", 0) == 0)
                continue;
            const int found = int(vision.still(toImage(p.bgr)).animals.size());
            (frame ? frames : pictures)++;
            (frame ? frameBoxes : boxes) += found;
            if (found > 0)
                flagged += p.name + " ";
        }
    }
    state.counters["animalFreePictures"] = pictures;
    state.counters["animalBoxes"] = boxes;
    state.counters["pedestrianFrames"] = frames;
    state.counters["pedestrianAnimalBoxes"] = frameBoxes;
    state.SetLabel(flagged);
}
BENCHMARK(BM_StillAnimalsNeural)->Iterations(1)->Unit(benchmark::kMillisecond);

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

class StepClock final : public Clock
{
public:
    QDateTime now() const override { return at; }
    qint64 steadyMs() const override { return steady; }
    void step(int ms)
    {
        at = at.addMSecs(ms);
        steady += ms;
    }

private:
    QDateTime at = QDateTime(QDate(2026, 3, 14), QTime(12, 0));
    qint64 steady = 1;
};

// The single-picture analysis, as every scan was read before cameras had memory.
class StillVision final : public VisionBackend
{
public:
    explicit StillVision(OpenCvVision &vision) : vision(vision) {}
    Findings analyse(const QImage &frame, Camera &, const QDateTime &) override { return vision.still(frame); }
    Findings still(const QImage &frame) override { return vision.still(frame); }
    QVector<Label> classify(const QImage &crop) override { return vision.classify(crop); }
    Abilities abilities() override { return vision.abilities(); }

private:
    OpenCvVision &vision;
};

// The scene intelligence over the OpenCV backend, with or without the
// cameras' memory, a clock the caller moves and no language model to answer.
struct ScanRig
{
    // Set before the settings below are opened.
    struct ConfigHome
    {
        ConfigHome() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path())); }
        QTemporaryDir dir;
    };

    ScanRig(bool memory, const QString &model, const OpenCvVision::Detections &objects = {})
        : vision({cascades, {}, {}, model}, {}, {{}, {}, objects}), still(vision)
    {
        cv::setNumThreads(1);
        defaults.set("localModelURL", "http://127.0.0.1:9/v1"); // an arrival's report finds no server
        platform.clock = &clock;
        platform.delay = &delay;
        platform.places = &places;
        platform.defaults = &defaults;
        platform.vision = memory ? static_cast<VisionBackend *>(&vision) : &still;
        vision.abilities(); // detectors loaded outside the timing
    }
    StepClock clock;
    TimerDelay delay;
    ConfigHome home;
    XdgPlaces places;
    Defaults defaults{places.configFile("settings.ini")};
    OpenCvVision vision;
    StillVision still;
    Platform platform;
};

// A scene as the console reads it: one frame every 2 s.
struct Sequence
{
    std::string name;
    std::vector<cv::Mat> frames;
    int peopleFrom = -1; // first frame with people fully in view; -1: none ever
    int animalFrom = -1; // first frame with the animal in view; -1: none ever
    QString animal = {}; // the name it should be announced by
    // Per frame, where people come and go: each coming is to be announced.
    // Empty: people from peopleFrom on.
    std::vector<bool> peopleIn = {};
    // Scans in which the model misses every person (someone standing still
    // whom the detector loses for a while).
    int missFrom = -1;
    int missCount = 0;
};

cv::Mat lit(const cv::Mat &m, double gain)
{
    cv::Mat out;
    m.convertTo(out, -1, gain, 0);
    return out;
}

cv::Mat jpegDamaged(const cv::Mat &m, int quality)
{
    std::vector<uchar> bytes;
    cv::imencode(".jpg", m, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

cv::Mat noisy(const cv::Mat &m, double sigma, cv::RNG &rng)
{
    cv::Mat noise(m.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat out;
    m.convertTo(out, CV_16SC3);
    out += noise;
    out.convertTo(out, CV_8UC3);
    return out;
}

// Every frame of a packaged video, decoded by the ffmpeg program: OpenCV's
// reader stops early in the foliage video.
std::vector<cv::Mat> allFrames(const std::string &file, int width, int height)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(samples + file), "-f", "rawvideo", "-pix_fmt",
                            "bgr24", "-"});
    std::vector<cv::Mat> out;
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return out;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const qsizetype size = qsizetype(width) * height * 3;
    for (qsizetype at = 0; at + size <= bytes.size(); at += size)
        out.push_back(cv::Mat(height, width, CV_8UC3, const_cast<char *>(bytes.constData() + at)).clone());
    return out;
}

// The clips were served as 1280-wide streams; the console reads at most 1024.
cv::Mat streamed(const cv::Mat &m)
{
    cv::Mat wide;
    cv::resize(m, wide, cv::Size(1280, int(std::lround(m.rows * 1280.0 / m.cols))), 0, 0, cv::INTER_LINEAR);
    return consoleSize(wide);
}

// Every 20th frame of the 10 fps pedestrian video: 2 s apart.
std::vector<cv::Mat> walkers(int first, int count)
{
    std::vector<int> indices;
    for (int i = 0; i < count; ++i)
        indices.push_back(first + 20 * i);
    return videoFrames("vtest.avi", indices);
}

// The pedestrians' place with nobody in it: the per-pixel median of its frames.
cv::Mat emptyScene()
{
    const std::vector<cv::Mat> frames = walkers(0, 39);
    if (frames.empty())
        return {};
    cv::Mat out(frames.front().size(), CV_8UC3);
    std::vector<uchar> values(frames.size());
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                for (size_t i = 0; i < frames.size(); ++i)
                    values[i] = frames[i].at<cv::Vec3b>(y, x)[c];
                std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
                out.at<cv::Vec3b>(y, x)[c] = values[values.size() / 2];
            }
    return out;
}

// A photograph of gcompris-qt-data, read from one activity's resource file.
cv::Mat gcomprisPicture(const QString &activity, const QString &path)
{
    const QString rcc = QStringLiteral("/usr/share/gcompris-qt/rcc/%1.rcc").arg(activity);
    if (!QFile::exists(rcc) || !QResource::registerResource(rcc))
        return {};
    QFile file(QStringLiteral(":/gcompris/src/activities/%1/resource/%2").arg(activity, path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR);
}

// Its German shepherd.
cv::Mat dogPicture() { return gcomprisPicture(QStringLiteral("explore_farm_animals"), QStringLiteral("animals/dog.webp")); }

// A cat picture carried across the empty scene in steps, after a few empty frames.
std::vector<cv::Mat> catCrossing(const cv::Mat &scene, const cv::Mat &cat, int empty, int steps)
{
    std::vector<cv::Mat> out;
    for (int i = 0; i < empty; ++i)
        out.push_back(scene.clone());
    const int y = std::max(0, scene.rows - cat.rows - 30);
    for (int i = 0; i < steps; ++i) {
        cv::Mat f = scene.clone();
        const int x = 20 + i * std::max(0, scene.cols - cat.cols - 40) / std::max(1, steps - 1);
        cat.copyTo(f(cv::Rect(x, y, cat.cols, cat.rows)));
        out.push_back(f);
    }
    return out;
}

// A close-up of a cat's face (python3-skimage's sample), cropped at the ears,
// scaled to the given share of the frame's height and turned by some degrees.
// The cat-face cascades box only part of it (eyes to mouth, 13-20 % of the
// frame's height) and only once it fills more than half of the frame: a cat
// close to the camera.
cv::Mat chelseaAt(const cv::Mat &scene, double heightShare, double degrees)
{
    cv::Mat cat = cv::imread("/usr/lib/python3/dist-packages/skimage/data/chelsea.png");
    if (cat.empty() || scene.empty())
        return {};
    if (degrees != 0) {
        const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(cat.cols / 2.f, cat.rows / 2.f), degrees, 1.0);
        cv::warpAffine(cat, cat, turn, cat.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    const double factor = std::min(heightShare * scene.rows / cat.rows, (scene.cols - 40.0) / cat.cols);
    cv::Mat out;
    cv::resize(cat, out, cv::Size(), factor, factor, cv::INTER_AREA);
    return out;
}

// A window of a picture (its centre and size as shares of it) filling a
// 1024×576 frame: the picture close to the camera's lens.
cv::Mat closeUp(const cv::Mat &picture, double cx, double cy, double share)
{
    const double aspect = 1024.0 / 576;
    double w = picture.cols, h = w / aspect;
    if (h > picture.rows) {
        h = picture.rows;
        w = h * aspect;
    }
    w *= share;
    h *= share;
    const double x = std::clamp(cx * picture.cols - w / 2, 0.0, picture.cols - w);
    const double y = std::clamp(cy * picture.rows - h / 2, 0.0, picture.rows - h);
    cv::Mat out;
    cv::resize(picture(cv::Rect(int(x), int(y), int(w), int(h))), out, cv::Size(1024, 576), 0, 0, cv::INTER_AREA);
    return out;
}

// Frame i of a camera panning and zooming over a picture close to the lens:
// a few per cent of the picture a scan, nearer and further.
cv::Mat panning(const cv::Mat &picture, int i, cv::RNG &rng)
{
    const double at = i * 0.3;
    return noisy(closeUp(picture, 0.5 + 0.1 * std::sin(at), 0.5 + 0.08 * std::cos(at * 0.7), 0.85 + 0.1 * std::sin(at * 0.5)), 2,
                 rng);
}

// An animal that walks in from the left, then sits in front of the camera for
// a minute, shifting a few pixels between scans.
std::vector<cv::Mat> heldInView(const cv::Mat &scene, const cv::Mat &cat, int empty)
{
    std::vector<cv::Mat> out;
    for (int i = 0; i < empty; ++i)
        out.push_back(scene.clone());
    const int y = std::max(0, scene.rows - cat.rows - 30);
    const cv::Rect frame(0, 0, scene.cols, scene.rows);
    for (int i = 0; i < 35; ++i) {
        const int x = i < 5 ? -cat.cols + (i + 1) * (cat.cols + 20) / 5 : 34 + (i % 3) * 3;
        cv::Mat f = scene.clone();
        const cv::Rect at = cv::Rect(x, y, cat.cols, cat.rows) & frame;
        cat(cv::Rect(at.x - x, at.y - y, at.width, at.height)).copyTo(f(at));
        out.push_back(f);
    }
    return out;
}

// A picture held for a minute, as a fixed camera sees a room: the light
// drifts, the sensor is noisy and the camera shakes by a pixel or two.
std::vector<cv::Mat> heldByAFixedCamera(const cv::Mat &still, cv::RNG &rng)
{
    std::vector<cv::Mat> out;
    for (int i = 0; i < 30; ++i) {
        const double gain = 1.0 + 0.25 * std::sin(i * 0.4);
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, (i * 7) % 5 - 2, 0, 1, (i * 3) % 5 - 2);
        cv::Mat shaken;
        cv::warpAffine(still, shaken, shift, still.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        out.push_back(noisy(lit(shaken, gain), 4, rng));
    }
    return out;
}

// Something in the scene at one place from the camera's first frame on,
// held still: only the sensor's faint noise changes between scans.
std::vector<cv::Mat> heldFromStart(const cv::Mat &scene, const cv::Mat &thing, int count, cv::RNG &rng)
{
    cv::Mat f = scene.clone();
    const cv::Rect at = cv::Rect(scene.cols / 3, std::max(0, scene.rows - thing.rows - 30), thing.cols, thing.rows) &
                        cv::Rect(0, 0, scene.cols, scene.rows);
    thing(cv::Rect(0, 0, at.width, at.height)).copyTo(f(at));
    std::vector<cv::Mat> out;
    for (int i = 0; i < count; ++i)
        out.push_back(noisy(f, 2, rng));
    return out;
}

const std::vector<Sequence> &sequences()
{
    static const std::vector<Sequence> all = [] {
        std::vector<Sequence> out;
        const cv::Mat scene = emptyScene();
        cv::RNG rng(20260314);
        if (!scene.empty()) {
            out.push_back({"people", walkers(0, 39), 0});
            Sequence arrive{"emptyThenPeople", {}, 6};
            for (int i = 0; i < 6; ++i)
                arrive.frames.push_back(scene);
            for (const cv::Mat &m : walkers(200, 15))
                arrive.frames.push_back(m);
            out.push_back(arrive);
            // People walk in, then everyone stands for 60 s.
            Sequence stand{"walkInAndStand", {}, 4};
            for (int i = 0; i < 4; ++i)
                stand.frames.push_back(scene);
            const std::vector<cv::Mat> walk = walkers(200, 4);
            for (const cv::Mat &m : walk)
                stand.frames.push_back(m);
            for (int i = 0; i < 30 && !walk.empty(); ++i)
                stand.frames.push_back(walk.back());
            out.push_back(stand);
            Sequence empty{"emptyScene", {}};
            for (int i = 0; i < 30; ++i)
                empty.frames.push_back(scene);
            out.push_back(empty);
            // A lamp and the daylight: up and down by 40 to 60 % in steps.
            Sequence steps{"lightSteps", {}};
            for (double g : {1.0, 1.0, 1.0, 1.2, 1.4, 1.5, 1.6, 1.6, 1.4, 1.2, 1.0, 0.8, 0.6, 0.5, 0.4, 0.4, 0.5, 0.6,
                             0.8, 1.0, 1.2, 1.4, 1.5, 1.5, 1.3, 1.0, 0.7, 0.5, 0.5, 0.7})
                steps.frames.push_back(lit(scene, g));
            out.push_back(steps);
            Sequence sudden{"lightSudden", {}};
            for (int i = 0; i < 30; ++i)
                sudden.frames.push_back(lit(scene, i < 10 ? 1.0 : i < 20 ? 0.45 : 1.55));
            out.push_back(sudden);
            Sequence noise{"noise", {}};
            for (int i = 0; i < 30; ++i)
                noise.frames.push_back(noisy(scene, 18, rng));
            out.push_back(noise);
            Sequence jpeg{"jpegEmpty", {}};
            for (int i = 0; i < 30; ++i)
                jpeg.frames.push_back(jpegDamaged(noisy(scene, 4, rng), 8));
            out.push_back(jpeg);
            Sequence jpegPeople{"jpegPeople", {}, 4};
            for (int i = 0; i < 4; ++i)
                jpegPeople.frames.push_back(jpegDamaged(noisy(scene, 4, rng), 8));
            for (const cv::Mat &m : walkers(200, 15))
                jpegPeople.frames.push_back(jpegDamaged(m, 8));
            out.push_back(jpegPeople);
            // An animal's picture carried across the scene, and one that
            // walks in and stays.
            const auto crossAndHold = [&](const std::string &name, const cv::Mat &picture, cv::Size size,
                                          const QString &animal) {
                cv::Mat small;
                cv::resize(picture, small, size, 0, 0, cv::INTER_AREA);
                out.push_back({name + "Crossing", catCrossing(scene, small, 4, 14), -1, 4, animal});
                out.push_back({name + "Held", heldInView(scene, small, 3), -1, 3, animal});
            };
            if (const cv::Mat cat = cv::imread("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg"); !cat.empty())
                crossAndHold("cat", cat, cv::Size(220, 220), QStringLiteral("CAT"));
            else
                std::fprintf(stderr, "cat sequences skipped: cat_det.jpg missing (package opencv-doc)\n");
            for (const auto &[percent, degrees] : std::vector<std::pair<int, int>>{{40, 0}, {65, 0}, {80, 0}, {65, -5}}) {
                const std::string name = "chelsea" + std::to_string(percent) + (degrees ? "turned" : "");
                if (const cv::Mat cat = chelseaAt(scene, percent / 100.0, degrees); !cat.empty())
                    out.push_back({name, catCrossing(scene, cat, 3, 12), -1, 3, QStringLiteral("CAT")});
                else
                    std::fprintf(stderr, "%s skipped: chelsea.png missing (package python3-skimage)\n", name.c_str());
            }
            if (const cv::Mat cat = chelseaAt(scene, 0.8, 0); !cat.empty())
                out.push_back({"chelseaSitting", heldInView(scene, cat, 3), -1, 3, QStringLiteral("CAT")});
            if (const cv::Mat dog = dogPicture(); !dog.empty())
                crossAndHold("dog", dog, cv::Size(300, 225), QStringLiteral("DOG"));
            else
                std::fprintf(stderr, "dog sequences skipped: dog.webp missing (package gcompris-qt-data)\n");
            // Cats and dogs at two sizes: crossing the scene, and in view
            // and still from the camera's first frame.
            const auto twoSizes = [&](const std::string &name, const cv::Mat &picture, cv::Size large,
                                      const QString &animal) {
                const cv::Size small(large.width * 3 / 5, large.height * 3 / 5);
                for (const auto &[size, suffix] : {std::pair{large, "Large"}, std::pair{small, "Small"}}) {
                    cv::Mat scaled;
                    cv::resize(picture, scaled, size, 0, 0, cv::INTER_AREA);
                    if (size == small)
                        out.push_back({name + suffix + "Crossing", catCrossing(scene, scaled, 4, 14), -1, 4, animal});
                    out.push_back({name + suffix + "FromStart", heldFromStart(scene, scaled, 15, rng), -1, 0, animal});
                }
            };
            if (const cv::Mat cat = cv::imread("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg"); !cat.empty())
                twoSizes("cat", cat, cv::Size(220, 220), QStringLiteral("CAT"));
            if (const cv::Mat cat = chelseaAt(scene, 0.4, 0); !cat.empty())
                twoSizes("chelsea", cat, cat.size(), QStringLiteral("CAT"));
            // A kitten on a plank and a cat playing with wool (gcompris-qt-data).
            if (const cv::Mat cat = gcomprisPicture(QStringLiteral("erase"), QStringLiteral("kitten.webp")); !cat.empty())
                twoSizes("kitten", cat, cv::Size(320, 180), QStringLiteral("CAT"));
            if (const cv::Mat cat = gcomprisPicture(QStringLiteral("explore_farm_animals"), QStringLiteral("animals/cat.webp"));
                !cat.empty())
                twoSizes("woolCat", cat, cv::Size(320, 240), QStringLiteral("CAT"));
            if (const cv::Mat dog = dogPicture(); !dog.empty())
                twoSizes("dog", dog, cv::Size(300, 225), QStringLiteral("DOG"));
            // The scene at half light for 20 s; then the lamp comes on as
            // people arrive, and they stay where they are.
            for (const int first : {100, 300, 500, 700}) {
                const std::vector<cv::Mat> people = walkers(first, 1);
                if (people.empty())
                    continue;
                Sequence q{"lightArrival/" + std::to_string(first), {}, 10};
                for (int i = 0; i < 10; ++i)
                    q.frames.push_back(noisy(lit(scene, 0.5), 2, rng));
                for (int i = 0; i < 15; ++i)
                    q.frames.push_back(noisy(people.front(), 2, rng));
                out.push_back(q);
            }
            // People walk in and stand; after 24 s standing (background by
            // then) the model misses them for three scans.
            if (const std::vector<cv::Mat> walk = walkers(200, 4); !walk.empty()) {
                Sequence q{"standMissedThreeScans", {}, 3};
                for (int i = 0; i < 3; ++i)
                    q.frames.push_back(noisy(scene, 2, rng));
                for (const cv::Mat &m : walk)
                    q.frames.push_back(m);
                for (int i = 0; i < 30; ++i)
                    q.frames.push_back(noisy(walk.back(), 2, rng));
                q.missFrom = 3 + int(walk.size()) + 12;
                q.missCount = 3;
                out.push_back(q);
            }
            // People stand for 30 s, leave for 14 s and come back to the same
            // places, four times: the background still holds them.
            for (const int first : {300, 500}) {
                const std::vector<cv::Mat> people = walkers(first, 1);
                if (people.empty())
                    continue;
                Sequence q{"leaveAndReturn/" + std::to_string(first), {}, 3};
                for (int i = 0; i < 3; ++i) {
                    q.frames.push_back(noisy(scene, 2, rng));
                    q.peopleIn.push_back(false);
                }
                for (int visit = 0; visit < 4; ++visit) {
                    for (int i = 0; i < 15; ++i) {
                        q.frames.push_back(noisy(people.front(), 2, rng));
                        q.peopleIn.push_back(true);
                    }
                    for (int i = 0; i < 7; ++i) {
                        q.frames.push_back(noisy(scene, 2, rng));
                        q.peopleIn.push_back(false);
                    }
                }
                out.push_back(q);
            }
            // Someone already in view when the camera starts, standing still
            // (only the sensor's faint noise changes between scans).
            const std::vector<cv::Mat> standing = walkers(200, 1);
            if (!standing.empty()) {
                Sequence atStart{"peopleAtStart", {}, 0};
                for (int i = 0; i < 20; ++i)
                    atStart.frames.push_back(noisy(standing.front(), 2, rng));
                out.push_back(atStart);
            }
            // A noisy sensor (Gaussian, sigma 8): people walk in, and the
            // same place without them.
            Sequence noisyPeople{"noise8People", {}, 4};
            for (int i = 0; i < 4; ++i)
                noisyPeople.frames.push_back(noisy(scene, 8, rng));
            for (const cv::Mat &m : walkers(200, 15))
                noisyPeople.frames.push_back(noisy(m, 8, rng));
            out.push_back(noisyPeople);
            Sequence noisyEmpty{"noise8Empty", {}};
            for (int i = 0; i < 30; ++i)
                noisyEmpty.frames.push_back(noisy(scene, 8, rng));
            out.push_back(noisyEmpty);
        } else {
            std::fprintf(stderr, "pedestrian sequences skipped: vtest.avi missing (package opencv-doc)\n");
        }
        // People-free pictures held by a fixed camera. A picture's texture
        // that looks like a person (or a cat, or a dog) stays where it is,
        // scan after scan.
        for (const char *f : {"home.jpg", "building.jpg", "stuff.jpg", "fruits.jpg", "board.jpg", "box_in_scene.png",
                              "aero1.jpg", "leuvenA.jpg", "baboon.jpg", "graf1.png", "smarties.png", "rubberwhale1.png",
                              "starry_night.jpg", "orange.jpg", "squirrel_cls.jpg", "blox.jpg"}) {
            const cv::Mat still = consoleSize(cv::imread(samples + f));
            if (still.empty())
                continue;
            out.push_back({std::string("held/") + f, heldByAFixedCamera(still, rng)});
        }
        // Close to the lens from the camera's first frame: cats and dogs, held
        // still (the sensor's faint noise only) and moved slowly (a few
        // per cent of the picture a scan, nearer and further: a clip panning
        // and zooming over a photograph), and animal-free pictures held with
        // the light drifting, the sensor noisy and the camera shaking.
        const cv::Mat chelsea = cv::imread("/usr/lib/python3/dist-packages/skimage/data/chelsea.png");
        std::vector<std::tuple<std::string, cv::Mat, QString>> closeAnimals = {
            {"cat", cv::imread("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg"), QStringLiteral("CAT")},
            {"chelsea", chelsea, QStringLiteral("CAT")},
            // Nearer still: to the model the face is a person as well.
            {"chelseaFace", chelsea.empty() ? cv::Mat() : closeUp(chelsea, 0.5, 0.5, 0.77), QStringLiteral("CAT")},
            {"kitten", gcomprisPicture(QStringLiteral("erase"), QStringLiteral("kitten.webp")), QStringLiteral("CAT")},
            // opencv-doc's "chicky" is a small long-haired dog.
            {"chicky", cv::imread(samples + "chicky_512.png"), QStringLiteral("DOG")},
            {"dog", dogPicture(), QStringLiteral("DOG")},
        };
        for (const auto &[name, picture, animal] : closeAnimals) {
            if (picture.empty()) {
                std::fprintf(stderr, "closeUp/%s skipped: picture missing\n", name.c_str());
                continue;
            }
            Sequence held{"closeUp/" + name + "Held", {}, -1, 0, animal};
            Sequence panned{"closeUp/" + name + "Panned", {}, -1, 0, animal};
            for (int i = 0; i < 15; ++i) {
                held.frames.push_back(noisy(closeUp(picture, 0.5, 0.5, 1.0), 2, rng));
                panned.frames.push_back(panning(picture, i, rng));
            }
            out.push_back(held);
            out.push_back(panned);
        }
        // People close to the lens, held and panned across: a step back must
        // not lose them.
        const cv::Mat astronaut = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
        const cv::Mat cameraman = cv::imread("/usr/lib/python3/dist-packages/skimage/data/camera.png");
        for (const auto &[name, picture] : {std::pair{"astronaut", astronaut.empty() ? cv::Mat() : astronaut(cv::Rect(0, 0, 400, 380))},
                                            std::pair{"cameraman", cameraman.empty() ? cv::Mat() : cameraman(cv::Rect(0, 40, 420, 330))}}) {
            if (picture.empty())
                continue;
            Sequence held{std::string("closeUp/") + name + "Held", {}, 0};
            Sequence panned{std::string("closeUp/") + name + "Panned", {}, 0};
            for (int i = 0; i < 15; ++i) {
                held.frames.push_back(noisy(closeUp(picture, 0.5, 0.5, 1.0), 2, rng));
                panned.frames.push_back(panning(picture, i, rng));
            }
            out.push_back(held);
            out.push_back(panned);
        }
        for (const char *f : {"starry_night.jpg", "squirrel_cls.jpg", "baboon.jpg", "butterfly.jpg", "fruits.jpg",
                              "graf1.png", "board.jpg", "HappyFish.jpg"}) {
            const cv::Mat picture = cv::imread(samples + f);
            if (picture.empty())
                continue;
            out.push_back({std::string("closeUp/") + f, heldByAFixedCamera(closeUp(picture, 0.5, 0.5, 1.0), rng)});
            Sequence panned{std::string("closeUp/panned/") + f, {}};
            for (int i = 0; i < 15; ++i)
                panned.frames.push_back(panning(picture, i, rng));
            out.push_back(panned);
        }
        // The foliage video runs at 15 fps: every 30th frame, there and back, twice.
        const std::vector<cv::Mat> video = allFrames("tree.avi", 320, 240);
        std::vector<cv::Mat> tree;
        for (size_t i = 0; i < video.size(); i += 30)
            tree.push_back(video[i]);
        if (!tree.empty()) {
            Sequence foliage{"foliage", {}};
            for (int round = 0; round < 2; ++round) {
                foliage.frames.insert(foliage.frames.end(), tree.begin(), tree.end());
                foliage.frames.insert(foliage.frames.end(), tree.rbegin(), tree.rend());
            }
            Sequence dimmed{"foliageLight", {}};
            for (size_t i = 0; i < foliage.frames.size(); ++i)
                dimmed.frames.push_back(lit(foliage.frames[i], (i / 5) % 2 ? 0.5 : 1.0));
            out.push_back(foliage);
            out.push_back(dimmed);
        } else {
            std::fprintf(stderr, "foliage sequences skipped: tree.avi missing (package opencv-doc)\n");
        }
        for (Sequence &q : out)
            for (cv::Mat &m : q.frames)
                m = streamed(m);
        return out;
    }();
    return all;
}

// Runs one sequence through the scene intelligence, 2 s between scans.
void playSequence(benchmark::State &state, const Sequence &seq, bool memory, bool neural)
{
    const QString model = neural ? detectorModel() : QString();
    if (neural && model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    // The model itself, missing every person in the scans the sequence says.
    CocoDetector coco;
    int scan = 0;
    OpenCvVision::Detections missing;
    if (neural && seq.missCount > 0 && memory) {
        coco.load(model);
        missing = [&](const QImage &rgb) {
            QVector<CocoDetector::Box> boxes = coco.detect(rgb, 0.3);
            if (scan >= seq.missFrom && scan < seq.missFrom + seq.missCount)
                boxes.removeIf([](const CocoDetector::Box &b) { return b.kind == CocoDetector::Kind::person; });
            return boxes;
        };
    }
    ScanRig rig(memory, model, missing);
    Platform &platform = rig.platform;
    StepClock &clock = rig.clock;
    std::vector<QImage> images;
    for (const cv::Mat &m : seq.frames)
        images.push_back(toImage(m));
    const auto peopleAt = [&](size_t i) {
        if (!seq.peopleIn.empty())
            return i < seq.peopleIn.size() && seq.peopleIn[i];
        return seq.peopleFrom >= 0 && int(i) >= seq.peopleFrom;
    };
    int trueArrivals = 0, falseArrivals = 0, departures = 0, animalLines = 0, wrongAnimalLines = 0, firstTrue = -1,
        firstAnimal = -1, refound = -1;
    QStringList wrongNames;
    double cpu = 0;
    // Each coming of people into view, and the scan that announced it.
    std::vector<std::pair<int, int>> visits;
    for (auto _ : state) {
        IntelEngine engine(platform);
        QSet<QString> lastAnimals;
        for (size_t i = 0; i < images.size(); ++i) {
            scan = int(i);
            if (peopleAt(i) && (i == 0 || !peopleAt(i - 1)))
                visits.push_back({int(i), -1});
            const bool was = engine.humanPresent();
            const double start = processSeconds();
            auto scanning = engine.scan(images[i], QStringLiteral("CAM-01"));
            QCoro::waitFor(scanning);
            cpu += processSeconds() - start;
            clock.step(2000);
            if (!was && engine.humanPresent()) {
                const bool real = peopleAt(i);
                (real ? trueArrivals : falseArrivals)++;
                if (real && firstTrue < 0)
                    firstTrue = int(i);
                if (real && !visits.empty() && visits.back().second < 0)
                    visits.back().second = int(i);
            }
            if (was && !engine.humanPresent())
                ++departures;
            if (seq.missCount > 0 && refound < 0 && int(i) >= seq.missFrom + seq.missCount && engine.humanCount() > 0)
                refound = int(i);
            const QStringList names = engine.animals();
            const QSet<QString> seen(names.begin(), names.end());
            for (const QString &name : seen - lastAnimals) {
                ++animalLines;
                const bool right = name == seq.animal && seq.animalFrom >= 0 && int(i) >= seq.animalFrom;
                if (!right) {
                    ++wrongAnimalLines;
                    wrongNames << name;
                }
                else if (firstAnimal < 0)
                    firstAnimal = int(i);
            }
            lastAnimals = seen;
        }
    }
    if (!seq.peopleIn.empty()) {
        // Visits announced within 6 s of people coming back, and the slowest (-1: one never).
        int quick = 0, slowest = 0;
        for (const auto &[came, told] : visits) {
            quick += told >= 0 && 2 * (told - came) <= 6;
            slowest = slowest < 0 || told < 0 ? -1 : std::max(slowest, 2 * (told - came));
        }
        state.counters["visits"] = double(visits.size());
        state.counters["visitsWithin6s"] = quick;
        state.counters["slowestVisitS"] = slowest;
    }
    // Seconds from the end of the model's misses to the person counted again; -1: never.
    if (seq.missCount > 0)
        state.counters["refoundS"] = refound < 0 ? -1 : 2.0 * (refound - seq.missFrom - seq.missCount);
    state.counters["rightAnimalLines"] = animalLines - wrongAnimalLines;
    state.counters["scans"] = double(images.size());
    state.counters["trueArrivals"] = trueArrivals;
    state.counters["falseArrivals"] = falseArrivals;
    state.counters["departures"] = departures;
    state.counters["animalLines"] = animalLines;
    // Animal lines with no such animal in view, or naming the wrong one.
    state.counters["falseAnimalLines"] = wrongAnimalLines;
    // Seconds from people being fully in view to the first arrival; -1: never.
    state.counters["delayS"] = firstTrue < 0 || seq.peopleFrom < 0 ? -1 : 2.0 * (firstTrue - seq.peopleFrom);
    // The same from the animal coming into view to the first line naming it.
    state.counters["animalDelayS"] = firstAnimal < 0 ? -1 : 2.0 * (firstAnimal - seq.animalFrom);
    state.counters["cpuMsPerScan"] = 1000 * cpu / std::max<size_t>(1, images.size());
    const std::string wrong = wrongNames.isEmpty() ? "" : " (wrongly named: " + wrongNames.join(' ').toStdString() + ")";
    state.SetLabel((seq.animalFrom >= 0 ? (seq.animal.toLower() + " in view").toStdString()
                    : seq.peopleFrom >= 0 || !seq.peopleIn.empty() ? "people in view"
                                          : "nobody in view") +
                   wrong);
}

// What the console would tell the operator: the lines the scene engine posts.
class HeardLines final : public IntelHost
{
public:
    void post(const QString &text, LogEntry::Level) { lines << text; }
    void narrate(const QString &, LogEntry::Level, const std::optional<QString> &, const std::optional<QUuid> &, bool, bool,
                 bool)
    {
    }
    void appendDiskLog(const QString &, const QString &, LogEntry::Level, const std::optional<QString> &) const {}
    const QList<CameraFeed *> &feeds() const { return none; }
    MissionStore *mission() const { return nullptr; }
    IntelEngine *intel() const { return nullptr; }
    void requestAnalysis(const QString &, CameraFeed *, bool, bool) {}
    void onPresenceDetected(const QString &) {}
    void onPresenceCleared(const QString &, bool) {}
    void onFaunaDetected(const QString &, const QStringList &) {}
    void onFaunaNamed(const QString &, const QStringList &) {}
    void onMissionResult(bool, const QString &, int, int, const QString &) {}

    QStringList lines;

private:
    QList<CameraFeed *> none;
};

// Close-ups the sequences above do not hold, for measuring the close-up
// rules on pictures they were not tuned on: photographs of cats, dogs, people,
// plush toys (xteddy's, on a bedspread's colour), farm and zoo animals,
// furniture and textures from Debian's packages, each framed wide (the whole photograph fills the camera's view)
// and tight (its middle, nearer), and each held (the sensor's noise and a
// shake of a pixel), panned (as above) and zoomed (in to 0.6 and back) for
// 60 s, a scan every 2 s. A picture whose package is missing is skipped.
struct CloseUpPicture
{
    std::string name;
    cv::Mat picture;
    QString subject; // "CAT", "DOG", "PERSON", or empty: none of them
    bool tuned;      // among the pictures the rules were tuned on
};

cv::Mat packagedPicture(const std::string &path)
{
    const std::string gcompris = "gcompris:";
    // A toy cut out of its picture, laid on a bedspread.
    const std::string toy = "toy:";
    if (path.rfind(toy, 0) == 0) {
        const cv::Mat cut = cv::imread(path.substr(toy.size()), cv::IMREAD_UNCHANGED);
        if (cut.empty() || cut.channels() != 4)
            return {};
        cv::Mat out(cut.rows + cut.rows / 3, cut.cols + cut.cols / 2, CV_8UC3, cv::Scalar(150, 170, 200));
        const cv::Point at((out.cols - cut.cols) / 2, out.rows - cut.rows - cut.rows / 12);
        for (int y = 0; y < cut.rows; ++y)
            for (int x = 0; x < cut.cols; ++x) {
                const cv::Vec4b c = cut.at<cv::Vec4b>(y, x);
                cv::Vec3b &o = out.at<cv::Vec3b>(y + at.y, x + at.x);
                for (int k = 0; k < 3; ++k)
                    o[k] = uchar((c[k] * c[3] + o[k] * (255 - c[3])) / 255);
            }
        return out;
    }
    if (path.rfind(gcompris, 0) == 0) {
        const QString rest = QString::fromStdString(path.substr(gcompris.size()));
        const qsizetype slash = rest.indexOf(u'/');
        return gcomprisPicture(rest.left(slash), rest.mid(slash + 1));
    }
    return cv::imread(path);
}

const std::vector<CloseUpPicture> &closeUpPictures()
{
    struct Source
    {
        const char *name;
        const char *path;
        const char *subject;
        bool tuned;
    };
    static const std::vector<CloseUpPicture> all = [] {
        // Tuned: the rules' figures were read on these; the others were
        // only measured. gcompris-qt-data's photographs, python3-skimage's
        // and opencv-doc's pictures.
        const std::vector<Source> sources = {
            {"chelsea", "/usr/lib/python3/dist-packages/skimage/data/chelsea.png", "CAT", true},
            {"cat", "/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg", "CAT", true},
            {"kitten", "gcompris:erase/kitten.webp", "CAT", false},
            {"woolCat", "gcompris:explore_farm_animals/animals/cat.webp", "CAT", false},
            {"shepherd", "gcompris:explore_farm_animals/animals/dog.webp", "DOG", true},
            {"chicky", "/usr/share/doc/opencv-doc/examples/data/chicky_512.png", "DOG", true},
            {"puppy", "gcompris:babyshapes/dog2/dog.webp", "DOG", false},
            {"astronaut", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png", "PERSON", true},
            {"cameraman", "/usr/lib/python3/dist-packages/skimage/data/camera.png", "PERSON", true},
            {"footballer", "/usr/share/doc/opencv-doc/examples/data/messi5.jpg", "PERSON", false},
            {"cow", "gcompris:explore_farm_animals/animals/cow.webp", "", true},
            {"sheep", "gcompris:explore_farm_animals/animals/sheep.webp", "", true},
            {"gorilla", "gcompris:erase/gorilla.webp", "", true},
            {"koala", "gcompris:explore_world_animals/animals/koala.webp", "", true},
            {"polarBear", "gcompris:explore_world_animals/animals/polar_bear.webp", "", true},
            {"grass", "/usr/lib/python3/dist-packages/skimage/data/grass.png", "", true},
            {"pig", "gcompris:explore_farm_animals/animals/pig.webp", "", false},
            {"chicken", "gcompris:explore_farm_animals/animals/chicken.webp", "", false},
            {"horse", "gcompris:erase/horse.webp", "", false},
            {"calf", "gcompris:erase/calf.webp", "", false},
            {"goat", "gcompris:erase/goat.webp", "", false},
            {"alpaca", "gcompris:erase/alpaca.webp", "", false},
            {"macaque", "gcompris:erase/macaque.webp", "", false},
            {"gibbon", "gcompris:erase/gibbon.webp", "", false},
            {"longNosedMonkey", "gcompris:erase/long_nosed_monkey.webp", "", false},
            {"meerkats", "gcompris:erase/meerkats.webp", "", false},
            {"redPanda", "gcompris:erase/red_panda.webp", "", false},
            {"cheetah", "gcompris:erase/cheetah.webp", "", false},
            {"bison", "gcompris:explore_world_animals/animals/bison.webp", "", false},
            {"jaguar", "gcompris:explore_world_animals/animals/jaguar.webp", "", false},
            {"kangaroo", "gcompris:explore_world_animals/animals/kangaroo.webp", "", false},
            {"lemur", "gcompris:explore_world_animals/animals/lemur.webp", "", false},
            {"hedgehog", "gcompris:explore_world_animals/animals/hedgehog.webp", "", false},
            {"brick", "/usr/lib/python3/dist-packages/skimage/data/brick.png", "", false},
            {"gravel", "/usr/lib/python3/dist-packages/skimage/data/gravel.png", "", false},
            {"coffee", "/usr/lib/python3/dist-packages/skimage/data/coffee.png", "", false},
            // Plush toys (xteddy) and furniture (gcompris-qt-data): the
            // toys' dogs are left out, whatever a toy dog should be called.
            {"teddy", "toy:/usr/share/xteddy/teddy.png", "", false},
            {"xteddy", "toy:/usr/share/xteddy/xteddy.png", "", false},
            {"brummi", "toy:/usr/share/xteddy/xbrummi.png", "", false},
            {"trouble", "toy:/usr/share/xteddy/xtrouble.png", "", false},
            {"plushHedgehog", "toy:/usr/share/xteddy/xhedgehog.png", "", false},
            {"cherubino", "toy:/usr/share/xteddy/xcherubino.png", "", false},
            {"plushElephant", "toy:/usr/share/xteddy/xruessel.png", "", false},
            {"plushPenguin", "toy:/usr/share/xteddy/xtuxxy.png", "", false},
            {"rubberDuck", "toy:/usr/share/xteddy/xduck.png", "", false},
            {"chair", "gcompris:categorization/images/others/chair.webp", "", false},
            {"pillow", "gcompris:categorization/images/others/pillow.webp", "", false},
        };
        std::vector<CloseUpPicture> out;
        for (const Source &s : sources) {
            const cv::Mat picture = packagedPicture(s.path);
            if (picture.empty()) {
                std::fprintf(stderr, "closeUps/%s skipped: %s missing\n", s.name, s.path);
                continue;
            }
            out.push_back({s.name, picture, QString::fromLatin1(s.subject), s.tuned});
        }
        return out;
    }();
    return all;
}

// Frame i of a close-up: framing "wide" or "tight", motion "held", "panned" or "zoomed".
cv::Mat closeUpFrame(const cv::Mat &picture, const std::string &framing, const std::string &motion, int i, cv::RNG &rng)
{
    const double share = framing == "tight" ? 0.6 : 1.0;
    if (motion == "panned") {
        const double at = i * 0.3;
        return noisy(closeUp(picture, 0.5 + 0.1 * std::sin(at), 0.5 + 0.08 * std::cos(at * 0.7),
                             share * (0.85 + 0.1 * std::sin(at * 0.5))),
                     2, rng);
    }
    if (motion == "zoomed")
        return noisy(closeUp(picture, 0.5, 0.5, share * (0.8 + 0.2 * std::cos(i * 2 * M_PI / 30))), 2, rng);
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, (i * 7) % 3 - 1, 0, 1, (i * 3) % 3 - 1);
    cv::Mat shaken;
    cv::warpAffine(closeUp(picture, 0.5, 0.5, share), shaken, shift, cv::Size(1024, 576), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return noisy(shaken, 2, rng);
}

// One close-up sequence through the scene engine, as the console scans it:
// the first line naming its subject rightly, and every line that names
// something not there (an animal free picture's animal, a cat called a dog,
// a person where there is none).
void playCloseUp(benchmark::State &state, const CloseUpPicture &p, const std::string &framing, const std::string &motion)
{
    const QString model = detectorModel();
    if (model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    cv::RNG rng(20261214);
    std::vector<QImage> images;
    for (int i = 0; i < 30; ++i)
        images.push_back(toImage(streamed(closeUpFrame(p.picture, framing, motion, i, rng))));
    ScanRig rig(true, model);
    HeardLines heard;
    double cpu = 0;
    double firstRight = -1, firstAnimal = -1;
    int wrong = 0, wrongNamed = 0, unnamed = 0;
    QStringList wrongLines;
    const bool animal = p.subject == QStringLiteral("CAT") || p.subject == QStringLiteral("DOG");
    for (auto _ : state) {
        IntelEngine engine(rig.platform);
        engine.host = &heard;
        for (size_t i = 0; i < images.size(); ++i) {
            const qsizetype before = heard.lines.size();
            const double start = processSeconds();
            auto scanning = engine.scan(images[i], QStringLiteral("CAM-01"));
            QCoro::waitFor(scanning);
            cpu += processSeconds() - start;
            rig.clock.step(2000);
            for (qsizetype k = before; k < heard.lines.size(); ++k) {
                const QString line = heard.lines[k];
                QString said;
                if (line.startsWith(QStringLiteral("ANIMAL SEEN: ")))
                    said = line.mid(13).section(QStringLiteral(" ["), 0, 0);
                else if (line.startsWith(QStringLiteral("PERSON SEEN")))
                    said = QStringLiteral("PERSON");
                else
                    continue;
                const double t = 2.0 * double(i);
                const QStringList names = said.split(QStringLiteral(", "));
                bool right = false;
                for (const QString &n : names) {
                    if (n == p.subject)
                        right = true;
                    else if (n != QStringLiteral("ANIMAL") || !animal) {
                        ++wrong;
                        (n == QStringLiteral("ANIMAL") ? unnamed : wrongNamed)++;
                        wrongLines << QString::number(t) + "s " + n;
                    }
                }
                if (right && firstRight < 0)
                    firstRight = t;
                if (line.startsWith(QStringLiteral("ANIMAL")) && firstAnimal < 0 && animal)
                    firstAnimal = t;
            }
        }
    }
    state.counters["firstRightS"] = firstRight;
    state.counters["firstAnimalLineS"] = firstAnimal;
    state.counters["wrongLines"] = wrong;
    // Of those, lines naming a cat, a dog or a person not there, and lines
    // of an unnamed animal where there is no cat or dog (right for a farm
    // animal, wrong for a toy or a texture).
    state.counters["wrongNamedLines"] = wrongNamed;
    state.counters["unnamedLines"] = unnamed;
    state.counters["rightWithin6s"] = firstRight >= 0 && firstRight <= 6;
    state.counters["cpuMsPerScan"] = 1000 * cpu / double(images.size());
    state.SetLabel((p.subject.isEmpty() ? std::string("none") : p.subject.toStdString()) + (p.tuned ? " tuned" : " unseen") +
                   (wrongLines.isEmpty() ? "" : " (" + wrongLines.join(QStringLiteral(", ")).toStdString() + ")"));
}

// The single-picture look's people on labelled pictures the rest of this
// bench does not hold: pedestrian frames between those above (far away,
// partly hidden, one behind another), opencv-doc's campus and lecture-hall
// frames and portraits, and gcompris-qt-data's musicians, with their people
// counted by eye; and pictures with no one in them that the model may take
// for someone: paintings and statues of people, instruments, furniture, a
// workshop. Counts the summed error of the people counted on the labelled
// pictures, how much of it over and under, and the people counted where
// there is no one.
void BM_StillPeopleNeural(benchmark::State &state)
{
    const QString model = detectorModel();
    if (model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    struct Labelled
    {
        std::string name;
        cv::Mat picture;
        int people;
    };
    std::vector<Labelled> set;
    const std::vector<std::pair<int, int>> frames = {{30, 5},  {90, 7},  {150, 8}, {210, 7}, {270, 7}, {330, 6},
                                                     {390, 4}, {450, 3}, {570, 7}, {630, 6}, {690, 8}, {750, 8}};
    std::vector<int> indices;
    for (const auto &[index, people] : frames)
        indices.push_back(index);
    const std::vector<cv::Mat> video = videoFrames("vtest.avi", indices);
    for (size_t i = 0; i < video.size(); ++i)
        set.push_back({"vtest#" + std::to_string(frames[i].first), video[i], frames[i].second});
    const std::string html = "/usr/share/doc/opencv-doc/opencv4/html/";
    const std::vector<std::pair<std::string, int>> pictures = {
        {html + "Background_Subtraction_Tutorial_frame.jpg", 7},
        {html + "studentsSample_parvo.jpg", 5},
        {html + "227943776_1.jpg", 1},
        {html + "230501201_1.jpg", 1},
        {"gcompris:explore_world_music/music/australia.webp", 1},
        {"gcompris:explore_world_music/music/ireland.webp", 4},
        {"gcompris:explore_world_music/music/mexico.webp", 7},
        {"gcompris:details/image/PortraitOfPereTanguy_background.webp", 0},
        {"gcompris:details/image/Van_Gogh_The_Night_Cafe_background.webp", 0},
        {"gcompris:details/image/VincentVanGogh0012_background.webp", 0},
        {"gcompris:details/image/VincentVanGogh0013_background.webp", 0},
        {"gcompris:details/image/VincentVanGogh0019_background.webp", 0},
        {"gcompris:explore_monuments/usa/cabrillo.webp", 0},
        {"gcompris:explore_monuments/usa/lincolnMemorial.webp", 0},
        {"gcompris:explore_monuments/usa/mountRushmore.webp", 0},
        {"gcompris:explore_monuments/usa/statueofLiberty.webp", 0},
        {"gcompris:explore_monuments/wonders/christTheRedeemer.webp", 0},
        {"gcompris:explore_world_music/music/africa.webp", 0},
        {"gcompris:explore_world_music/music/america.webp", 0},
        {"gcompris:explore_world_music/music/middleeast.webp", 0},
        {"gcompris:categorization/images/others/chair.webp", 0},
        {"gcompris:categorization/images/others/pillow.webp", 0},
        {"gcompris:louis-braille/workshop.webp", 0},
        {html + "gst_result.jpg", 0},
    };
    for (const auto &[path, people] : pictures)
        if (const cv::Mat m = packagedPicture(path); !m.empty())
            set.push_back({path.substr(path.find_last_of("/:") + 1), m, people});
        else
            std::fprintf(stderr, "still people: %s missing\n", path.c_str());
    cv::setNumThreads(1);
    OpenCvVision vision({cascades, {}, {}, model});
    int labelled = 0, over = 0, under = 0, empty = 0, counted = 0;
    std::string errors;
    for (auto _ : state) {
        labelled = over = under = empty = counted = 0;
        errors.clear();
        for (const Labelled &l : set) {
            const int found = int(vision.still(toImage(consoleSize(l.picture))).people.size());
            (l.people > 0 ? labelled : empty)++;
            if (l.people == 0) {
                counted += found;
            } else {
                over += std::max(0, found - l.people);
                under += std::max(0, l.people - found);
            }
            if (found != l.people)
                errors += l.name + " " + std::to_string(found) + "/" + std::to_string(l.people) + " ";
        }
    }
    state.counters["labelled"] = labelled;
    state.counters["summedError"] = over + under;
    state.counters["overCounted"] = over;
    state.counters["underCounted"] = under;
    state.counters["noOnePictures"] = empty;
    state.counters["countedWhereNoOne"] = counted;
    state.SetLabel(errors);
}
BENCHMARK(BM_StillPeopleNeural)->Iterations(1)->Unit(benchmark::kMillisecond);

cv::Mat scanFrame()
{
    const std::vector<cv::Mat> frames = videoFrames("vtest.avi", {300});
    cv::Mat out;
    cv::resize(frames.empty() ? cv::Mat(576, 768, CV_8UC3, cv::Scalar(90, 90, 90)) : frames.front(), out, cv::Size(1024, 576));
    return out;
}

// The console's scan on moving frames (the pedestrian video at 1024 wide, 2 s
// apart): hand-off to the worker, the analysis, the marks and the publishing.
void scanMoving(benchmark::State &state, bool memory, bool neural)
{
    const QString model = neural ? detectorModel() : QString();
    if (neural && model.isEmpty()) {
        state.SkipWithError("no detector model in share/kestrel/models (scripts/setup.sh makes it)");
        return;
    }
    ScanRig rig(memory, model);
    StepClock &clock = rig.clock;
    IntelEngine engine(rig.platform);
    std::vector<QImage> frames;
    for (const cv::Mat &m : walkers(0, 39)) {
        cv::Mat wide;
        cv::resize(m, wide, cv::Size(1024, 768));
        frames.push_back(toImage(wide));
    }
    if (frames.empty()) {
        state.SkipWithError("vtest.avi missing (package opencv-doc)");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        auto scanning = engine.scan(frames[next++ % frames.size()], QStringLiteral("CAM-01"));
        QCoro::waitFor(scanning);
        state.SetIterationTime(processSeconds() - start);
        clock.step(2000);
    }
    state.counters["people"] = engine.humanCount();
}

void BM_ScanConsole(benchmark::State &state) { scanMoving(state, true, false); }
BENCHMARK(BM_ScanConsole)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
void BM_ScanNeural(benchmark::State &state) { scanMoving(state, true, true); }
BENCHMARK(BM_ScanNeural)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

// The same scan reading every frame on its own, as before cameras had memory.
void BM_ScanSinglePicture(benchmark::State &state) { scanMoving(state, false, false); }
BENCHMARK(BM_ScanSinglePicture)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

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
    for (const Sequence &seq : sequences()) {
        benchmark::RegisterBenchmark(("BM_Sequence/" + seq.name + "/singlePicture").c_str(),
                                     [&seq](benchmark::State &s) { playSequence(s, seq, false, false); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Sequence/" + seq.name + "/classic").c_str(),
                                     [&seq](benchmark::State &s) { playSequence(s, seq, true, false); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Sequence/" + seq.name + "/neural").c_str(),
                                     [&seq](benchmark::State &s) { playSequence(s, seq, true, true); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const CloseUpPicture &p : closeUpPictures())
        for (const char *framing : {"wide", "tight"})
            for (const char *motion : {"held", "panned", "zoomed"})
                benchmark::RegisterBenchmark(("BM_CloseUps/" + p.name + "/" + framing + "/" + motion).c_str(),
                                             [&p, framing, motion](benchmark::State &s) { playCloseUp(s, p, framing, motion); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

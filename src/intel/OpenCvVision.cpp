#include "intel/OpenCvVision.h"
#include "intel/vision/AnimalJudge.h"
#include "intel/vision/BoxGeometry.h"
#include "intel/vision/CameraMemory.h"
#include "intel/vision/ClassicDetectors.h"
#include "intel/vision/DetectorScores.h"
#include "intel/vision/LabelClassifier.h"
#include "intel/vision/SalientRegions.h"
#include "platform/Places.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <opencv2/imgproc.hpp>

using namespace BoxGeometry;

namespace {
// Beyond this share of the frame, looking at regions costs more than the whole.
constexpr double wholeFrameShare = 0.6;
// Regions around a change, and around someone reported, grown by this share
// of their size on each side: a body that moved on is still inside.
constexpr double changeMargin = 0.25;
constexpr double sightingMargin = 0.5;

// Shares the pixels; the QImage must outlive the Mat.
cv::Mat viewOf(const QImage &rgb) { return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine())); }

// The frame in grey, and in grey at half size for the cascades and the scene model.
void greyOf(const cv::Mat &view, cv::Mat &gray, cv::Mat &half)
{
    cv::cvtColor(view, gray, cv::COLOR_RGB2GRAY);
    cv::resize(gray, half, cv::Size(std::max(1, gray.cols / 2), std::max(1, gray.rows / 2)), 0, 0, cv::INTER_AREA);
}

VisionBackend::Animal asAnimal(const cv::Rect &box, const QString &label, double score, const cv::Size &full)
{
    return {normalised(box, full), {{label, score}}};
}
} // namespace

struct OpenCvVision::Impl
{
    Impl(const Paths &paths, const PeopleTuning &tuning, const Finders &finders)
        : paths(paths), finders(finders), classic(tuning, finders),
          judge([this](const QImage &rgb, double minScore, double personMinScore) {
                    return this->finders.objects ? this->finders.objects(rgb) : coco.detect(rgb, minScore, personMinScore);
                },
                [this](const QImage &rgb, const cv::Mat &gray, const cv::Rect &box) { return classic.faceIn(rgb, gray, box); })
    {
    }

    Paths paths;
    Finders finders;
    std::mutex lock;
    bool loaded = false;
    CocoDetector coco;
    ClassicDetectors classic;
    AnimalJudge judge;
    LabelClassifier classifier;
    SalientRegions saliency;

    bool neural() const { return finders.objects || coco.state() == CocoDetector::State::ready; }

    void load()
    {
        if (loaded)
            return;
        loaded = true;
        if (!finders.objects)
            coco.load(paths.detectorModel);
        // The classic people detectors only stand in for the model.
        classic.load(paths.cascades, !neural());
        classifier.load(paths.classifierModel, paths.classifierLabels);
    }

    // People and animals by whichever detectors run. The cat-face cascades
    // add the faces close to the lens that no animal box holds. The neural
    // detector reads the whole picture unless told it is quiet.
    void find(const QImage &rgb, const cv::Mat &bgr, const cv::Mat &half, const std::vector<cv::Rect> &regions,
              const std::vector<Sighting> &animalsBefore, bool quiet, std::vector<Found> &people,
              std::vector<Found> &animals)
    {
        std::vector<cv::Rect> catsBefore;
        // The model follows its own animals, and the closer look at each
        // holds the face: the finer search is for a face the cascades alone
        // found, which must be seen again to count.
        for (const Sighting &s : animalsBefore)
            if (!neural() || s.score < 0)
                catsBefore.push_back(s.box);
        const QVector<cv::Rect> faces = classic.catFaces(rgb, half, bgr.size(), regions, catsBefore, neural());
        if (!neural())
            classicPeople(rgb, bgr, half, regions, people);
        else if (!quiet)
            judge.detect(rgb, faces, people, animals);
        AnimalJudge::nameByFaces(faces, animals);
    }

    void classicPeople(const QImage &rgb, const cv::Mat &bgr, const cv::Mat &half, const std::vector<cv::Rect> &regions,
                       std::vector<Found> &people)
    {
        for (const cv::Rect &r : classic.people(rgb, bgr, half, regions))
            people.push_back({r, -1, {}, 1});
    }

    Findings examine(const QImage &frame, bool peopleOnly);
    Findings watch(const QImage &frame, CameraMemory &memory);
    std::vector<cv::Rect> regionsToRead(const std::vector<cv::Rect> &changed, const CameraMemory &memory,
                                        const cv::Size &full) const;
};

VisionBackend::Findings OpenCvVision::Impl::examine(const QImage &frame, bool peopleOnly)
{
    if (frame.isNull())
        return {};
    const std::lock_guard<std::mutex> hold(lock);
    load();
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view = viewOf(rgb);
    cv::Mat gray, half;
    greyOf(view, gray, half);
    const std::vector<cv::Rect> whole = {cv::Rect(0, 0, view.cols, view.rows)};
    Findings f;
    std::vector<Found> people, animals;
    const auto listPeople = [&] {
        for (const Found &p : people)
            f.people.append(normalised(p.box, view.size()));
    };
    if (peopleOnly) {
        if (neural())
            judge.detect(rgb, {}, people, animals);
        else
            classicPeople(rgb, view, half, whole, people);
        listPeople();
        classic.giveBackPages();
        return f;
    }
    find(rgb, view, half, whole, {}, false, people, animals);
    if (neural()) {
        // Weighed as a camera weighs a picture held still: the closer looks,
        // and only what counts without moving, by the name it would be told by.
        AnimalJudge::Looks looks;
        judge.weigh(rgb, gray, people, animals, looks, {}, 0);
        std::erase_if(animals, [](const Found &a) { return !a.sure; });
        for (const Sighting &s : Sightings::confirmed(animals, std::vector<double>(animals.size(), 0), {}, true, 0))
            if (!s.toy)
                f.animals.append(Sightings::nameDecided(s) ? asAnimal(s.box, s.label, s.labelScore, view.size())
                                                       : Animal{normalised(s.box, view.size()), {}, s.score});
    } else {
        for (const Found &a : animals)
            if (AnimalJudge::countsAlone(a))
                f.animals.append(asAnimal(a.box, a.label, a.labelScore, view.size()));
    }
    // After the weighing: a person box filling the picture may be an animal's.
    if (neural())
        judge.peopleAlone(rgb, people);
    listPeople();
    f.labels = classifier.labels(view);
    f.salient = saliency.find(view);
    classic.giveBackPages();
    return f;
}

// Where to look once the camera has a background: where the picture changed
// and where something was reported. The neural detector reads the whole
// picture: the regions are for the cascades, and only the classic ones look
// for people.
std::vector<cv::Rect> OpenCvVision::Impl::regionsToRead(const std::vector<cv::Rect> &changed, const CameraMemory &memory,
                                                        const cv::Size &full) const
{
    const cv::Rect frameRect(cv::Point(0, 0), full);
    const cv::Size least = classic.leastRegion();
    std::vector<cv::Rect> regions;
    for (const cv::Rect &area : changed)
        regions.push_back(widened(area, least, changeMargin, full));
    if (!neural())
        for (const Sighting &s : memory.people)
            if (s.counted)
                regions.push_back(widened(s.box, least, sightingMargin, full));
    // The cascades follow an animal only they found: the model keeps its own
    // boxes, whose names are settled.
    for (const Sighting &s : memory.animals)
        if (s.counted && (!neural() || s.score < 0))
            regions.push_back(widened(s.box, least, sightingMargin, full));
    regions = merged(regions);
    double area = 0;
    for (const cv::Rect &r : regions)
        area += r.area();
    if (area > wholeFrameShare * frameRect.area())
        regions = {frameRect};
    return regions;
}

VisionBackend::Findings OpenCvVision::Impl::watch(const QImage &frame, CameraMemory &memory)
{
    const std::lock_guard<std::mutex> hold(lock);
    load();
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view = viewOf(rgb);
    const cv::Size full = view.size();
    const qint64 now = memory.atMs;
    cv::Mat gray, half;
    greyOf(view, gray, half);
    const SceneModel::Change change = memory.scene.look(half, full, now);
    if (change.relitOnly())
        memory.rest.relit(now);
    // A camera's first scan reads the whole picture.
    std::vector<cv::Rect> changed, regions = {cv::Rect(cv::Point(0, 0), full)};
    if (change.modelled()) {
        changed = change.areas();
        regions = regionsToRead(changed, memory, full);
    }
    const bool quiet = memory.rest.rests(change.modelled() && changed.empty() &&
                                             Sightings::nonePending(memory.people, memory.animals),
                                         now);

    std::vector<Found> people, animals;
    find(rgb, view, half, regions, memory.animals, quiet, people, animals);
    for (Found &p : people)
        p.sure = p.score >= DetectorScores::staticMargin;
    if (neural())
        judge.weigh(rgb, gray, people, animals, memory.looks, memory.animals, now);
    // An animal the model sees in the texture of a still picture (a painting)
    // changes pixels where the camera shakes, as much as a real one moving:
    // such a box is judged only by what is unlike the scene kept from before
    // something came close.
    const auto confirm = [&](const std::vector<Found> &found, const std::vector<Sighting> &before) {
        std::vector<double> share;
        for (const Found &b : found)
            share.push_back(!b.label.isEmpty() && change.shookOnly(b.box) ? change.arrivalIn(b.box) : change.changeIn(b.box));
        return Sightings::confirmed(found, share, before, change.modelled(), now);
    };
    memory.people = confirm(people, memory.people);
    memory.animals = confirm(animals, memory.animals);
    classic.giveBackPages();

    // What this scan saw; boxes kept from a missed scan are not reported.
    const auto seen = [&](const Sighting &s) { return Sightings::seenAt(s, now); };
    Findings f;
    for (const Sighting &s : memory.people)
        if (seen(s))
            f.people.append(normalised(s.box, full));
    for (Sighting &s : memory.animals)
        if (seen(s)) {
            s.named = Sightings::nameDecided(s);
            f.animals.append(s.named ? asAnimal(s.box, s.label, s.labelScore, full) : Animal{normalised(s.box, full), {}, s.score});
        }
    const auto anyone = [&](const std::vector<Sighting> &all) { return std::any_of(all.begin(), all.end(), seen); };
    if (anyone(memory.people) || anyone(memory.animals))
        memory.rest.reported(now);
    f.labels = classifier.labels(view);
    f.salient = saliency.find(view);
    return f;
}

OpenCvVision::OpenCvVision(const Paths &paths) : OpenCvVision(paths, PeopleTuning{}) {}

OpenCvVision::OpenCvVision(const Paths &paths, const PeopleTuning &tuning, const Finders &finders)
    : d(std::make_unique<Impl>(paths, tuning, finders))
{
    // A scan runs in the background every two seconds and one thread does it
    // in time; OpenCV's worker pool would spin on every core meanwhile and
    // cost more CPU than it saves, next to the feeds' decoders.
    cv::setNumThreads(1);
}

OpenCvVision::~OpenCvVision() = default;

OpenCvVision::Paths OpenCvVision::standardPaths(const Places &places)
{
    return {QStringLiteral("/usr/share/opencv4/haarcascades"), places.configFile(QStringLiteral("models/classifier.onnx")),
            places.configFile(QStringLiteral("models/classifier.txt")),
            detectorModelFor(QCoreApplication::applicationDirPath())};
}

QString OpenCvVision::detectorModelFor(const QString &programDir)
{
    const QString name = QStringLiteral("share/kestrel/models/nanodet.onnx");
    const QString built = QDir::cleanPath(programDir + u'/' + name);
    const QString installed = QDir::cleanPath(programDir + QStringLiteral("/../") + name);
    return QFileInfo::exists(built) ? built : installed;
}

VisionBackend::Findings OpenCvVision::analyse(const QImage &frame, Camera &camera, const QDateTime &at)
{
    if (frame.isNull())
        return {};
    const qint64 now = at.toMSecsSinceEpoch();
    const cv::Size size(frame.width(), frame.height());
    auto *kept = dynamic_cast<CameraMemory *>(camera.memory.get());
    // A camera's memory follows its own pace, and lasts as long as its scans
    // really take while it is followed; a stop is kept whatever its length,
    // and another picture size is another source, whose background says
    // nothing here.
    const bool known = kept && now >= kept->atMs && kept->frame == size &&
                       (camera.held || camera.followed || now - kept->atMs <= Sightings::memoryLimit(camera.usualGapMs));
    if (!known) {
        camera.memory = std::make_unique<CameraMemory>();
        kept = static_cast<CameraMemory *>(camera.memory.get());
    }
    CameraMemory &memory = *kept;
    if (known) {
        // What the scan before the last saw is the oldest this one may continue.
        Sightings::keepSince(memory.people, memory.beforeMs);
        Sightings::keepSince(memory.animals, memory.beforeMs);
        memory.beforeMs = memory.atMs;
    } else {
        memory.beforeMs = now;
    }
    memory.atMs = now;
    memory.frame = size;
    // The memory stays the camera's when the analysis throws: it keeps its warm-up.
    Findings f = d->watch(frame, memory);
    f.firstLook = !known || camera.held;
    return f;
}

VisionBackend::Findings OpenCvVision::still(const QImage &frame) { return d->examine(frame, false); }

QVector<VisionBackend::Label> OpenCvVision::classify(const QImage &crop)
{
    if (crop.isNull())
        return {};
    const std::lock_guard<std::mutex> hold(d->lock);
    d->load();
    const QImage rgb = crop.convertToFormat(QImage::Format_RGB888);
    return d->classifier.labels(viewOf(rgb));
}

VisionBackend::Abilities OpenCvVision::abilities()
{
    const std::lock_guard<std::mutex> hold(d->lock);
    d->load();
    if (d->neural())
        return {true, true, d->classifier.state(), Detector::neural};
    return {d->classic.findsPeople(), d->classic.findsCats(), d->classifier.state(),
            d->coco.state() == CocoDetector::State::unreadable ? Detector::modelUnreadable : Detector::modelMissing};
}

QVector<QRectF> OpenCvVision::people(const QImage &frame) { return d->examine(frame, true).people; }

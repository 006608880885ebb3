#include "intel/OpenCvVision.h"
#include "platform/Places.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <map>
#include <malloc.h>
#include <numeric>
#include <utility>
#include <opencv2/dnn.hpp>
#include <opencv2/video/background_segm.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

namespace {
constexpr int classifierSide = 224;
constexpr qint64 maxLabelFileBytes = 4 * 1024 * 1024;

// A camera's memory older than this says nothing about its present picture.
constexpr qint64 memoryMs = 4000;
// The background model's width: small enough to cost nothing, large enough
// for a person across a yard to cover a few dozen of its pixels.
constexpr int modelWidth = 160;
// Scans every 2 s: the model settles over about 40 s of picture, and at a
// fixed pace from the second scan on, so what one scan saw is not background
// by the next (someone standing still becomes background after about 14 s,
// when their box is kept by continuing the one reported).
constexpr int modelHistory = 20;
constexpr double modelRatio = 0.7;
constexpr double modelThreshold = 30;
// Most of the picture changed at once, or its mean level moved by more than
// someone walking in moves it: the light, not a visitor.
constexpr double wholeSceneChange = 0.45;
constexpr double lightStep = 0.08;
// Share of a box's pixels that must have changed for it to count as moving.
constexpr double boxChange = 0.15;
// How far, in box heights, a body may go between two scans 2 s apart.
constexpr double reach = 1.5;
constexpr double sizeRatio = 1.7;
// A cat's face is not a third of the picture.
constexpr double catMaxHeight = 0.35;
// A face close to the lens is at least this share of the picture's height.
constexpr double closeFace = 0.12;
// Two boxes of a still subject in scans 2 s apart overlap at least this much.
constexpr double samePlace = 0.5;
// The neural detector rests only on a picture that has not changed, with
// nothing found that could yet count, and never for long: a still person the
// background has learnt (relit with them in it, or standing there for 14 s,
// or back where they stood) changes nothing, and only the model finds them.
// It reads every scan for a minute after anyone reported (as long as the
// background may hold them), for three scans after a change of light, and
// otherwise at least every eighth.
constexpr qint64 awakeMs = 60000;
constexpr qint64 relitAwakeMs = 6000;
constexpr int longestRest = 7;
// Of two animal boxes, the smaller at least this much inside the larger: one
// animal (the model boxes a cat's head, its body and the whole cat).
constexpr double sameAnimal = 0.5;
// An animal's name is weighed over the scans of its sighting; it is told
// once one name has at least twice the other's weight, or after this many
// looks, and then kept for the sighting.
constexpr int looksToName = 3;
constexpr double clearName = 2;
// The model's boxes from this score on are looked at as animals; under the
// animals' floor only a closer look at the box (its crop, and the crop
// mirrored, at the model's input size) can make one an animal. The closer
// look scores a far animal much higher than the whole picture does, and
// the street's odd shapes at nothing at all.
constexpr double animalCandidate = 0.2;
// Closer looks a scan takes at most, each two runs of the model.
constexpr int looksPerScan = 2;
// What a closer look saw at a place holds there for this long: a box that
// stays put is not looked at again every scan. One it left in doubt (an
// animal, but not sure enough to count still) is looked at a few times, and
// the best it scored holds.
constexpr qint64 lookKeptMs = 30000;
constexpr int looksInDoubt = 3;
// A box this much of the frame's width or height is a picture-filling
// texture to the model as readily as an animal (a painting, a poster, a
// close-up of a bird): it counts only by moving.
constexpr double frameFilling = 0.75;
// A cat's face is looked for in an animal's own box scaled to these heights.
constexpr std::array<int, 2> faceLookHeights = {240, 320};
// A box whose picture is the last scan's moved as the whole picture moved
// (a camera that shakes) matches it at least this well: it did not move.
constexpr double shakeMatch = 0.9;
// An animal box overlapping a person box this much, and surer than it as cat
// and dog together, makes it the animal's (a cat close to the lens is a
// person to the model at up to 0.6, and a cat at a bit more).
constexpr double animalHint = 0.3;
constexpr double animalIsPerson = 0.6;
// Beyond this share of the frame, looking at regions costs more than the whole.
constexpr double wholeFrameShare = 0.6;
// A change of light keeps the shapes where they were: a patch of the picture
// whose texture no longer matches the scene's is something in front of it. A
// large change with less than this share of such patches is the light; with
// more, something large came close (a cat in front of the lens) and the scene
// as it was before is kept, so the visitor stays changed while it is there.
constexpr int patchSide = 8; // model pixels
constexpr double patchMatch = 0.5; // correlation of a patch with the scene's
constexpr double patchFlat = 3; // grey levels of spread below which a patch has no texture
constexpr double arrivalShare = 0.5;
// The visitor has gone once fewer patches differ; and the kept scene is let go
// after this long, for a camera that was moved or a car that parks.
constexpr double goneShare = 0.05;
constexpr qint64 sceneKeptMs = 30000;
// The cat-face cascades' step between sizes. A face that moves a few pixels
// is missed two scans in three at the coarse step, so it would never get its
// second sighting; the fine step, which costs twice as much, is taken only
// where a cat was seen in the previous scan.
constexpr double catStep = 1.1;
constexpr double catStepNearSighting = 1.05;
// A cascade scan over a region up to this many pixels of the half-size
// picture leaves working images small enough to keep (about a megabyte).
constexpr int cascadeBuffersKept = 160 * 120;

// A cascade keeps the working images of its last scan until the next: over a
// large region at a fine step that is megabytes, held between scans for
// nothing. A fresh copy, built from the file as read once (2 to 4 ms, a
// quarter of reading the file again), gives them back; a trim then hands the
// pages to the system (a thread's arena would keep them resident). Should
// the copy fail, the old one goes on as it was.
struct KeptCascade
{
    cv::CascadeClassifier live;
    cv::FileStorage file;

    bool empty() const { return live.empty(); }
    bool load(const std::string &path)
    {
        try {
            if (file.open(path, cv::FileStorage::READ))
                live.read(file.getFirstTopLevelNode());
        } catch (const cv::Exception &) {
        }
        return !live.empty();
    }
    void fresh()
    {
        cv::CascadeClassifier c;
        try {
            c.read(file.getFirstTopLevelNode());
        } catch (const cv::Exception &) {
        }
        if (!c.empty())
            live = c;
    }
};

struct Scored
{
    cv::Rect box;
    double score;
};

// Shares the pixels; the QImage must outlive the Mat.
cv::Mat viewOf(const QImage &rgb) { return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine())); }

double overlapOfSmaller(const cv::Rect &a, const cv::Rect &b)
{
    const double inter = (a & b).area();
    const double smaller = std::min(a.area(), b.area());
    return smaller > 0 ? inter / smaller : 0;
}

// Greedy suppression, best first: a box mostly inside a better one is the same thing.
QVector<cv::Rect> suppress(std::vector<Scored> boxes, double maxOverlap)
{
    std::stable_sort(boxes.begin(), boxes.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
    QVector<cv::Rect> kept;
    for (const Scored &s : boxes)
        if (std::none_of(kept.begin(), kept.end(), [&](const cv::Rect &k) { return overlapOfSmaller(k, s.box) > maxOverlap; }))
            kept.append(s.box);
    return kept;
}

cv::Rect scaled(const cv::Rect &r, const cv::Size &from, const cv::Size &to)
{
    const double sx = double(to.width) / from.width, sy = double(to.height) / from.height;
    return cv::Rect(cv::Point(int(std::lround(r.x * sx)), int(std::lround(r.y * sy))),
                    cv::Point(int(std::lround(r.br().x * sx)), int(std::lround(r.br().y * sy))));
}

// Grows a box about its centre to at least the given size, then by a margin,
// and keeps it in the frame.
cv::Rect widened(const cv::Rect &r, const cv::Size &least, double margin, const cv::Size &frame)
{
    const int w = std::max(least.width, int(r.width * (1 + 2 * margin)));
    const int h = std::max(least.height, int(r.height * (1 + 2 * margin)));
    const cv::Point c(r.x + r.width / 2, r.y + r.height / 2);
    return cv::Rect(c.x - w / 2, c.y - h / 2, w, h) & cv::Rect(cv::Point(0, 0), frame);
}

// Overlapping regions become their bounding box, until none overlap.
std::vector<cv::Rect> merged(std::vector<cv::Rect> regions)
{
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < regions.size() && !joined; ++i)
            for (size_t j = i + 1; j < regions.size() && !joined; ++j)
                if ((regions[i] & regions[j]).area() > 0) {
                    regions[i] |= regions[j];
                    regions.erase(regions.begin() + long(j));
                    joined = true;
                }
    }
    return regions;
}

QRectF normalised(const cv::Rect &r, const cv::Size &size)
{
    const cv::Rect c = r & cv::Rect(0, 0, size.width, size.height);
    const double w = size.width, h = size.height;
    return QRectF(c.x / w, 1.0 - (c.y + c.height) / h, c.width / w, c.height / h);
}

double iouOf(const cv::Rect &a, const cv::Rect &b)
{
    const double inter = (a & b).area();
    const double all = double(a.area()) + b.area() - inter;
    return all > 0 ? inter / all : 0;
}

// One box a detector found in one scan.
struct Found
{
    cv::Rect box;
    double score = -1; // the neural detector's, 0 to 1; below 0 from a classic detector
    QString label;     // an animal's name
    double labelScore = 1; // how sure the name is
    double cat = 0, dog = 0; // the model's scores of an animal as either
    bool face = false;       // a cat's face in it
    // The closer look at an animal's box: its mean scores as either, over
    // the crop and the crop mirrored.
    double closeCat = 0, closeDog = 0;
    bool fromPerson = false; // a person box that was the animal's
    bool sure = false;       // scored high enough to count without moving
    bool settled = false;    // no closer look could make it count without moving
};

// One box of one scan, as the later scans of the same camera remember it.
struct Sighting
{
    cv::Rect box;
    qint64 atMs = 0;
    bool moving = false;  // over changed pixels, or seen before the camera had a background
    bool counted = false; // reported
    double score = -1;
    bool sure = false;
    bool settled = false;
    QString label;
    double labelScore = -1; // the best score its label had along the way
    // An animal's weight as a cat and as a dog over the scans of its
    // sighting, the best single score of each, and how many scans saw it.
    double cat = 0, dog = 0;
    double bestCat = 0, bestDog = 0;
    int looks = 0;
    bool face = false;  // a cat's face was seen in it: a cat
    bool named = false; // told by its name, which it keeps
};

// Until told, an animal goes by the name with the most weight so far.
void weigh(Sighting &s)
{
    if (s.named || s.looks == 0)
        return;
    const bool cat = s.face || s.cat >= s.dog;
    s.label = CocoDetector::nameOf(cat ? CocoDetector::Kind::cat : CocoDetector::Kind::dog);
    s.labelScore = s.face ? 1 : cat ? s.bestCat : s.bestDog;
}

bool nameDecided(const Sighting &s)
{
    return s.named || s.face || s.looks >= looksToName || std::max(s.cat, s.dog) >= clearName * std::min(s.cat, s.dog);
}

bool near(const cv::Rect &a, const cv::Rect &b)
{
    const double ha = std::max(1, a.height), hb = std::max(1, b.height);
    if (std::max(ha, hb) / std::min(ha, hb) > sizeRatio)
        return false;
    const double dx = (a.x + a.width / 2.0) - (b.x + b.width / 2.0);
    const double dy = (a.y + a.height / 2.0) - (b.y + b.height / 2.0);
    return std::hypot(dx, dy) <= reach * std::max(ha, hb);
}

// A box counts when it continues one already reported (moving or standing),
// when it moves now and something moved near it in the previous scan, or
// when it and a box of the previous scan at about the same place were both
// scored at least the firm score. A reported box the detector missed once is
// kept for as long as memory lasts, so one missed scan does not turn someone
// standing into a stranger.
std::vector<Sighting> confirmed(const std::vector<Found> &found, const std::vector<double> &change,
                                const std::vector<Sighting> &before, bool modelled, qint64 nowMs)
{
    std::vector<Sighting> now;
    for (size_t i = 0; i < found.size(); ++i) {
        const Found &f = found[i];
        Sighting s{f.box, nowMs, !modelled || change[i] >= boxChange, false, f.score, f.sure, f.settled, f.label, f.labelScore};
        const Sighting *from = nullptr;
        for (const Sighting &p : before) {
            if (nowMs - p.atMs > memoryMs || !near(p.box, s.box))
                continue;
            const bool still = s.sure && p.sure && iouOf(p.box, s.box) >= samePlace;
            if (p.counted || (modelled && s.moving && p.moving) || still)
                s.counted = true;
            if (!from || std::pair(p.named, p.looks) > std::pair(from->named, from->looks))
                from = &p;
        }
        // A small or far animal may be scored a dog in one scan and a cat in
        // the next: its name is weighed over the scans of its sighting.
        if (from) {
            s.cat = from->cat;
            s.dog = from->dog;
            s.bestCat = from->bestCat;
            s.bestDog = from->bestDog;
            s.looks = from->looks;
            s.face = from->face;
            s.named = from->named;
            if (s.named) {
                s.label = from->label;
                s.labelScore = from->labelScore;
            }
        }
        if (!f.label.isEmpty()) {
            s.cat += f.cat + f.closeCat;
            s.dog += f.dog + f.closeDog;
            s.bestCat = std::max({s.bestCat, f.cat, f.closeCat});
            s.bestDog = std::max({s.bestDog, f.dog, f.closeDog});
            s.face = s.face || f.face;
            s.looks += f.closeCat + f.closeDog > 0 ? 2 : 1; // a closer look that saw no animal says nothing
            weigh(s);
        }
        now.push_back(s);
    }
    // Kept, not moving, so it can only be continued.
    for (const Sighting &p : before)
        if (p.counted && nowMs - p.atMs <= memoryMs &&
            std::none_of(now.begin(), now.end(), [&](const Sighting &s) { return near(p.box, s.box); })) {
            Sighting kept = p;
            kept.moving = false;
            now.push_back(kept);
        }
    return now;
}

// Patches of the levelled model picture whose texture does not match the
// scene's, as a mask of the model's size.
cv::Mat unlike(const cv::Mat &now, const cv::Mat &scene)
{
    cv::Mat mask = cv::Mat::zeros(now.size(), CV_8U);
    if (scene.size() != now.size())
        return mask;
    cv::Mat a, b;
    now.convertTo(a, CV_32F);
    scene.convertTo(b, CV_32F);
    for (int y = 0; y + patchSide <= a.rows; y += patchSide)
        for (int x = 0; x + patchSide <= a.cols; x += patchSide) {
            const cv::Rect r(x, y, patchSide, patchSide);
            cv::Scalar ma, sa, mb, sb;
            cv::meanStdDev(a(r), ma, sa);
            cv::meanStdDev(b(r), mb, sb);
            // A patch the light flattened (clipped, crushed) says nothing;
            // texture where the scene had none is new.
            if (sa[0] < patchFlat)
                continue;
            bool differs = sb[0] < patchFlat;
            if (!differs) {
                const cv::Mat da = a(r) - ma[0], db = b(r) - mb[0];
                differs = cv::mean(da.mul(db))[0] / (sa[0] * sb[0]) < patchMatch;
            }
            if (differs)
                mask(r).setTo(255);
        }
    return mask;
}

double shareOf(const cv::Mat &mask) { return mask.empty() ? 0 : cv::countNonZero(mask) / double(mask.total()); }

struct Memory
{
    qint64 atMs = 0;
    cv::Size frame;
    cv::Ptr<cv::BackgroundSubtractorMOG2> background;
    std::vector<Sighting> people, animals;
    double level = 0; // mean grey of the last scan, before levelling
    cv::Mat scene;    // the levelled picture from before something large came close
    cv::Mat last;     // the levelled picture of the last scan
    qint64 sceneAtMs = 0;
    qint64 awakeUntilMs = 0; // the neural detector reads every scan until then
    int rested = 0;          // scans in a row it rested
    // What closer looks saw, where and when.
    struct Look
    {
        cv::Rect box;
        qint64 atMs = 0;
        double cat = 0, dog = 0; // the best of its looks
        bool face = false;
        int count = 0;
    };
    std::vector<Look> looks;
};

} // namespace

struct OpenCvVision::Impl
{
    Paths paths;
    PeopleTuning tuning;
    Finders finders;
    std::mutex lock;
    // Separate from the detectors' lock so forget() never waits for a scan.
    std::mutex memoryLock;
    std::map<QString, Memory> memories;
    QString busyID;
    bool busyForgotten = false;
    bool loaded = false;
    cv::HOGDescriptor hog;
    KeptCascade upperBody;
    std::vector<KeptCascade> catFaces;
    // A large scan let its working images go: the pages go back once it is over.
    bool trimDue = false;
    cv::Ptr<cv::saliency::StaticSaliencySpectralResidual> saliency;
    cv::dnn::Net net;
    QStringList classNames;
    Classifier classifier = Classifier::missing;
    CocoDetector coco;

    Findings examine(const QImage &frame, bool peopleOnly);
    Findings watch(const QImage &frame, Memory &memory);

    bool neural() const { return finders.objects || coco.state() == CocoDetector::State::ready; }

    void load()
    {
        if (loaded)
            return;
        loaded = true;
        if (!finders.objects)
            coco.load(paths.detectorModel);
        // The classic people detectors only stand in for the model.
        if (!neural()) {
            try {
                hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
            } catch (const cv::Exception &) {
            }
            upperBody.load(cascadePath("haarcascade_upperbody.xml"));
        }
        for (const char *name : {"haarcascade_frontalcatface.xml", "haarcascade_frontalcatface_extended.xml"})
            if (KeptCascade c; c.load(cascadePath(name)))
                catFaces.push_back(c);
        saliency = cv::makePtr<cv::saliency::StaticSaliencySpectralResidual>();
        loadClassifier();
    }

    void giveBackPages()
    {
        if (std::exchange(trimDue, false))
            malloc_trim(0);
    }

    std::string cascadePath(const char *name) const
    {
        return (paths.cascades + u'/' + QLatin1String(name)).toStdString();
    }

    void loadClassifier()
    {
        if (!QFileInfo(paths.classifierModel).isFile()) {
            classifier = QFileInfo::exists(paths.classifierModel) ? Classifier::unreadable : Classifier::missing;
            return;
        }
        classifier = Classifier::unreadable;
        QFile file(paths.classifierLabels);
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxLabelFileBytes)
            return;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(file.readAll());
        if (utf8.hasError())
            return;
        for (const QString &line : text.split(u'\n'))
            if (const QString name = line.trimmed(); !name.isEmpty())
                classNames << name;
        if (classNames.isEmpty())
            return;
        try {
            net = cv::dnn::readNetFromONNX(paths.classifierModel.toStdString());
            if (net.empty())
                return;
            net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
            // A model that loads but cannot run on our input is as good as none.
            const cv::Mat probe = cv::dnn::blobFromImage(cv::Mat::zeros(classifierSide, classifierSide, CV_8UC3));
            net.setInput(probe);
            const cv::Mat out = net.forward();
            if (out.total() == 0)
                return;
        } catch (const cv::Exception &) {
            net = cv::dnn::Net();
            return;
        }
        classifier = Classifier::ready;
    }

    static std::vector<Scored> scripted(const Finder &find, const QImage &rgb, const std::vector<cv::Rect> &regions)
    {
        std::vector<Scored> all;
        for (const cv::Rect &area : regions)
            for (const QRect &r : find(rgb, QRect(area.x, area.y, area.width, area.height)))
                if (const cv::Rect box = cv::Rect(r.x(), r.y(), r.width(), r.height()) & area; box.area() > 0)
                    all.push_back({box, 1.0});
        return all;
    }

    // The cascades read a half-size grey copy: a quarter of the work, and the
    // smallest upper body or cat face they look for is still 24 px there.
    // Every detector reads only the given regions of the frame.
    QVector<cv::Rect> findPeople(const QImage &rgb, const cv::Mat &bgr, const cv::Mat &half,
                                 const std::vector<cv::Rect> &regions)
    {
        if (finders.people)
            return suppress(scripted(finders.people, rgb, regions), 0.6);
        std::vector<Scored> all;
        if (!hog.svmDetector.empty()) {
            for (const cv::Rect &area : regions) {
                if (area.width < hog.winSize.width || area.height < hog.winSize.height)
                    continue;
                std::vector<cv::Rect> found;
                std::vector<double> weights;
                // Colour gradients and the default grouping; the margin test afterwards
                // is what keeps textures (cards, text, foliage) out.
                hog.detectMultiScale(bgr(area), found, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 2.0);
                for (size_t i = 0; i < found.size(); ++i)
                    if (i < weights.size() && weights[i] > tuning.hogKeep)
                        all.push_back({found[i] + area.tl(), weights[i]});
            }
        }
        if (!upperBody.empty()) {
            const int minSide = std::max(24, int(half.rows * tuning.cascadeMinHeight));
            cv::Mat equalised;
            cv::equalizeHist(half, equalised);
            int largest = 0;
            for (const cv::Rect &area : regions) {
                const cv::Rect part = scaled(area, bgr.size(), half.size()) & cv::Rect(0, 0, half.cols, half.rows);
                if (part.width < minSide || part.height < minSide)
                    continue;
                largest = std::max(largest, part.area());
                std::vector<cv::Rect> found;
                std::vector<int> neighbours;
                upperBody.live.detectMultiScale(equalised(part), found, neighbours, 1.1, tuning.cascadeNeighbours, 0,
                                                cv::Size(minSide, minSide));
                // Ranked below any HOG box so a whole body wins over its own shoulders.
                for (size_t i = 0; i < found.size(); ++i)
                    all.push_back({scaled(found[i] + part.tl(), half.size(), bgr.size()),
                                   i < neighbours.size() ? neighbours[i] / 1000.0 : 0.0});
            }
            if (largest > cascadeBuffersKept) {
                upperBody.fresh();
                trimDue = true;
            }
        }
        return suppress(all, 0.6);
    }

    QVector<cv::Rect> findCats(const QImage &rgb, const cv::Mat &half, const cv::Size &full,
                               const std::vector<cv::Rect> &regions, const std::vector<Sighting> &before = {})
    {
        if (finders.cats)
            return suppress(scripted(finders.cats, rgb, regions), 0.5);
        struct Pass
        {
            cv::Rect part;
            double step;
        };
        std::vector<Pass> passes;
        int largest = 0;
        // Beside the neural detector the cascades only look for faces close
        // to the lens, which it may miss: the small sizes are most of their work.
        const int minSide = neural() ? std::max(24, int(half.rows * closeFace)) : 24;
        for (const cv::Rect &area : regions) {
            const cv::Rect part = scaled(area, full, half.size()) & cv::Rect(0, 0, half.cols, half.rows);
            if (part.width < minSide || part.height < minSide)
                continue;
            largest = std::max(largest, part.area());
            const bool seen = std::any_of(before.begin(), before.end(),
                                          [&](const Sighting &s) { return (s.box & area).area() > 0; });
            passes.push_back({part, seen ? catStepNearSighting : catStep});
        }
        // One cascade over every region, then the next: a cascade's working
        // images are given back before the next one makes its own, so only
        // one set is ever held. Boxes are ranked in region order, as found.
        const bool large = largest > cascadeBuffersKept;
        std::vector<std::vector<std::vector<Scored>>> found(passes.size(),
                                                            std::vector<std::vector<Scored>>(catFaces.size()));
        for (size_t c = 0; c < catFaces.size(); ++c) {
            for (size_t p = 0; p < passes.size(); ++p) {
                std::vector<cv::Rect> boxes;
                std::vector<int> neighbours;
                catFaces[c].live.detectMultiScale(half(passes[p].part), boxes, neighbours, passes[p].step, 5, 0,
                                                  cv::Size(minSide, minSide));
                for (size_t i = 0; i < boxes.size(); ++i)
                    found[p][c].push_back({scaled(boxes[i] + passes[p].part.tl(), half.size(), full),
                                           i < neighbours.size() ? double(neighbours[i]) : 0.0});
            }
            if (large) {
                catFaces[c].fresh();
                trimDue = true;
            }
        }
        std::vector<Scored> all;
        for (const auto &byCascade : found)
            for (const auto &boxes : byCascade)
                all.insert(all.end(), boxes.begin(), boxes.end());
        return suppress(all, 0.5);
    }

    // The neural detector's people and animals scored at least its floor.
    // A person box where a surer animal box lies, or one holding a cat's
    // face, is the animal: a cat close to the lens scores as a person as
    // well. One animal is one box.
    void detect(const QImage &rgb, std::vector<Found> &people, std::vector<Found> &animals,
                const QVector<cv::Rect> &faces = {})
    {
        const QVector<CocoDetector::Box> boxes =
            finders.objects ? finders.objects(rgb) : coco.detect(rgb, animalCandidate, OpenCvVision::detectorFloor);
        const cv::Rect frame(0, 0, rgb.width(), rgb.height());
        // The model splits an animal's belief between cat and dog: a person
        // box gives way to an animal box whose two scores together are surer.
        struct Hint
        {
            cv::Rect box;
            double score, cat, dog;
        };
        std::vector<Hint> hints;
        std::vector<Found> found;
        for (const CocoDetector::Box &b : boxes) {
            const QRect r = b.rect.toAlignedRect();
            const cv::Rect box = cv::Rect(r.x(), r.y(), r.width(), r.height()) & frame;
            if (box.area() <= 0)
                continue;
            const bool person = b.kind == CocoDetector::Kind::person;
            const double cat = std::max(b.cat, b.kind == CocoDetector::Kind::cat ? b.score : 0.0);
            const double dog = std::max(b.dog, b.kind == CocoDetector::Kind::dog ? b.score : 0.0);
            if (!person && b.score >= animalHint)
                hints.push_back({box, b.score, cat, dog});
            if (b.score < (person ? OpenCvVision::detectorFloor : animalCandidate))
                continue;
            if (person)
                people.push_back({box, b.score, {}, b.score});
            else
                found.push_back({box, b.score, CocoDetector::nameOf(b.kind), b.score, cat, dog});
        }
        // A person dropped for an animal is that animal, even under the
        // animals' floor.
        const auto faceIn = [&](const cv::Rect &box) {
            return std::any_of(faces.begin(), faces.end(), [&](const cv::Rect &f) { return overlapOfSmaller(box, f) > 0.5; });
        };
        std::erase_if(people, [&](const Found &p) {
            for (const Hint &h : hints)
                if (iouOf(h.box, p.box) > animalIsPerson && (h.cat + h.dog > p.score || faceIn(h.box))) {
                    if (h.score < OpenCvVision::animalFloor) {
                        Found a{h.box, h.score, h.dog > h.cat ? QStringLiteral("DOG") : QStringLiteral("CAT"), h.score, h.cat, h.dog};
                        a.fromPerson = true;
                        found.push_back(a);
                    }
                    return true;
                }
            return false;
        });
        // A faint animal box on someone is part of them.
        std::erase_if(found, [&](const Found &a) {
            return !a.fromPerson && a.score < OpenCvVision::animalFloor &&
                   std::any_of(people.begin(), people.end(), [&](const Found &p) { return overlapOfSmaller(p.box, a.box) > 0.5; });
        });
        // The larger of two nested boxes is the animal, with the best scores of both.
        std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.box.area() > b.box.area(); });
        for (const Found &f : found) {
            const auto outer = std::find_if(animals.begin(), animals.end(),
                                            [&](const Found &a) { return overlapOfSmaller(a.box, f.box) >= sameAnimal; });
            if (outer == animals.end()) {
                animals.push_back(f);
                continue;
            }
            if (f.score > outer->score) {
                outer->score = outer->labelScore = f.score;
                outer->label = f.label;
            }
            outer->fromPerson = outer->fromPerson || f.fromPerson;
            outer->cat = std::max(outer->cat, f.cat);
            outer->dog = std::max(outer->dog, f.dog);
        }
    }

    // People and animals by whichever detectors run. The cat-face cascades
    // add the faces close to the lens that no animal box holds, and name a
    // box that holds one a cat: the model takes a cat's face that fills the
    // picture for a dog. The neural detector reads the whole picture unless
    // told it is quiet.
    void find(const QImage &rgb, const cv::Mat &bgr, const cv::Mat &half, const std::vector<cv::Rect> &regions,
              const std::vector<Sighting> &animalsBefore, bool quiet, std::vector<Found> &people,
              std::vector<Found> &animals)
    {
        QVector<cv::Rect> faces = findCats(rgb, half, bgr.size(), regions, animalsBefore);
        faces.removeIf([&](const cv::Rect &r) { return r.height > catMaxHeight * bgr.rows; });
        if (neural()) {
            if (!quiet)
                detect(rgb, people, animals, faces);
        } else {
            for (const cv::Rect &r : findPeople(rgb, bgr, half, regions))
                people.push_back({r, -1, {}, 1});
        }
        const QString cat = QStringLiteral("CAT");
        const size_t modelAnimals = animals.size();
        for (const cv::Rect &r : faces) {
            bool held = false;
            for (size_t i = 0; i < modelAnimals; ++i)
                if (overlapOfSmaller(animals[i].box, r) > 0.5) {
                    held = true;
                    animals[i].label = cat;
                    animals[i].labelScore = 1;
                    animals[i].face = true;
                }
            if (!held)
                animals.push_back({r, -1, cat, 1, 0, 0, true});
        }
    }

    // A far animal covers a few cells of the model's input: its box alone,
    // at the input's size and mirrored, is a closer look that weighs in on
    // whether it is an animal and which; and in the box scaled to a set
    // height the cat-face cascades find a face that the whole picture holds
    // too small or too large for them.
    void lookCloser(const QImage &rgb, const cv::Mat &gray, Found &f)
    {
        const int side = int(std::max(f.box.width, f.box.height) * 1.3);
        const cv::Rect r = widened(f.box, cv::Size(side, side), 0, cv::Size(rgb.width(), rgb.height()));
        if (r.area() <= 0)
            return;
        const QImage crop = rgb.copy(r.x, r.y, r.width, r.height);
        for (const QImage &look : {crop, crop.mirrored(true, false)}) {
            double cat = 0, dog = 0;
            for (const CocoDetector::Box &b : finders.objects ? finders.objects(look) : coco.detect(look, animalCandidate, 1))
                if (b.kind != CocoDetector::Kind::person) {
                    cat = std::max({cat, b.cat, b.kind == CocoDetector::Kind::cat ? b.score : 0.0});
                    dog = std::max({dog, b.dog, b.kind == CocoDetector::Kind::dog ? b.score : 0.0});
                }
            f.closeCat += cat / 2;
            f.closeDog += dog / 2;
        }
        f.face = f.face || faceIn(rgb, gray, f.box);
    }

    bool faceIn(const QImage &rgb, const cv::Mat &gray, const cv::Rect &box)
    {
        if (finders.cats)
            return !finders.cats(rgb, QRect(box.x, box.y, box.width, box.height)).isEmpty();
        const cv::Rect r = box & cv::Rect(0, 0, gray.cols, gray.rows);
        if (r.height < 8 || r.width < 8)
            return false;
        for (const int height : faceLookHeights) {
            // Blown up further, a box holds no face the cascades could tell.
            if (height > 3 * r.height)
                continue;
            cv::Mat scaledBox;
            const int width = std::max(1, int(std::lround(double(r.width) * height / r.height)));
            cv::resize(gray(r), scaledBox, cv::Size(width, height), 0, 0, height < r.height ? cv::INTER_AREA : cv::INTER_LINEAR);
            const cv::Size least(height / 6, height / 6);
            if (scaledBox.cols < least.width)
                continue;
            for (KeptCascade &c : catFaces) {
                std::vector<cv::Rect> faces;
                c.live.detectMultiScale(scaledBox, faces, catStepNearSighting, 5, 0, least);
                if (!faces.empty())
                    return true;
            }
        }
        return false;
    }

    // Closer looks at the animal boxes that may still tell something: not
    // one that continues an animal already told; a box where a closer look
    // lately was has what it saw. A faint box is an animal only when its
    // closer look says so, or when it continues one reported. An animal counts
    // without moving when the model, or the closer look, is sure of it; never
    // a box that fills the picture.
    void weighAnimals(const QImage &rgb, const cv::Mat &gray, const cv::Size &full, std::vector<Found> &animals,
                      Memory &memory)
    {
        std::erase_if(memory.looks, [&](const Memory::Look &l) { return memory.atMs - l.atMs > lookKeptMs; });
        const auto continued = [&](const Found &a, bool named) {
            return std::any_of(memory.animals.begin(), memory.animals.end(), [&](const Sighting &p) {
                return p.counted && (p.named || !named) && memory.atMs - p.atMs <= memoryMs && near(p.box, a.box);
            });
        };
        const auto lookedAt = [&](const cv::Rect &box) {
            return std::find_if(memory.looks.begin(), memory.looks.end(),
                                [&](const Memory::Look &l) { return iouOf(l.box, box) >= samePlace; });
        };
        std::vector<size_t> order(animals.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return animals[a].score > animals[b].score; });
        int looks = 0;
        for (const size_t i : order) {
            Found &a = animals[i];
            if (a.score < 0 || continued(a, true))
                continue;
            auto seen = lookedAt(a.box);
            const auto doubtful = [](const Memory::Look &l) {
                const double best = std::max(l.cat, l.dog);
                return best >= OpenCvVision::animalFloor && best < OpenCvVision::animalCloserMargin && !l.face &&
                       l.count < looksInDoubt;
            };
            if (seen == memory.looks.end() || (doubtful(*seen) && looks < looksPerScan)) {
                if (looks == looksPerScan)
                    continue;
                ++looks;
                Found fresh = a;
                lookCloser(rgb, gray, fresh);
                if (seen == memory.looks.end()) {
                    memory.looks.push_back({a.box, memory.atMs, fresh.closeCat, fresh.closeDog, fresh.face, 0});
                    seen = memory.looks.end() - 1;
                }
                seen->cat = std::max(seen->cat, fresh.closeCat);
                seen->dog = std::max(seen->dog, fresh.closeDog);
                seen->face = seen->face || fresh.face;
                ++seen->count;
            }
            a.closeCat = seen->cat;
            a.closeDog = seen->dog;
            a.face = a.face || seen->face;
            a.settled = !doubtful(*seen);
        }
        std::erase_if(animals, [&](const Found &a) {
            return a.score >= 0 && a.score < OpenCvVision::animalFloor && !a.fromPerson &&
                   std::max(a.closeCat, a.closeDog) < OpenCvVision::animalFloor && !continued(a, false);
        });
        for (Found &a : animals) {
            const double closer = std::max(a.closeCat, a.closeDog);
            const bool filling = a.box.width > frameFilling * full.width || a.box.height > frameFilling * full.height;
            a.sure = !filling && (a.score >= OpenCvVision::animalStaticMargin || closer >= OpenCvVision::animalCloserMargin ||
                                  (a.face && closer >= OpenCvVision::animalFloor));
        }
    }

    static Animal asAnimal(const cv::Rect &box, const QString &label, double score, const cv::Size &full)
    {
        return {normalised(box, full), {{label, score}}};
    }

    QVector<QRectF> findSalient(const cv::Mat &bgr)
    {
        // The residual is computed on a small copy; the boxes scale back.
        cv::Mat map;
        if (!saliency->computeSaliency(bgr, map) || map.empty())
            return {};
        cv::Mat small;
        const double factor = 128.0 / std::max(bgr.cols, bgr.rows);
        cv::resize(map, small, cv::Size(), factor, factor, cv::INTER_AREA);
        cv::GaussianBlur(small, small, cv::Size(5, 5), 0);
        const double level = 3 * cv::mean(small)[0];
        cv::Mat mask;
        cv::threshold(small, mask, level, 255, cv::THRESH_BINARY);
        mask.convertTo(mask, CV_8U);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        std::vector<Scored> regions;
        const double minArea = small.total() * 0.002;
        for (const auto &c : contours) {
            const cv::Rect r = cv::boundingRect(c);
            if (r.area() < minArea)
                continue;
            regions.push_back({r, cv::sum(small(r))[0]});
        }
        std::stable_sort(regions.begin(), regions.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
        QVector<QRectF> boxes;
        for (const Scored &s : regions)
            boxes.append(normalised(s.box, small.size()));
        return boxes;
    }

    QVector<Label> runClassifier(const cv::Mat &rgb)
    {
        if (classifier != Classifier::ready)
            return {};
        cv::Mat input;
        cv::resize(rgb, input, cv::Size(classifierSide, classifierSide), 0, 0, cv::INTER_AREA);
        input.convertTo(input, CV_32F, 1.0 / 255);
        cv::subtract(input, cv::Scalar(0.485, 0.456, 0.406), input);
        cv::divide(input, cv::Scalar(0.229, 0.224, 0.225), input);
        net.setInput(cv::dnn::blobFromImage(input));
        cv::Mat out = net.forward().reshape(1, 1);
        out.convertTo(out, CV_64F);
        std::vector<double> scores(out.begin<double>(), out.end<double>());
        if (scores.empty())
            return {};
        // Probabilities already, or logits to be made so: thresholds read 0 to 1.
        const double sum = std::accumulate(scores.begin(), scores.end(), 0.0);
        const bool probabilities = std::all_of(scores.begin(), scores.end(), [](double s) { return s >= 0 && s <= 1; }) &&
                                   std::abs(sum - 1) < 1e-3;
        if (!probabilities) {
            const double top = *std::max_element(scores.begin(), scores.end());
            double total = 0;
            for (double &s : scores)
                total += (s = std::exp(s - top));
            for (double &s : scores)
                s /= total;
        }
        std::vector<int> order(scores.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
        QVector<Label> labels;
        for (int i : order) {
            if (labels.size() == 10 || !std::isfinite(scores[i]))
                break;
            labels.append({i < classNames.size() ? classNames[i] : QStringLiteral("CLASS %1").arg(i), scores[i]});
        }
        return labels;
    }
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
    cv::cvtColor(view, gray, cv::COLOR_RGB2GRAY);
    cv::resize(gray, half, cv::Size(std::max(1, gray.cols / 2), std::max(1, gray.rows / 2)), 0, 0, cv::INTER_AREA);
    const std::vector<cv::Rect> whole = {cv::Rect(0, 0, view.cols, view.rows)};
    Findings f;
    std::vector<Found> people, animals;
    if (peopleOnly) {
        if (neural())
            detect(rgb, people, animals);
        else
            for (const cv::Rect &r : findPeople(rgb, view, half, whole))
                people.push_back({r, -1, {}, 1});
    } else {
        find(rgb, view, half, whole, {}, false, people, animals);
    }
    for (const Found &p : people)
        f.people.append(normalised(p.box, view.size()));
    if (peopleOnly) {
        giveBackPages();
        return f;
    }
    for (const Found &a : animals)
        if (a.score < 0 || a.score >= OpenCvVision::animalFloor || a.fromPerson)
            f.animals.append(asAnimal(a.box, a.label, a.labelScore, view.size()));
    f.labels = runClassifier(view);
    f.salient = findSalient(view);
    giveBackPages();
    return f;
}

VisionBackend::Findings OpenCvVision::Impl::watch(const QImage &frame, Memory &memory)
{
    const std::lock_guard<std::mutex> hold(lock);
    load();
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view = viewOf(rgb);
    const cv::Size full = view.size();
    cv::Mat gray, half, small;
    cv::cvtColor(view, gray, cv::COLOR_RGB2GRAY);
    cv::resize(gray, half, cv::Size(std::max(1, gray.cols / 2), std::max(1, gray.rows / 2)), 0, 0, cv::INTER_AREA);
    const int smallHeight = std::max(1, int(std::lround(double(full.height) * modelWidth / full.width)));
    cv::resize(half, small, cv::Size(std::min(modelWidth, half.cols), std::min(smallHeight, half.rows)), 0, 0,
               cv::INTER_AREA);
    // The model compares shapes of light, not its level: a lamp or a cloud
    // scales the whole picture.
    const double level = cv::mean(small)[0];
    if (level > 4)
        small.convertTo(small, CV_8U, 110.0 / level);
    const bool relit = memory.level > 4 && std::abs(level / memory.level - 1) > lightStep;
    memory.level = level;
    // The last scan's picture moved as the whole picture moved since.
    cv::Mat shaken;
    if (memory.last.size() == small.size()) {
        cv::Mat a, b;
        memory.last.convertTo(a, CV_32F);
        small.convertTo(b, CV_32F);
        const cv::Point2d by = cv::phaseCorrelate(a, b);
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, by.x, 0, 1, by.y);
        cv::warpAffine(a, shaken, move, small.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    memory.last = small.clone();

    const bool modelled = bool(memory.background);
    bool relitOnly = false;
    cv::Mat changed = cv::Mat::zeros(small.size(), CV_8U);
    cv::Mat came = changed.clone(); // what is unlike the scene kept from before something came close
    if (!modelled) {
        memory.background = cv::createBackgroundSubtractorMOG2(modelHistory, modelThreshold, false);
        memory.background->setBackgroundRatio(modelRatio);
        cv::Mat ignored;
        memory.background->apply(small, ignored, 1.0);
    } else {
        memory.background->apply(small, changed, 1.0 / modelHistory);
        cv::medianBlur(changed, changed, 3);
        // Clipped highlights and crushed shadows do not level out: after a
        // change of light the model starts again from this picture. So it
        // does when something fills the picture, but then what it covers
        // stays changed against the scene from before.
        if (relit || cv::countNonZero(changed) > wholeSceneChange * double(changed.total())) {
            cv::Mat scene = memory.scene;
            if (scene.empty())
                memory.background->getBackgroundImage(scene);
            const cv::Mat arrived = unlike(small, scene);
            cv::Mat ignored;
            memory.background->apply(small, ignored, 1.0);
            if (shareOf(arrived) < arrivalShare) {
                changed.setTo(0);
                memory.scene.release();
                relitOnly = true;
            } else {
                changed = came = arrived;
                if (memory.scene.empty()) {
                    memory.scene = scene;
                    memory.sceneAtMs = memory.atMs;
                }
            }
        } else if (!memory.scene.empty()) {
            const cv::Mat arrived = unlike(small, memory.scene);
            if (shareOf(arrived) < goneShare || memory.atMs - memory.sceneAtMs > sceneKeptMs)
                memory.scene.release();
            else {
                changed |= arrived;
                came = arrived;
            }
        }
    }

    // Where to look: everywhere on a camera's first scan; afterwards where the
    // picture changed and where someone was reported.
    std::vector<cv::Rect> regions;
    const cv::Rect frameRect(cv::Point(0, 0), full);
    // Nothing changed and the last scan found nothing that could yet count: no
    // box of this scan could count as moving, so the neural detector may
    // rest, within the bounds above that keep it looking for someone still.
    bool quiet = false;
    if (relitOnly)
        memory.awakeUntilMs = std::max(memory.awakeUntilMs, memory.atMs + relitAwakeMs);
    if (!modelled) {
        regions.push_back(frameRect);
    } else {
        const cv::Size least(hog.winSize.width + 32, hog.winSize.height + 32);
        cv::Mat grown;
        cv::dilate(changed, grown, cv::Mat::ones(5, 5, CV_8U));
        std::vector<std::vector<cv::Point>> blobs;
        cv::findContours(grown, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        for (const auto &b : blobs)
            regions.push_back(widened(scaled(cv::boundingRect(b), small.size(), full), least, 0.25, full));
        quiet = blobs.empty() && memory.people.empty() &&
                std::all_of(memory.animals.begin(), memory.animals.end(),
                            [](const Sighting &s) { return !s.counted && !s.sure && s.settled; }) &&
                memory.atMs >= memory.awakeUntilMs && memory.rested < longestRest;
        // The neural detector reads the whole picture: the regions are for
        // the cascades, and only the classic ones look for people.
        if (!neural())
            for (const Sighting &s : memory.people)
                if (s.counted)
                    regions.push_back(widened(s.box, least, 0.5, full));
        // The cascades follow an animal only they found: the model keeps
        // its own boxes, whose names are settled.
        for (const Sighting &s : memory.animals)
            if (s.counted && (!neural() || s.score < 0))
                regions.push_back(widened(s.box, least, 0.5, full));
        regions = merged(regions);
        double area = 0;
        for (const cv::Rect &r : regions)
            area += r.area();
        if (area > wholeFrameShare * frameRect.area())
            regions = {frameRect};
    }

    const auto changeIn = [&](const cv::Rect &box, const cv::Mat &mask) {
        const cv::Rect r = scaled(box, full, small.size()) & cv::Rect(0, 0, small.cols, small.rows);
        return r.area() > 0 ? cv::countNonZero(mask(r)) / double(r.area()) : 0.0;
    };
    // An animal the model sees in the texture of a still picture (a painting)
    // changes pixels where the camera shakes, as much as a real one moving:
    // such a box is judged only by what is unlike the scene kept from before
    // something came close.
    const auto shookOnly = [&](const cv::Rect &box) {
        const cv::Rect r = scaled(box, full, small.size()) & cv::Rect(0, 0, small.cols, small.rows);
        if (shaken.empty() || r.width < 4 || r.height < 4)
            return false;
        cv::Mat now, match;
        small(r).convertTo(now, CV_32F);
        cv::matchTemplate(shaken(r), now, match, cv::TM_CCOEFF_NORMED);
        return match.at<float>(0, 0) >= shakeMatch;
    };
    const auto judge = [&](const std::vector<Found> &found, const std::vector<Sighting> &before) {
        std::vector<double> change;
        for (const Found &b : found)
            change.push_back(changeIn(b.box, !b.label.isEmpty() && shookOnly(b.box) ? came : changed));
        return confirmed(found, change, before, modelled, memory.atMs);
    };

    memory.rested = quiet ? memory.rested + 1 : 0;
    std::vector<Found> people, animals;
    find(rgb, view, half, regions, memory.animals, quiet, people, animals);
    for (Found &p : people)
        p.sure = p.score >= OpenCvVision::staticMargin;
    if (neural())
        weighAnimals(rgb, gray, full, animals, memory);
    memory.people = judge(people, memory.people);
    memory.animals = judge(animals, memory.animals);
    giveBackPages();

    // What this scan saw; boxes kept from a missed scan are not reported.
    // An animal is told once its name is decided, and by that name after.
    const auto seen = [&](const Sighting &s) { return s.counted && s.atMs == memory.atMs; };
    Findings f;
    for (const Sighting &s : memory.people)
        if (seen(s))
            f.people.append(normalised(s.box, full));
    for (Sighting &s : memory.animals)
        if (seen(s) && nameDecided(s)) {
            s.named = true;
            f.animals.append(asAnimal(s.box, s.label, s.labelScore, full));
        }
    const auto anyone = [&](const std::vector<Sighting> &all) { return std::any_of(all.begin(), all.end(), seen); };
    if (anyone(memory.people) || anyone(memory.animals))
        memory.awakeUntilMs = memory.atMs + awakeMs;
    f.labels = runClassifier(view);
    f.salient = findSalient(view);
    return f;
}

OpenCvVision::OpenCvVision(const Paths &paths) : OpenCvVision(paths, PeopleTuning{}) {}

OpenCvVision::OpenCvVision(const Paths &paths, const PeopleTuning &tuning, const Finders &finders)
    : d(std::make_unique<Impl>())
{
    d->paths = paths;
    d->tuning = tuning;
    d->finders = finders;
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

VisionBackend::Findings OpenCvVision::analyse(const QImage &frame, const QString &feedID, const QDateTime &at)
{
    if (frame.isNull())
        return {};
    const qint64 now = at.toMSecsSinceEpoch();
    const auto stale = [&](const Memory &m) { return now < m.atMs || now - m.atMs > memoryMs; };
    Memory memory;
    bool known = false;
    {
        const std::lock_guard<std::mutex> hold(d->memoryLock);
        std::erase_if(d->memories, [&](const auto &entry) { return stale(entry.second); });
        if (const auto found = d->memories.find(feedID); found != d->memories.end()) {
            // Another picture size is another source: its background says nothing here.
            if (found->second.frame == cv::Size(frame.width(), frame.height())) {
                memory = std::move(found->second);
                known = true;
            }
            d->memories.erase(found);
        }
        d->busyID = feedID;
        d->busyForgotten = false;
    }
    memory.atMs = now;
    memory.frame = cv::Size(frame.width(), frame.height());
    // Put back even when the analysis throws, so a camera keeps its warm-up.
    const auto keep = [&] {
        const std::lock_guard<std::mutex> hold(d->memoryLock);
        if (!d->busyForgotten)
            d->memories[feedID] = std::move(memory);
        d->busyID.clear();
    };
    try {
        Findings f = d->watch(frame, memory);
        f.firstLook = !known;
        keep();
        return f;
    } catch (...) {
        keep();
        throw;
    }
}

void OpenCvVision::forget(const QString &feedID)
{
    const std::lock_guard<std::mutex> hold(d->memoryLock);
    d->memories.erase(feedID);
    if (d->busyID == feedID)
        d->busyForgotten = true;
}

VisionBackend::Findings OpenCvVision::still(const QImage &frame) { return d->examine(frame, false); }

QVector<VisionBackend::Label> OpenCvVision::classify(const QImage &crop)
{
    if (crop.isNull())
        return {};
    const std::lock_guard<std::mutex> hold(d->lock);
    d->load();
    const QImage rgb = crop.convertToFormat(QImage::Format_RGB888);
    return d->runClassifier(viewOf(rgb));
}

VisionBackend::Abilities OpenCvVision::abilities()
{
    const std::lock_guard<std::mutex> hold(d->lock);
    d->load();
    if (d->neural())
        return {true, true, d->classifier, Detector::neural};
    return {!d->hog.svmDetector.empty() || !d->upperBody.empty(), !d->catFaces.empty(), d->classifier,
            d->coco.state() == CocoDetector::State::unreadable ? Detector::modelUnreadable : Detector::modelMissing};
}

QVector<QRectF> OpenCvVision::people(const QImage &frame) { return d->examine(frame, true).people; }

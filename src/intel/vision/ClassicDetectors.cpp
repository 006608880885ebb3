#include "intel/vision/ClassicDetectors.h"
#include "intel/vision/BoxGeometry.h"
#include <QRect>
#include <algorithm>
#include <array>
#include <cmath>
#include <malloc.h>
#include <utility>
#include <opencv2/imgproc.hpp>

using namespace BoxGeometry;

namespace {
// The smallest upper body or cat face looked for, in half-size pixels.
constexpr int leastSide = 24;
// Boxes overlapping a better one this much are the same person, or face.
constexpr double samePerson = 0.6;
constexpr double sameFace = 0.5;
// HOG's scan: colour gradients, its window stepped by a cell, sizes 5 % apart,
// and the default grouping; the margin test afterwards is what keeps textures
// (cards, text, foliage) out.
constexpr int hogStride = 8;
constexpr double hogStep = 1.05;
constexpr double hogGrouping = 2.0;
constexpr double upperBodyStep = 1.1;
// Around HOG's window, so a body at a region's edge is whole in it.
constexpr int hogRegionMargin = 32;
// Neighbours of a cascade box: fewer are noise on textures.
constexpr int faceNeighbours = 5;
// A face close to the lens is at least this share of the picture's height;
// a cat's face is not a third of the picture.
constexpr double closeFace = 0.12;
constexpr double catMaxHeight = 0.35;
// The cat-face cascades' step between sizes. A face that moves a few pixels
// is missed two scans in three at the coarse step, so it would never get its
// second sighting; the fine step, which costs twice as much, is taken only
// where a cat was seen in the previous scan (and in a closer look).
constexpr double catStep = 1.1;
constexpr double catStepNearSighting = 1.05;
// A cascade scan over a region up to this many pixels of the half-size
// picture leaves working images small enough to keep (about a megabyte).
constexpr int cascadeBuffersKept = 160 * 120;
// A cat's face is looked for in an animal's own box scaled to these heights,
// as no smaller than a sixth of them; a box under this many pixels a side
// holds no face, and one blown up past three times its height none the
// cascades could tell.
constexpr std::array<int, 2> faceLookHeights = {240, 320};
constexpr int faceLookLeastShare = 6;
constexpr int faceBoxLeast = 8;
constexpr int faceLookMostGrowth = 3;

std::vector<Scored> scripted(const VisionFinders::Finder &find, const QImage &rgb, const std::vector<cv::Rect> &regions)
{
    std::vector<Scored> all;
    for (const cv::Rect &area : regions)
        for (const QRect &r : find(rgb, toQt(area)))
            if (const cv::Rect box = fromQt(r) & area; box.area() > 0)
                all.push_back({box, 1.0});
    return all;
}
} // namespace

ClassicDetectors::ClassicDetectors(const PeopleTuning &tuning, const VisionFinders &finders)
    : tuning(tuning), scriptedPeople(finders.people), scriptedCats(finders.cats)
{
}

void ClassicDetectors::load(const QString &cascades, bool people)
{
    const auto path = [&](const char *name) { return (cascades + u'/' + QLatin1String(name)).toStdString(); };
    if (people) {
        try {
            hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
        } catch (const cv::Exception &) {
        }
        upperBody.load(path("haarcascade_upperbody.xml"));
    }
    for (const char *name : {"haarcascade_frontalcatface.xml", "haarcascade_frontalcatface_extended.xml"})
        if (KeptCascade c; c.load(path(name)))
            cats.push_back(c);
}

bool ClassicDetectors::findsPeople() const { return !hog.svmDetector.empty() || !upperBody.empty(); }

bool ClassicDetectors::findsCats() const { return !cats.empty(); }

cv::Size ClassicDetectors::leastRegion() const
{
    return cv::Size(hog.winSize.width + hogRegionMargin, hog.winSize.height + hogRegionMargin);
}

void ClassicDetectors::giveBackPages()
{
    if (std::exchange(trimDue, false))
        malloc_trim(0);
}

QVector<cv::Rect> ClassicDetectors::people(const QImage &rgb, const cv::Mat &bgr, const cv::Mat &half,
                                           const std::vector<cv::Rect> &regions)
{
    if (scriptedPeople)
        return suppress(scripted(scriptedPeople, rgb, regions), samePerson);
    std::vector<Scored> all;
    if (!hog.svmDetector.empty()) {
        for (const cv::Rect &area : regions) {
            if (area.width < hog.winSize.width || area.height < hog.winSize.height)
                continue;
            std::vector<cv::Rect> found;
            std::vector<double> weights;
            hog.detectMultiScale(bgr(area), found, weights, 0, cv::Size(hogStride, hogStride), cv::Size(), hogStep,
                                 hogGrouping);
            for (size_t i = 0; i < found.size(); ++i)
                if (i < weights.size() && weights[i] > tuning.hogKeep)
                    all.push_back({found[i] + area.tl(), weights[i]});
        }
    }
    if (!upperBody.empty()) {
        const int minSide = std::max(leastSide, int(half.rows * tuning.cascadeMinHeight));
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
            upperBody.live.detectMultiScale(equalised(part), found, neighbours, upperBodyStep, tuning.cascadeNeighbours,
                                            0, cv::Size(minSide, minSide));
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
    return suppress(all, samePerson);
}

QVector<cv::Rect> ClassicDetectors::catFaces(const QImage &rgb, const cv::Mat &half, const cv::Size &full,
                                             const std::vector<cv::Rect> &regions,
                                             const std::vector<cv::Rect> &catsBefore, bool closeOnly)
{
    const auto nearSize = [&](QVector<cv::Rect> faces) {
        faces.removeIf([&](const cv::Rect &r) { return r.height > catMaxHeight * full.height; });
        return faces;
    };
    if (scriptedCats)
        return nearSize(suppress(scripted(scriptedCats, rgb, regions), sameFace));
    struct Pass
    {
        cv::Rect part;
        double step;
    };
    std::vector<Pass> passes;
    int largest = 0;
    // Beside the neural detector the cascades only look for faces close
    // to the lens, which it may miss: the small sizes are most of their work.
    const int minSide = closeOnly ? std::max(leastSide, int(half.rows * closeFace)) : leastSide;
    for (const cv::Rect &area : regions) {
        const cv::Rect part = scaled(area, full, half.size()) & cv::Rect(0, 0, half.cols, half.rows);
        if (part.width < minSide || part.height < minSide)
            continue;
        largest = std::max(largest, part.area());
        const bool seen = std::any_of(catsBefore.begin(), catsBefore.end(),
                                      [&](const cv::Rect &box) { return (box & area).area() > 0; });
        passes.push_back({part, seen ? catStepNearSighting : catStep});
    }
    // One cascade over every region, then the next: a cascade's working
    // images are given back before the next one makes its own, so only
    // one set is ever held. Boxes are ranked in region order, as found.
    const bool large = largest > cascadeBuffersKept;
    std::vector<std::vector<std::vector<Scored>>> found(passes.size(), std::vector<std::vector<Scored>>(cats.size()));
    for (size_t c = 0; c < cats.size(); ++c) {
        for (size_t p = 0; p < passes.size(); ++p) {
            std::vector<cv::Rect> boxes;
            std::vector<int> neighbours;
            cats[c].live.detectMultiScale(half(passes[p].part), boxes, neighbours, passes[p].step, faceNeighbours, 0,
                                          cv::Size(minSide, minSide));
            for (size_t i = 0; i < boxes.size(); ++i)
                found[p][c].push_back({scaled(boxes[i] + passes[p].part.tl(), half.size(), full),
                                       i < neighbours.size() ? double(neighbours[i]) : 0.0});
        }
        if (large) {
            cats[c].fresh();
            trimDue = true;
        }
    }
    std::vector<Scored> all;
    for (const auto &byCascade : found)
        for (const auto &boxes : byCascade)
            all.insert(all.end(), boxes.begin(), boxes.end());
    return nearSize(suppress(all, sameFace));
}

bool ClassicDetectors::faceIn(const QImage &rgb, const cv::Mat &gray, const cv::Rect &box)
{
    if (scriptedCats)
        return !scriptedCats(rgb, toQt(box)).isEmpty();
    const cv::Rect r = box & cv::Rect(0, 0, gray.cols, gray.rows);
    if (r.height < faceBoxLeast || r.width < faceBoxLeast)
        return false;
    for (const int height : faceLookHeights) {
        if (height > faceLookMostGrowth * r.height)
            continue;
        cv::Mat scaledBox;
        const int width = std::max(1, int(std::lround(double(r.width) * height / r.height)));
        cv::resize(gray(r), scaledBox, cv::Size(width, height), 0, 0, height < r.height ? cv::INTER_AREA : cv::INTER_LINEAR);
        const cv::Size least(height / faceLookLeastShare, height / faceLookLeastShare);
        if (scaledBox.cols < least.width)
            continue;
        for (KeptCascade &c : cats) {
            std::vector<cv::Rect> faces;
            c.live.detectMultiScale(scaledBox, faces, catStepNearSighting, faceNeighbours, 0, least);
            if (!faces.empty())
                return true;
        }
    }
    return false;
}

#pragma once
#include "intel/vision/KeptCascade.h"
#include "intel/vision/PeopleTuning.h"
#include "intel/vision/VisionFinders.h"
#include <QString>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

// People by the HOG pedestrian detector and the upper-body cascade merged,
// which stand in for the neural detector without its model; cats' faces by
// the cat-face cascades, which also find the faces close to the lens the
// model may miss. They read a half-size grey copy of the frame: a quarter of
// the work, and the smallest upper body or cat face they look for is still
// 24 px there. Every detector reads only the given regions of the frame.
class ClassicDetectors
{
public:
    ClassicDetectors(const PeopleTuning &tuning, const VisionFinders &finders);

    // The cascades from their folder; the people detectors only when asked.
    void load(const QString &cascades, bool people);
    bool findsPeople() const;
    bool findsCats() const;
    // A region smaller than this holds no body HOG could find: its window
    // and a margin around it.
    cv::Size leastRegion() const;

    QVector<cv::Rect> people(const QImage &rgb, const cv::Mat &bgr, const cv::Mat &half,
                             const std::vector<cv::Rect> &regions);
    // Cats' faces no taller than a third of the picture; closeOnly leaves out
    // those too small to be close to the lens. Where a cat was seen the
    // search is finer.
    QVector<cv::Rect> catFaces(const QImage &rgb, const cv::Mat &half, const cv::Size &full,
                               const std::vector<cv::Rect> &regions, const std::vector<cv::Rect> &catsBefore,
                               bool closeOnly);
    // Whether a cat's face is in the box, the box scaled to set heights: the
    // whole picture may hold it too small or too large for the cascades.
    bool faceIn(const QImage &rgb, const cv::Mat &gray, const cv::Rect &box);

    // A large scan let its working images go: the pages go back once it is over.
    void giveBackPages();

private:
    PeopleTuning tuning;
    VisionFinders::Finder scriptedPeople, scriptedCats;
    cv::HOGDescriptor hog;
    KeptCascade upperBody;
    std::vector<KeptCascade> cats;
    bool trimDue = false;
};

#include "intel/vision/SceneModel.h"
#include "intel/vision/BoxGeometry.h"
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>

namespace {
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
// The model compares shapes of light, not its level: a lamp or a cloud
// scales the whole picture, which is brought to this mean grey. A picture
// darker than this has no level to speak of: it is left as it is, and no
// change of light is measured from it.
constexpr double levelTarget = 110;
constexpr double darkLevel = 4;
// Most of the picture changed at once, or its mean level moved by more than
// someone walking in moves it: the light, not a visitor.
constexpr double wholeSceneChange = 0.45;
constexpr double lightStep = 0.08;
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
// Single changed pixels are noise; change a few pixels apart is one area.
constexpr int noiseKernel = 3;
constexpr int joinKernel = 5;
// A box whose picture is the last scan's moved as the whole picture moved
// matches it at least this well; a box smaller than this many model pixels
// a side has too little picture to tell.
constexpr double shakeMatch = 0.9;
constexpr int shakeLeast = 4;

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
} // namespace

SceneModel::Change SceneModel::look(const cv::Mat &half, const cv::Size &frame, qint64 nowMs)
{
    Change c;
    c.frame = frame;
    cv::Mat &small = c.small;
    const int smallHeight = std::max(1, int(std::lround(double(frame.height) * modelWidth / frame.width)));
    cv::resize(half, small, cv::Size(std::min(modelWidth, half.cols), std::min(smallHeight, half.rows)), 0, 0,
               cv::INTER_AREA);
    const double mean = cv::mean(small)[0];
    if (mean > darkLevel)
        small.convertTo(small, CV_8U, levelTarget / mean);
    const bool relit = level > darkLevel && std::abs(mean / level - 1) > lightStep;
    level = mean;
    if (last.size() == small.size()) {
        cv::Mat a, b;
        last.convertTo(a, CV_32F);
        small.convertTo(b, CV_32F);
        const cv::Point2d by = cv::phaseCorrelate(a, b);
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, by.x, 0, 1, by.y);
        cv::warpAffine(a, c.shaken, move, small.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    last = small.clone();

    c.hasModel = bool(background);
    c.changed = cv::Mat::zeros(small.size(), CV_8U);
    c.came = c.changed.clone();
    if (!c.hasModel) {
        background = cv::createBackgroundSubtractorMOG2(modelHistory, modelThreshold, false);
        background->setBackgroundRatio(modelRatio);
        cv::Mat ignored;
        background->apply(small, ignored, 1.0);
        return c;
    }
    background->apply(small, c.changed, 1.0 / modelHistory);
    cv::medianBlur(c.changed, c.changed, noiseKernel);
    // Clipped highlights and crushed shadows do not level out: after a
    // change of light the model starts again from this picture. So it
    // does when something fills the picture, but then what it covers
    // stays changed against the scene from before.
    if (relit || cv::countNonZero(c.changed) > wholeSceneChange * double(c.changed.total())) {
        cv::Mat before = scene;
        if (before.empty())
            background->getBackgroundImage(before);
        const cv::Mat arrived = unlike(small, before);
        cv::Mat ignored;
        background->apply(small, ignored, 1.0);
        if (shareOf(arrived) < arrivalShare) {
            c.changed.setTo(0);
            scene.release();
            c.relit = true;
        } else {
            c.changed = c.came = arrived;
            if (scene.empty()) {
                scene = before;
                sceneAtMs = nowMs;
            }
        }
    } else if (!scene.empty()) {
        const cv::Mat arrived = unlike(small, scene);
        if (shareOf(arrived) < goneShare || nowMs - sceneAtMs > sceneKeptMs)
            scene.release();
        else {
            c.changed |= arrived;
            c.came = arrived;
        }
    }
    return c;
}

std::vector<cv::Rect> SceneModel::Change::areas() const
{
    cv::Mat grown;
    cv::dilate(changed, grown, cv::Mat::ones(joinKernel, joinKernel, CV_8U));
    std::vector<std::vector<cv::Point>> blobs;
    cv::findContours(grown, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Rect> out;
    for (const auto &b : blobs)
        out.push_back(BoxGeometry::scaled(cv::boundingRect(b), small.size(), frame));
    return out;
}

double SceneModel::Change::shareIn(const cv::Rect &box, const cv::Mat &mask) const
{
    const cv::Rect r = BoxGeometry::scaled(box, frame, small.size()) & cv::Rect(0, 0, small.cols, small.rows);
    return r.area() > 0 ? cv::countNonZero(mask(r)) / double(r.area()) : 0.0;
}

double SceneModel::Change::changeIn(const cv::Rect &box) const { return shareIn(box, changed); }

double SceneModel::Change::arrivalIn(const cv::Rect &box) const { return shareIn(box, came); }

bool SceneModel::Change::shookOnly(const cv::Rect &box) const
{
    const cv::Rect r = BoxGeometry::scaled(box, frame, small.size()) & cv::Rect(0, 0, small.cols, small.rows);
    if (shaken.empty() || r.width < shakeLeast || r.height < shakeLeast)
        return false;
    cv::Mat now, match;
    small(r).convertTo(now, CV_32F);
    cv::matchTemplate(shaken(r), now, match, cv::TM_CCOEFF_NORMED);
    return match.at<float>(0, 0) >= shakeMatch;
}

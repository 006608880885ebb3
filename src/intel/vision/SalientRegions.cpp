#include "intel/vision/SalientRegions.h"
#include "intel/vision/BoxGeometry.h"
#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {
// The residual's map is read at this longest side, smoothed over a few of its
// pixels; a region is salient at three times the mean, and one under this
// share of the map is a speck.
constexpr double mapSide = 128;
constexpr int smoothing = 5;
constexpr double salientOverMean = 3;
constexpr double leastArea = 0.002;
} // namespace

SalientRegions::SalientRegions() : saliency(cv::makePtr<cv::saliency::StaticSaliencySpectralResidual>()) {}

QVector<QRectF> SalientRegions::find(const cv::Mat &bgr)
{
    // The residual is computed on a small copy; the boxes scale back.
    cv::Mat map;
    if (!saliency->computeSaliency(bgr, map) || map.empty())
        return {};
    cv::Mat small;
    const double factor = mapSide / std::max(bgr.cols, bgr.rows);
    cv::resize(map, small, cv::Size(), factor, factor, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(smoothing, smoothing), 0);
    const double level = salientOverMean * cv::mean(small)[0];
    cv::Mat mask;
    cv::threshold(small, mask, level, 255, cv::THRESH_BINARY);
    mask.convertTo(mask, CV_8U);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<BoxGeometry::Scored> regions;
    const double minArea = small.total() * leastArea;
    for (const auto &c : contours) {
        const cv::Rect r = cv::boundingRect(c);
        if (r.area() < minArea)
            continue;
        regions.push_back({r, cv::sum(small(r))[0]});
    }
    std::stable_sort(regions.begin(), regions.end(),
                     [](const BoxGeometry::Scored &a, const BoxGeometry::Scored &b) { return a.score > b.score; });
    QVector<QRectF> boxes;
    for (const BoxGeometry::Scored &s : regions)
        boxes.append(BoxGeometry::normalised(s.box, small.size()));
    return boxes;
}

#pragma once
#include <QRect>
#include <QRectF>
#include <QVector>
#include <opencv2/core/types.hpp>
#include <vector>

// Rectangles of the vision units: boxes in frame pixels (top-left origin) and
// what they share. Pure functions, nothing of any picture.
namespace BoxGeometry {

struct Scored
{
    cv::Rect box;
    double score;
};

cv::Rect fromQt(const QRect &r);
QRect toQt(const cv::Rect &r);

// How much of the smaller box lies inside the other, 0 to 1.
double overlapOfSmaller(const cv::Rect &a, const cv::Rect &b);
// Intersection over union, 0 to 1.
double iouOf(const cv::Rect &a, const cv::Rect &b);
double iouOf(const QRectF &a, const QRectF &b);
// Whether two person boxes that overlap too little to be one box by their
// union are still one person: the smaller lies mostly inside the larger and
// is a part of that body (shorter: the upper body, the legs) or that body
// without its arms, bag or stride (as high, narrower). Two boxes of about one
// size, one beside the other, are two people, one partly behind the other.
bool onePerson(const QRectF &a, const QRectF &b);

// How much of a box lies inside the others together, 0 to 1.
double coveredBy(const cv::Rect &box, const std::vector<cv::Rect> &others);
// Greedy suppression, best first: a box mostly inside a better one is the same thing.
QVector<cv::Rect> suppress(std::vector<Scored> boxes, double maxOverlap);
// A box of a picture of one size in a picture of another.
cv::Rect scaled(const cv::Rect &r, const cv::Size &from, const cv::Size &to);
// Grows a box about its centre to at least the given size, then by a margin
// (a share of its size on each side), and keeps it in the frame.
cv::Rect widened(const cv::Rect &r, const cv::Size &least, double margin, const cv::Size &frame);
// Overlapping regions become their bounding box, until none overlap.
std::vector<cv::Rect> merged(std::vector<cv::Rect> regions);
// Normalised 0 to 1 with the origin at the bottom-left corner, kept in the frame.
QRectF normalised(const cv::Rect &r, const cv::Size &size);

} // namespace BoxGeometry

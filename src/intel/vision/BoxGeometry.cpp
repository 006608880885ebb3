/*
 * Converts, compares, thins out and joins boxes. Each function works only on its arguments and
 * keeps no state, so calls may come in any order. Overlap is measured in three ways, and the
 * choice matters: against the smaller box, against the union, or against one box covered by
 * several.
 */
#include "intel/vision/BoxGeometry.h"
#include <algorithm>
#include <cmath>

namespace BoxGeometry {

cv::Rect fromQt(const QRect &r) { return cv::Rect(r.x(), r.y(), r.width(), r.height()); }

QRect toQt(const cv::Rect &r) { return QRect(r.x, r.y, r.width, r.height); }

double overlapOfSmaller(const cv::Rect &a, const cv::Rect &b)
{
    const double inter = (a & b).area();
    const double smaller = std::min(a.area(), b.area());
    // An empty box gives 0 here instead of a division by zero.
    return smaller > 0 ? inter / smaller : 0;
}

double iouOf(const cv::Rect &a, const cv::Rect &b)
{
    const double inter = (a & b).area();
    const double all = double(a.area()) + b.area() - inter;
    return all > 0 ? inter / all : 0;
}

double iouOf(const QRectF &a, const QRectF &b)
{
    const QRectF i = a.intersected(b);
    // Past this check both boxes have a positive area, so the union below cannot be zero.
    if (i.isEmpty())
        return 0;
    const double inter = i.width() * i.height();
    return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

double coveredBy(const cv::Rect &box, const std::vector<cv::Rect> &others)
{
    if (box.area() <= 0)
        return 0;
    // The others may overlap one another: the box is cut into the cells
    // their edges make, and a cell counts once when any of them holds it.
    std::vector<cv::Rect> parts;
    // Two parts spanning 0 to 6 and 4 to 10 of a box 10 wide cut it into widths 4, 2 and 4, which
    // add up to 10, not 12.
    std::vector<int> xs = {box.x, box.x + box.width}, ys = {box.y, box.y + box.height};
    for (const cv::Rect &o : others)
        if (const cv::Rect part = o & box; part.area() > 0) {
            parts.push_back(part);
            xs.insert(xs.end(), {part.x, part.x + part.width});
            ys.insert(ys.end(), {part.y, part.y + part.height});
        }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    double inside = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            const cv::Rect cell(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
            // Every part's edges are cuts, so a cell lies wholly in a part or wholly outside it.
            // Repeated edges make empty cells, which are skipped.
            if (cell.area() > 0 && std::any_of(parts.begin(), parts.end(), [&](const cv::Rect &p) { return (p & cell) == cell; }))
                inside += cell.area();
        }
    return inside / box.area();
}

bool onePerson(const QRectF &a, const QRectF &b)
{
    // Measured on the pedestrian video's nested boxes.
    constexpr double inside = 0.7;
    constexpr double sameHeight = 0.8;
    constexpr double higher = 1.1;
    constexpr double narrower = 0.8;
    const auto area = [](const QRectF &r) { return r.width() * r.height(); };
    const QRectF &small = area(a) < area(b) ? a : b;
    const QRectF &large = &small == &a ? b : a;
    const QRectF in = small.intersected(large);
    if (in.isEmpty() || area(small) <= 0 || area(in) < inside * area(small))
        return false;
    const double heights = small.height() / large.height();
    // A larger box lower than the smaller is wider than any one body: the
    // smaller one's neighbour is in it.
    if (heights > higher)
        return false;
    // At 0.9 of the larger box's height, a box 0.75 as wide is the same person, one 0.9 as wide a
    // second person.
    return heights < sameHeight || small.width() < narrower * large.width();
}

QVector<cv::Rect> suppress(std::vector<Scored> boxes, double maxOverlap)
{
    // Stable, so boxes of equal score keep the order they came in and the earlier one wins.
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
    // Corners are rounded, not sizes, so boxes sharing an edge still share it. Halved, x 3 to 6
    // becomes 2 to 3; a very thin box can become empty.
    return cv::Rect(cv::Point(int(std::lround(r.x * sx)), int(std::lround(r.y * sy))),
                    cv::Point(int(std::lround(r.br().x * sx)), int(std::lround(r.br().y * sy))));
}

cv::Rect widened(const cv::Rect &r, const cv::Size &least, double margin, const cv::Size &frame)
{
    const int w = std::max(least.width, int(r.width * (1 + 2 * margin)));
    const int h = std::max(least.height, int(r.height * (1 + 2 * margin)));
    const cv::Point c(r.x + r.width / 2, r.y + r.height / 2);
    // The cut comes last, so near the frame's edge the result can be smaller than the least size.
    return cv::Rect(c.x - w / 2, c.y - h / 2, w, h) & cv::Rect(cv::Point(0, 0), frame);
}

std::vector<cv::Rect> merged(std::vector<cv::Rect> regions)
{
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < regions.size() && !joined; ++i)
            for (size_t j = i + 1; j < regions.size() && !joined; ++j)
                if ((regions[i] & regions[j]).area() > 0) {
                    regions[i] |= regions[j];
                    regions.erase(regions.begin() + long(j));
                    // The search starts over, since the grown region may now reach one already
                    // passed; regions that only touch stay apart.
                    joined = true;
                }
    }
    return regions;
}

QRectF normalised(const cv::Rect &r, const cv::Size &size)
{
    const cv::Rect c = r & cv::Rect(0, 0, size.width, size.height);
    const double w = size.width, h = size.height;
    // The bottom edge sets y: in a frame 100 high, a box from 10 to 30 gets 0.7.
    return QRectF(c.x / w, 1.0 - (c.y + c.height) / h, c.width / w, c.height / h);
}

} // namespace BoxGeometry

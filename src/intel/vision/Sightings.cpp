#include "intel/vision/Sightings.h"
#include "intel/CocoDetector.h"
#include "intel/vision/BoxGeometry.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace {
// Share of a box's pixels that must have changed for it to count as moving.
constexpr double boxChange = 0.15;
// How far, in box heights, a body may go between two scans 2 s apart.
constexpr double reach = 1.5;
constexpr double sizeRatio = 1.7;
// A toy is told by the most of its last few scans: one scan of a long-haired
// dog scored a teddy bear, or of a ball of wool beside a kitten, is not the
// animal's verdict.
constexpr int toyWindow = 3;
constexpr int toyVotes = 2;
constexpr unsigned toyScansKept = 0xffu;

// Until told, an animal goes by the name with the most weight so far; a cat's
// face in its box settles CAT.
void weigh(Sighting &s)
{
    if (s.named || s.looks == 0)
        return;
    const bool cat = s.face || s.cat >= s.dog;
    s.label = CocoDetector::nameOf(cat ? CocoDetector::Kind::cat : CocoDetector::Kind::dog);
    s.labelScore = s.face ? 1 : cat ? s.bestCat : s.bestDog;
}
} // namespace

namespace Sightings {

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
// kept for as long as the camera's memory holds it, so one missed scan does not turn someone
// standing into a stranger.
std::vector<Sighting> confirmed(const std::vector<Found> &found, const std::vector<double> &change,
                                const std::vector<Sighting> &before, bool modelled, qint64 nowMs)
{
    // Each earlier sighting is continued as the same thing by the box of this
    // scan most over it (then the closest): another box near it, a ball
    // beside a kitten, is not that thing.
    const auto centreGap = [](const cv::Rect &a, const cv::Rect &b) {
        return std::hypot((a.x + a.width / 2.0) - (b.x + b.width / 2.0), (a.y + a.height / 2.0) - (b.y + b.height / 2.0));
    };
    std::vector<size_t> heir(before.size(), found.size());
    for (size_t j = 0; j < before.size(); ++j) {
        std::pair<double, double> best{-1, 0};
        for (size_t i = 0; i < found.size(); ++i) {
            const std::pair<double, double> fit{BoxGeometry::iouOf(before[j].box, found[i].box),
                                                -centreGap(before[j].box, found[i].box)};
            if (near(before[j].box, found[i].box) && fit > best) {
                best = fit;
                heir[j] = i;
            }
        }
    }
    std::vector<Sighting> now;
    for (size_t i = 0; i < found.size(); ++i) {
        const Found &f = found[i];
        Sighting s{f.box, nowMs, !modelled || change[i] >= boxChange, false, f.score, f.sure, f.settled, f.label, f.labelScore};
        // Its name and what was said of a toy come from one sighting: of
        // those it continues, else of those near, the one told by name (or
        // looked at most).
        const Sighting *from = nullptr;
        const auto better = [&](const Sighting &p) { return !from || std::pair(p.named, p.looks) > std::pair(from->named, from->looks); };
        for (size_t j = 0; j < before.size(); ++j)
            if (heir[j] == i && better(before[j]))
                from = &before[j];
        const bool heirOfOne = from != nullptr;
        for (const Sighting &p : before) {
            if (!near(p.box, s.box))
                continue;
            const bool still = s.sure && p.sure && BoxGeometry::iouOf(p.box, s.box) >= samePlace;
            if (p.counted || (modelled && s.moving && p.moving) || still)
                s.counted = true;
            if (!heirOfOne && better(p))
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
        s.other = f.unnamed;
        if (!f.label.isEmpty()) {
            s.cat += f.cat + f.closeCat;
            s.dog += f.dog + f.closeDog;
            s.bestCat = std::max({s.bestCat, f.cat, f.closeCat});
            s.bestDog = std::max({s.bestDog, f.dog, f.closeDog});
            s.face = s.face || f.face;
            s.looks += f.closeCat + f.closeDog > 0 ? 2 : 1; // a closer look that saw no animal says nothing
            weigh(s);
        }
        s.toyScans = ((from ? from->toyScans << 1 : 0u) | unsigned(f.toy)) & toyScansKept;
        s.scans = from ? from->scans + 1 : 1;
        // One named loses its name only to two toy scans in a row.
        s.toy = from && from->named ? (s.toyScans & 3u) == 3u : toyBy(s.toyScans, s.scans);
        s.named = s.named && !s.toy;
        s.counted = s.counted && !s.toy;
        now.push_back(s);
    }
    // Kept, not moving, so it can only be continued.
    for (const Sighting &p : before)
        if (p.counted && std::none_of(now.begin(), now.end(), [&](const Sighting &s) { return near(p.box, s.box); })) {
            Sighting kept = p;
            kept.moving = false;
            now.push_back(kept);
        }
    return now;
}

qint64 memoryLimit(qint64 usualGapMs)
{
    return usualGapMs > 0 ? lateIntervals * std::max(scanEveryMs, usualGapMs) : firstGapMs;
}

void keepSince(std::vector<Sighting> &sightings, qint64 sinceMs)
{
    std::erase_if(sightings, [&](const Sighting &s) { return s.atMs < sinceMs; });
}

bool toyBy(unsigned verdicts, int count)
{
    const int last = std::clamp(count, 0, toyWindow);
    return last > 0 && std::popcount(verdicts & ((1u << last) - 1)) >= std::min(toyVotes, last);
}

bool seenAt(const Sighting &s, qint64 nowMs) { return s.counted && s.atMs == nowMs; }

bool nameDecided(const Sighting &s)
{
    return s.named || s.face ||
           (!s.other && s.looks > 0 && std::max(s.cat, s.dog) >= clearName * std::min(s.cat, s.dog));
}

bool nonePending(const std::vector<Sighting> &people, const std::vector<Sighting> &animals)
{
    return people.empty() && std::all_of(animals.begin(), animals.end(),
                                         [](const Sighting &s) { return !s.counted && !s.sure && s.settled; });
}

} // namespace Sightings

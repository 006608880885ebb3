#pragma once
#include "intel/vision/Found.h"
#include <QString>
#include <QtGlobal>
#include <vector>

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
    // Another of the model's animals scored clearly higher in this scan: not
    // named by it, though what it scored weighs in on the name.
    bool other = false;
    // Seen as a teddy bear: no animal, not counted, while its scans say so
    // (see toyBy; the model scores a toy a dog at some sizes, and a
    // long-haired dog a teddy bear at some).
    bool toy = false;
    unsigned toyScans = 0; // what its scans said of a toy, one bit a scan, the latest lowest
    int scans = 0;
};

// A single picture cannot tell a person from a texture that looks like one:
// what a detector finds counts over the scans of one camera. A person or an
// animal is reported only when its box lies over pixels that changed in this
// scan and in the camera's previous one (near and of about the same size), or when it was scored sure in both at about the same
// place; a box that continues one already reported is kept while the
// detector still sees it, moving or not. An animal is named by the weight of
// its cat and dog scores over its sighting's scans and closer looks, a cat's
// face in it settling CAT, and then keeps that name; while the two stay close
// it is reported without one. Boxes and how much of
// each changed go in; no picture is needed.
namespace Sightings {

// A camera's memory holds what its last two scans saw: a box kept from a
// missed scan, and a box to confirm, are at most two of its scans old. Scans
// come about 2 s apart, or as the camera sends: the memory lasts while the
// next scan comes within three of those intervals (at least 6 s), the
// camera's pace being the longest gap it usually leaves between its pictures
// (see CameraWatch); its pace not known yet, for as long as its stream may
// stay silent (30 s). While the camera is followed, scan after scan, a scan
// a busy machine makes late keeps it whatever the age (see VisionBackend).
constexpr qint64 scanEveryMs = 2000;
constexpr int lateIntervals = 3;
constexpr qint64 firstGapMs = 30000;
// How late a camera's next scan may come, given its usual longest gap
// between pictures (0: not known).
qint64 memoryLimit(qint64 usualGapMs);
// Of the sightings remembered, those the scans since the given time saw.
void keepSince(std::vector<Sighting> &sightings, qint64 sinceMs);
// Two boxes of a still subject in scans 2 s apart overlap at least this much.
constexpr double samePlace = 0.5;
// An animal's name is weighed over the scans of its sighting; it is told
// once one name has at least a quarter more weight than the other, and then
// kept for the sighting. Until then the model is torn between cat and dog (a
// long-haired dog, which it scores as either by turns, came to within a
// tenth), and the animal goes unnamed.
constexpr double clearName = 1.25;

// Whether verdicts on a toy, one bit each, the latest lowest, count of them
// given, say toy: at least 2 of the last 3 (a single verdict alone).
bool toyBy(unsigned verdicts, int count);

// The same body in two scans 2 s apart: about the same size, not far.
bool near(const cv::Rect &a, const cv::Rect &b);

// This scan's boxes against the last scans' sightings (those the memory still
// holds: see keepSince). change holds, per box,
// the share of its pixels that changed; modelled says whether the camera had
// a background to change against.
std::vector<Sighting> confirmed(const std::vector<Found> &found, const std::vector<double> &change,
                                const std::vector<Sighting> &before, bool modelled, qint64 nowMs);

// Seen in the scan at nowMs and counted: reported, not a box kept from a missed scan.
bool seenAt(const Sighting &s, qint64 nowMs);
// An animal is told by name once its name is decided, and by that name after.
bool nameDecided(const Sighting &s);
// Nothing of the last scan that a scan of an unchanged picture could make count.
bool nonePending(const std::vector<Sighting> &people, const std::vector<Sighting> &animals);

} // namespace Sightings

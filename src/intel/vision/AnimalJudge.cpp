#include "intel/vision/AnimalJudge.h"
#include "intel/vision/BoxGeometry.h"
#include "intel/vision/DetectorScores.h"
#include <QPainter>
#include <array>
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <opencv2/imgproc.hpp>

using namespace BoxGeometry;
using Kind = CocoDetector::Kind;

namespace {
// The model's boxes from this score on are looked at as animals; under the
// animals' floor only a closer look at the box can make one an animal. The
// closer look scores a far animal much higher than the whole picture does,
// and the street's odd shapes at nothing at all.
constexpr double animalCandidate = 0.2;
// An animal box overlapping a person box this much, and surer than it as cat
// and dog together, makes it the animal's (a cat close to the lens is a
// person to the model at up to 0.6, and a cat at a bit more).
constexpr double animalHint = 0.3;
constexpr double animalIsPerson = 0.6;
// A face, or a faint animal box, more than half inside a box is that box's.
constexpr double heldInside = 0.5;
// Of two animal boxes, the smaller at least this much inside the larger: one
// animal (the model boxes a cat's head, its body and the whole cat).
constexpr double sameAnimal = 0.5;
// A closer look's crop is a square about the box, this many times its longer
// side: the whole animal, whatever its shape, with a margin around it.
constexpr double closerCropSide = 1.3;
// Closer looks a scan takes at most, each two runs of the model.
constexpr int looksPerScan = 2;
// What a closer look saw at a place holds there while the picture there stays
// the same (a camera panning over it moves it a little a scan), and for this
// long after no box was there: a box that stays put is not looked at again.
// One it left in doubt (see doubtful) is looked at a few times, and the best
// it scored holds. Whatever comes to the place after is looked at afresh.
constexpr qint64 lookKeptMs = 30000;
constexpr int looksInDoubt = 3;
// A look's picture: this many cells a side, and how far apart (the mean of
// the cells' differences, in shares of the picture's mean light) two pictures
// of one thing may be.
constexpr int pictureCells = 12;
constexpr double samePictureGap = 0.25;
// A box this much of the frame's width or height is a picture-filling
// texture to the model as readily as an animal (a painting, a poster): the
// model, which sees animals at the sizes of its training pictures, scores a
// painting that fills the picture as it scores a dog there. Stepped back
// from, at this share of its size on a plain ground, an animal is one again
// and a texture is nothing.
constexpr double frameFilling = 0.75;
constexpr std::array<double, 2> stepBackShares = {0.35, 0.28};
// Under a teddy bear's box, a step back that still scores the toy this high
// makes nothing sure: a plush the model scores more dog than teddy bear at
// every size steps back as a dog at the dogs' margin. A cat's face the model
// puts a faint teddy bear box over steps back with no toy at all.
constexpr double toyStillSeen = 0.2;
// A faint person box this much over surer ones is one of them seen again (or
// a box of two side by side). Closer looks at faint people of one picture,
// the surest first; those past them count by their score.
constexpr double overSurer = 0.6;
constexpr int personLooks = 4;

bool filling(const cv::Rect &box, const cv::Size &frame)
{
    return box.width > frameFilling * frame.width || box.height > frameFilling * frame.height;
}

// What a look must score for its box to count without moving.
double marginOf(const AnimalJudge::Look &l)
{
    return l.stepBack ? DetectorScores::animalStepBackMargin : DetectorScores::animalCloserMargin;
}

// Whether two scores are within the weight that tells one thing from
// another, either way.
bool torn(double a, double b) { return a < Sightings::clearName * b && b < Sightings::clearName * a; }

// An animal, but not sure enough to count still, or torn between cat and
// dog; a toy to one look only; or torn between a toy and an animal by every
// look: another look, at a later picture, may settle it.
bool doubtful(const AnimalJudge::Look &l)
{
    const double best = std::max(l.cat, l.dog);
    const bool unsure = best >= DetectorScores::animalFloor && (best < marginOf(l) || torn(l.cat, l.dog));
    return (unsure || std::popcount(l.toys) == 1 || l.undecided) && !l.face && l.count < looksInDoubt;
}
} // namespace

cv::Mat AnimalJudge::pictureAt(const QImage &rgb, const cv::Rect &box)
{
    const cv::Rect inside = box & cv::Rect(0, 0, rgb.width(), rgb.height());
    if (inside.area() <= 0)
        return {};
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat small;
    cv::resize(view(inside), small, cv::Size(pictureCells, pictureCells), 0, 0, cv::INTER_AREA);
    small.convertTo(small, CV_32F);
    const cv::Scalar mean = cv::mean(small);
    return small / std::max(1.0, (mean[0] + mean[1] + mean[2]) / 3);
}

bool AnimalJudge::samePicture(const cv::Mat &a, const cv::Mat &b)
{
    if (a.empty() || b.empty() || a.size != b.size)
        return false;
    const cv::Scalar gap = cv::mean(cv::abs(a - b));
    return (gap[0] + gap[1] + gap[2]) / 3 <= samePictureGap;
}

AnimalJudge::AnimalJudge(Model model, FaceFinder faceIn) : model(std::move(model)), faceIn(std::move(faceIn)) {}

void AnimalJudge::detect(const QImage &rgb, const QVector<cv::Rect> &faces, std::vector<Found> &people,
                         std::vector<Found> &animals) const
{
    sort(model(rgb, animalCandidate, DetectorScores::detectorFloor), cv::Rect(0, 0, rgb.width(), rgb.height()), faces,
         people, animals);
}

// People and animals scored at least their floors. A person box where a
// surer animal box lies, or one holding a cat's face, is the animal. One
// animal is one box. Where a box of another of the model's animals is what a
// cat or dog box shows (see CocoDetector::rivalOver), the box is no cat or
// dog; where that is its teddy bear, no animal at all. Of a box that fills
// the picture only its teddy bear is asked: its scores there say as little
// of another animal as of a cat or dog, and its step back says which.
void AnimalJudge::sort(const QVector<CocoDetector::Box> &boxes, const cv::Rect &frame, const QVector<cv::Rect> &faces,
                       std::vector<Found> &people, std::vector<Found> &animals)
{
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
        const cv::Rect box = fromQt(b.rect.toAlignedRect()) & frame;
        if (box.area() <= 0 || b.kind == Kind::toy || b.kind == Kind::other)
            continue;
        const bool person = b.kind == Kind::person;
        const bool filled = filling(box, frame.size());
        const double cat = b.scoreAs(Kind::cat), dog = b.scoreAs(Kind::dog);
        const CocoDetector::Rival rival = person ? CocoDetector::Rival{} : CocoDetector::rivalOver(b, boxes, filled);
        if (!person && !rival.toy && b.score >= animalHint)
            hints.push_back({box, b.score, cat, dog});
        if (b.score < (person ? DetectorScores::detectorFloor : animalCandidate))
            continue;
        if (person) {
            people.push_back({box, b.score, {}, b.score});
        } else {
            found.push_back({box, b.score, CocoDetector::nameOf(b.kind), b.score, cat, dog});
            found.back().unnamed = rival.score > 0;
            found.back().toy = rival.toy;
            found.back().teddyOver = filled && CocoDetector::toyOver(b, boxes);
        }
    }
    // A person dropped for an animal is that animal, even under the
    // animals' floor.
    const auto holdsFace = [&](const cv::Rect &box) {
        return std::any_of(faces.begin(), faces.end(), [&](const cv::Rect &f) { return overlapOfSmaller(box, f) > heldInside; });
    };
    std::erase_if(people, [&](const Found &p) {
        for (const Hint &h : hints)
            if (iouOf(h.box, p.box) > animalIsPerson && (h.cat + h.dog > p.score || holdsFace(h.box))) {
                if (h.score < DetectorScores::animalFloor) {
                    Found a{h.box, h.score, CocoDetector::nameOf(h.dog > h.cat ? Kind::dog : Kind::cat), h.score, h.cat, h.dog};
                    a.fromPerson = true;
                    found.push_back(a);
                }
                return true;
            }
        return false;
    });
    // A cat's face filling the picture is a person to the model as well,
    // surer than its faint animal box: which of the two it is, the step back
    // tells (see weigh).
    for (Found &a : found)
        for (const Found &p : people)
            if (filling(p.box, frame.size()) && iouOf(a.box, p.box) > animalIsPerson)
                a.rivalPerson = std::max(a.rivalPerson, p.score);
    // A faint animal box on someone is part of them.
    std::erase_if(found, [&](const Found &a) {
        return !a.fromPerson && a.rivalPerson <= 0 && a.score < DetectorScores::animalFloor &&
               std::any_of(people.begin(), people.end(), [&](const Found &p) { return overlapOfSmaller(p.box, a.box) > heldInside; });
    });
    // The larger of two nested boxes is the animal, with the best scores of
    // both; whether it is another class's is its own (a kitten's ball of wool
    // nested in its box is no toy of the kitten's). A toy gives an animal
    // nothing, nor is an animal part of a toy: a dog before a large plush is
    // a box of its own.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.box.area() > b.box.area(); });
    for (const Found &f : found) {
        const auto outer = std::find_if(animals.begin(), animals.end(), [&](const Found &a) {
            return (f.toy || !a.toy) && overlapOfSmaller(a.box, f.box) >= sameAnimal;
        });
        if (outer == animals.end()) {
            animals.push_back(f);
            continue;
        }
        if (f.toy)
            continue;
        if (f.score > outer->score) {
            outer->score = outer->labelScore = f.score;
            outer->label = f.label;
        }
        outer->fromPerson = outer->fromPerson || f.fromPerson;
        outer->rivalPerson = std::max(outer->rivalPerson, f.rivalPerson);
        outer->cat = std::max(outer->cat, f.cat);
        outer->dog = std::max(outer->dog, f.dog);
        // The toy's box over the tight box of a plush is over the loose box
        // around it too, though it covers less than half of that.
        outer->teddyOver = outer->teddyOver || f.teddyOver;
    }
}

// The model takes a cat's face that fills the picture for a dog: a box that
// holds a face is a cat. The faces no box holds are cats close to the lens
// the model missed.
void AnimalJudge::nameByFaces(const QVector<cv::Rect> &faces, std::vector<Found> &animals)
{
    const QString cat = CocoDetector::nameOf(Kind::cat);
    const size_t modelAnimals = animals.size();
    for (const cv::Rect &r : faces) {
        bool held = false;
        for (size_t i = 0; i < modelAnimals; ++i)
            if (overlapOfSmaller(animals[i].box, r) > heldInside) {
                held = true;
                animals[i].label = cat;
                animals[i].labelScore = 1;
                animals[i].face = true;
            }
        if (!held)
            animals.push_back({r, -1, cat, 1, 0, 0, true});
    }
}

bool AnimalJudge::countsAlone(const Found &a)
{
    return a.score < 0 || a.score >= DetectorScores::animalFloor || a.fromPerson;
}

void AnimalJudge::peopleAlone(const QImage &rgb, std::vector<Found> &people) const
{
    const auto faint = [](const Found &p) { return p.score >= 0 && p.score < DetectorScores::staticMargin; };
    std::vector<cv::Rect> surer;
    for (const Found &p : people)
        if (!faint(p))
            surer.push_back(p.box);
    std::stable_sort(people.begin(), people.end(), [](const Found &a, const Found &b) { return a.score > b.score; });
    int looks = 0;
    std::erase_if(people, [&](const Found &p) {
        if (!faint(p))
            return false;
        if (coveredBy(p.box, surer) >= overSurer)
            return true;
        if (looks == personLooks)
            return false;
        ++looks;
        const int side = int(std::max(p.box.width, p.box.height) * closerCropSide);
        const cv::Rect r = widened(p.box, cv::Size(side, side), 0, cv::Size(rgb.width(), rgb.height()));
        return r.area() <= 0 || meanOfBothSides(rgb.copy(r.x, r.y, r.width, r.height), true).person < DetectorScores::personCloserFloor;
    });
}

// The crop at the input's size and mirrored, or steps back from a box that
// fills the picture; and in the box scaled to a set height the cat-face
// cascades find a face the whole picture holds too small or too large for
// them.
void AnimalJudge::lookCloser(const QImage &rgb, const cv::Mat &gray, Found &f) const
{
    const cv::Size full(rgb.width(), rgb.height());
    if (filling(f.box, full)) {
        // Close to the lens the crop is the whole picture again: steps back
        // instead, the picture smaller amid a plain grey at the model's
        // input, the better of them.
        double teddy = 0;
        for (const double share : stepBackShares) {
            QImage ground(CocoDetector::side, CocoDetector::side, QImage::Format_RGB888);
            ground.fill(QColor(128, 128, 128));
            const int smaller = int(std::lround(CocoDetector::side * share));
            const QImage small = rgb.scaled(smaller, smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QPainter(&ground).drawImage((ground.width() - smaller) / 2, (ground.height() - smaller) / 2, small);
            const Mean m = meanOfBothSides(ground, true);
            f.closeCat = std::max(f.closeCat, m.cat);
            f.closeDog = std::max(f.closeDog, m.dog);
            f.closePerson = std::max(f.closePerson, m.person);
            f.toy = f.toy || m.toy;
            teddy = std::max(teddy, m.teddy);
        }
        f.steppedBack = true;
        f.closeTeddy = teddy;
        // Under a teddy bear's box, a step back that scores the toy about as
        // high as a cat or dog tells neither: a plush does so at some sizes.
        if (f.teddyOver && !f.toy && torn(teddy, std::max(f.closeCat, f.closeDog))) {
            f.undecided = true;
            f.closeCat = f.closeDog = f.closeTeddy = 0;
        }
    } else {
        const int side = int(std::max(f.box.width, f.box.height) * closerCropSide);
        const cv::Rect r = widened(f.box, cv::Size(side, side), 0, full);
        if (r.area() <= 0)
            return;
        const Mean m = meanOfBothSides(rgb.copy(r.x, r.y, r.width, r.height));
        f.closeCat = m.cat;
        f.closeDog = m.dog;
        f.toy = m.toy;
    }
    f.face = f.face || faceIn(rgb, gray, f.box);
}

// The model's cat and dog scores of a picture, the mean of it and it
// mirrored; its person score too where asked for.
AnimalJudge::Mean AnimalJudge::meanOfBothSides(const QImage &look, bool asPerson) const
{
    Mean m;
    double rivals = 0, notPet = 0, toys = 0, notPerson = 0;
    for (const QImage &side : {look, look.mirrored(true, false)}) {
        double c = 0, d = 0, p = 0, np = 0, toy = 0, nq = 0, teddy = 0;
        const QVector<CocoDetector::Box> boxes = model(side, animalCandidate, asPerson ? animalCandidate : 1);
        for (const CocoDetector::Box &b : boxes) {
            teddy = std::max(teddy, b.scoreAs(Kind::toy));
            if (b.kind == Kind::person) {
                p = std::max(p, b.score);
                nq = std::max(nq, b.notPerson);
                continue;
            }
            if (b.kind == Kind::toy || b.kind == Kind::other)
                continue;
            c = std::max(c, b.scoreAs(Kind::cat));
            d = std::max(d, b.scoreAs(Kind::dog));
            // A rival's box over the animal's counts as its own scores do.
            const CocoDetector::Rival over = CocoDetector::rivalOver(b, boxes);
            np = std::max({np, b.notPet, over.toy ? 0 : over.score});
            toy = std::max({toy, b.toy, over.toy ? over.score : 0});
        }
        m.cat += c / 2;
        m.dog += d / 2;
        m.person += p / 2;
        m.teddy += teddy / 2;
        rivals += std::max(np, toy) / 2;
        notPet += np / 2;
        toys += toy / 2;
        notPerson += nq / 2;
    }
    // The model scores a plush toy, a farm animal or a primate's face as a
    // dog, a cat or a person too, and its own class for it clearly higher:
    // the place is that. Only clearly: a long-haired dog and a cat's face
    // close up score a teddy bear nearly as high as themselves.
    if (CocoDetector::outscored(m.cat, m.dog, rivals)) {
        m.toy = toys >= notPet;
        m.cat = m.dog = 0;
    }
    if (asPerson && notPerson >= Sightings::clearName * m.person)
        m.person = 0;
    return m;
}

// Not one that continues an animal already told; a box where a closer look
// lately was has what it saw. A faint box is an animal only when its closer
// look says so, or when it continues one reported. An animal counts without
// moving when the model, or the closer look, is sure of it; one that fills the
// picture when the model sees an animal there and the step back confirms it,
// under a teddy bear's box seeing no toy there.
void AnimalJudge::weigh(const QImage &rgb, const cv::Mat &gray, std::vector<Found> &people, std::vector<Found> &animals,
                        Looks &looks, const std::vector<Sighting> &before, qint64 nowMs) const
{
    // A look belongs to what it looked at: gone from its place, what comes
    // there next is looked at afresh.
    std::erase_if(looks, [&](Look &l) {
        if (nowMs - l.atMs > lookKeptMs)
            return true;
        cv::Mat now = pictureAt(rgb, l.box);
        if (!samePicture(l.picture, now))
            return true;
        l.picture = now;
        return false;
    });
    const auto continued = [&](const Found &a, bool named) {
        return std::any_of(before.begin(), before.end(), [&](const Sighting &p) {
            return p.counted && (p.named || !named) && Sightings::near(p.box, a.box);
        });
    };
    const auto lookedAt = [&](const cv::Rect &box) {
        return std::find_if(looks.begin(), looks.end(), [&](const Look &l) { return iouOf(l.box, box) >= Sightings::samePlace; });
    };
    const auto remember = [&](const Found &looked) {
        looks.push_back({.box = looked.box,
                         .atMs = nowMs,
                         .picture = pictureAt(rgb, looked.box),
                         .cat = looked.closeCat,
                         .dog = looked.closeDog,
                         .person = looked.closePerson,
                         .teddy = looked.closeTeddy,
                         .face = looked.face,
                         .toy = looked.toy,
                         .stepBack = looked.steppedBack,
                         .undecided = looked.undecided});
        return looks.end() - 1;
    };
    std::vector<size_t> order(animals.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return animals[a].score > animals[b].score; });
    int taken = 0;
    for (const size_t i : order) {
        Found &a = animals[i];
        // One told already is not looked at again, unless a person box
        // rivals it: the look tells which of the two it is. Nor a toy.
        a.settled = a.toy;
        if (a.score < 0 || a.toy || (continued(a, true) && a.rivalPerson <= 0))
            continue;
        auto seen = lookedAt(a.box);
        if (seen == looks.end() || (doubtful(*seen) && taken < looksPerScan)) {
            if (taken == looksPerScan)
                continue;
            ++taken;
            Found fresh = a;
            lookCloser(rgb, gray, fresh);
            if (seen == looks.end())
                seen = remember(fresh);
            seen->cat = std::max(seen->cat, fresh.closeCat);
            seen->dog = std::max(seen->dog, fresh.closeDog);
            seen->person = std::max(seen->person, fresh.closePerson);
            seen->teddy = std::max(seen->teddy, fresh.closeTeddy);
            seen->face = seen->face || fresh.face;
            seen->undecided = seen->undecided && fresh.undecided;
            seen->toys = seen->toys << 1 | unsigned(fresh.toy);
            ++seen->count;
            seen->toy = Sightings::toyBy(seen->toys, seen->count);
        }
        seen->atMs = nowMs; // still what it looked at: kept while it stays
        a.closeCat = seen->cat;
        a.closeDog = seen->dog;
        a.closePerson = seen->person;
        a.closeTeddy = seen->teddy;
        a.steppedBack = seen->stepBack;
        a.face = a.face || seen->face;
        a.toy = seen->toy && !a.face;
        a.settled = !doubtful(*seen);
    }
    // Stepped back from, a cat's face is a cat and a person's face a person.
    // Without a look, an animal already reported there stays one.
    const cv::Size full(rgb.width(), rgb.height());
    std::erase_if(animals, [&](Found &a) {
        if (a.rivalPerson <= 0)
            return false;
        if (a.steppedBack ? std::max(a.closeCat, a.closeDog) <= a.closePerson : !continued(a, false))
            return a.score < DetectorScores::animalFloor; // a faint box on someone is part of them
        std::erase_if(people, [&](const Found &p) { return filling(p.box, full) && iouOf(a.box, p.box) > animalIsPerson; });
        a.fromPerson = true;
        a.score = std::max(a.score, a.rivalPerson);
        return false;
    });
    // A person box that fills the picture, scored too low to count still,
    // counts by moving, and a camera panning over a picture moves every box:
    // stepped back from, someone close to the lens is still a person, a
    // face in a picture is not.
    std::erase_if(people, [&](const Found &p) {
        if (!filling(p.box, full) || p.score >= DetectorScores::staticMargin)
            return false;
        auto seen = std::find_if(looks.begin(), looks.end(), [&](const Look &l) {
            return l.stepBack && iouOf(l.box, p.box) >= Sightings::samePlace;
        });
        if (seen == looks.end()) {
            if (taken == looksPerScan)
                return false;
            ++taken;
            Found fresh = p;
            lookCloser(rgb, gray, fresh);
            seen = remember(fresh);
            seen->count = 1;
        }
        seen->atMs = nowMs;
        return seen->person < DetectorScores::detectorFloor;
    });
    // A box that fills the picture is no animal when the step back sees none
    // there, however the model scored it and whether or not it moves: a
    // camera panning over a painting moves every box.
    // A toy stays, faint or not, for its sighting to remember it as one.
    std::erase_if(animals, [&](const Found &a) {
        if (a.score < 0 || a.toy || std::max(a.closeCat, a.closeDog) >= DetectorScores::animalFloor || continued(a, false))
            return false;
        return (a.score < DetectorScores::animalFloor && !a.fromPerson) || (a.steppedBack && !a.face);
    });
    for (Found &a : animals) {
        const double closer = std::max(a.closeCat, a.closeDog);
        const bool faced = a.face && closer >= DetectorScores::animalFloor;
        // Close to the lens the model's score says as much of a painting as
        // of an animal: the step back, or a cat's face, must confirm it; not
        // a step back that still sees the teddy bear the model boxed there.
        // An animal it leaves unsure counts by moving, or as one told.
        const bool toyThere = a.teddyOver && a.closeTeddy >= toyStillSeen;
        if (filling(a.box, full))
            a.sure = a.score >= DetectorScores::animalFloor &&
                     ((closer >= DetectorScores::animalStepBackMargin && !toyThere) || faced);
        else
            a.sure = a.score >= DetectorScores::staticMargin || closer >= DetectorScores::animalCloserMargin || faced;
    }
}

#include "intel/NamedCameras.h"
#include "intel/OpenCvVision.h"
#include "intel/vision/BoxGeometry.h"
#include "intel/vision/DetectorScores.h"
#include "intel/vision/Sightings.h"
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>

// The camera-aware analysis with scripted detectors over a small fixture: a
// fixed textured background and, where a test says so, a patch of new content
// in the detector's box (someone moving there).
namespace {
const QString cascades = QStringLiteral("/usr/share/opencv4/haarcascades");
const QRect body(120, 60, 48, 120);   // a person's box in the 320×240 frame
const QRect catFace(200, 150, 36, 36);  // a plausible cat's face
const QRect giantFace(40, 40, 110, 110); // a "cat face" half the picture high

QImage background()
{
    QImage img(320, 240, QImage::Format_RGB32);
    QRandomGenerator rng(11);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int v = 60 + (x + y) / 6 + int(rng.bounded(20));
            img.setPixel(x, y, qRgb(v, v + 10, v - 10));
        }
    return img;
}

// The background with someone in the given boxes: darker for odd steps than
// for even ones, so the pixels there change from step to step.
QImage frame(int step = 0, const QList<QRect> &patches = {body})
{
    QImage img = background();
    if (step == 0)
        return img;
    QRandomGenerator rng{quint32(step)};
    const int level = step % 2 ? 20 : 60;
    for (const QRect &p : patches)
        for (int y = p.top(); y <= p.bottom(); ++y)
            for (int x = p.left(); x <= p.right(); ++x) {
                const int v = level + int(rng.bounded(20)) - 10;
                img.setPixel(x, y, qRgb(v, v, v));
            }
    return img;
}

// Something close to the lens over most of the picture (a cat sitting in
// front of it), its pattern moved by a few pixels.
const QRect closeUpArea(20, 20, 280, 200);
QImage closeUp(int shift = 0)
{
    QImage img = background();
    for (int y = closeUpArea.top(); y <= closeUpArea.bottom(); ++y)
        for (int x = closeUpArea.left(); x <= closeUpArea.right(); ++x) {
            const int v = ((x + shift) / 12 + y / 12) % 2 ? 200 : 40;
            img.setPixel(x, y, qRgb(v, v - 20, v - 30));
        }
    return img;
}

QImage relit(const QImage &src, double gain)
{
    QImage img = src;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            const auto f = [&](int v) { return std::clamp(int(v * gain), 0, 255); };
            img.setPixel(x, y, qRgb(f(qRed(c)), f(qGreen(c)), f(qBlue(c))));
        }
    return img;
}

// What an animal is reported as: its name, or "ANIMAL" while it has none.
QString nameOf(const VisionBackend::Animal &a)
{
    return a.labels.isEmpty() ? QStringLiteral("ANIMAL") : a.labels.first().identifier;
}

// Detectors that answer from the script: every scripted box inside the area
// they are asked to read.
class Scripted
{
public:
    void people(const QList<QRect> &boxes) { set(personBoxes, boxes); }
    void cats(const QList<QRect> &boxes) { set(catBoxes, boxes); }
    void scored(const QVector<CocoDetector::Box> &boxes)
    {
        const std::lock_guard<std::mutex> hold(lock);
        neuralBoxes = boxes;
    }
    // What the model sees in any smaller picture: a closer look at a box.
    void closer(const QVector<CocoDetector::Box> &boxes)
    {
        const std::lock_guard<std::mutex> hold(lock);
        closerBoxes = boxes;
    }
    QSize whole{320, 240}; // the camera's picture; any other is a closer look

    OpenCvVision::Finders finders()
    {
        return {[this](const QImage &, const QRect &area) { return look(personBoxes, area); },
                [this](const QImage &, const QRect &area) { return look(catBoxes, area); }};
    }
    // The neural detector's place taken by the scored boxes.
    OpenCvVision::Finders neuralFinders()
    {
        OpenCvVision::Finders f = finders();
        // A second look at part of the frame finds what closer() says.
        f.objects = [this](const QImage &img) {
            const std::lock_guard<std::mutex> hold(lock);
            if (img.size() != whole) {
                ++closerRuns;
                return closerBoxes;
            }
            ++neuralRuns;
            return neuralBoxes;
        };
        return f;
    }

private:
    void set(QList<QRect> &list, const QList<QRect> &boxes)
    {
        const std::lock_guard<std::mutex> hold(lock);
        list = boxes;
    }
    QVector<QRect> look(const QList<QRect> &list, const QRect &area)
    {
        const std::lock_guard<std::mutex> hold(lock);
        QVector<QRect> out;
        for (const QRect &b : list)
            if (area.contains(b))
                out.append(b);
        return out;
    }
    std::mutex lock;
    QList<QRect> personBoxes, catBoxes;
    QVector<CocoDetector::Box> neuralBoxes, closerBoxes;

public:
    std::atomic<int> neuralRuns{0}, closerRuns{0};
};

class CameraMemory : public ::testing::Test
{
protected:
    CameraMemory() : vision({cascades, dir.filePath("none.onnx"), dir.filePath("none.txt")}, {}, detectors.finders()) {}

    // One scan of the camera at t seconds, with the detector seeing the given boxes.
    int people(const QImage &img, double t, const QList<QRect> &boxes = {body}, const QString &feed = "cam-a")
    {
        detectors.people(boxes);
        return int(cameras.analyse(img, feed, at(t)).people.size());
    }
    static QDateTime at(double t) { return QDateTime(QDate(2026, 5, 1), QTime(9, 0)).addMSecs(qint64(t * 1000)); }

    QTemporaryDir dir;
    Scripted detectors;
    OpenCvVision vision;
    NamedCameras cameras{vision};
};
} // namespace

TEST_F(CameraMemory, APersonCountsOnlyOverChangedPixelsInTwoScansAndIsKeptWhileSeen)
{
    struct Case
    {
        const char *name;
        QList<QImage> frames; // 2 s apart
        QList<QList<QRect>> boxes;
        QList<int> counted;
    };
    const QList<QRect> none, one = {body};
    const QImage still = frame();
    const QList<Case> cases = {
        {"seen once on an unchanged background", {still, still, still, still}, {none, one, none, none}, {0, 0, 0, 0}},
        {"seen every scan on an unchanged background", {still, still, still, still}, {one, one, one, one},
         {0, 0, 0, 0}},
        {"seen once over changed pixels", {still, frame(1), still, still}, {none, one, none, none}, {0, 0, 0, 0}},
        {"the same box over changed pixels in two scans", {still, frame(1), frame(2), frame(3)},
         {none, one, one, one}, {0, 0, 1, 1}},
        {"a new camera's first scan only warms up", {frame(1), frame(2), frame(3)}, {one, one, one}, {0, 1, 1}},
        {"someone who stops stays counted while seen, and leaves when not",
         {still, frame(1), frame(2), frame(2), frame(2), frame(2), frame(2), frame(2), frame(2), still},
         {none, one, one, one, one, one, one, one, one, none},
         {0, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"someone standing whom the detector misses once stays counted",
         {still, frame(1), frame(2), frame(2), frame(2), frame(2)},
         {none, one, one, one, none, one},
         {0, 0, 1, 1, 0, 1}},
        {"someone standing missed for longer than memory lasts is a stranger again",
         {still, frame(1), frame(2), frame(2), frame(2), frame(2), frame(2)},
         {none, one, one, one, none, none, one},
         {0, 0, 1, 1, 0, 0, 0}},
        {"the light going down and up again", {still, relit(still, 0.5), relit(still, 1.5), relit(still, 0.55)},
         {one, one, one, one}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cameras.forget("cam-a");
        QList<int> got;
        for (qsizetype i = 0; i < c.frames.size(); ++i)
            got << people(c.frames[i], 2.0 * i, c.boxes[i]);
        EXPECT_EQ(got, c.counted);
    }
}

TEST_F(CameraMemory, TwoCamerasNeverConfirmEachOthersBoxes)
{
    // Interleaved scans of two cameras that see the same picture.
    EXPECT_EQ(people(frame(), 0, {}, "cam-a"), 0);
    EXPECT_EQ(people(frame(), 1, {}, "cam-b"), 0);
    EXPECT_EQ(people(frame(1), 2, {body}, "cam-a"), 0);
    EXPECT_EQ(people(frame(1), 3, {body}, "cam-b"), 0) << "its own previous scan saw no one";
    EXPECT_EQ(people(frame(2), 4, {body}, "cam-a"), 1) << "the other camera's scan did not clear this one's memory";
}

TEST_F(CameraMemory, AMemoryFollowsTheCamerasOwnPace)
{
    // Someone walking in, scans as far apart as the camera's pictures or a
    // loaded machine make them: whether the last scan counts them. A camera
    // followed scan after scan keeps its memory however late a busy
    // machine's scans come; one left for another is judged by its pace.
    struct Case
    {
        const char *name;
        qint64 usualGapMs; // the camera's pace, as its watch tells it; 0: not known yet
        QList<double> gaps; // seconds between scans; the last two see someone moving
        int counted;
        bool followed = false;
    };
    const QList<Case> cases = {
        {"a fast camera scanned 2 s apart", 100, {2, 2, 2}, 1},
        {"a fast camera, one scan a little late", 100, {2, 2, 5.5}, 1},
        {"a fast camera scanned 6 s apart", 100, {6, 6}, 1},
        {"a fast camera unscanned for 7 s", 100, {2, 2, 7}, 0},
        {"a camera sending every 6 s", 6000, {6, 6}, 1},
        {"a camera pausing up to 8 s, scanned 5 to 8 s apart", 8000, {5, 8, 6, 7}, 1},
        {"its pace not known yet, its first scans 10 s apart", 0, {10, 6}, 1},
        {"its pace not known yet, its scans 25 s apart", 0, {25, 25}, 1},
        {"a fast camera followed by a busy machine's scans 8 to 15 s apart", 100, {8, 15}, 1, true},
        {"the same, more of them", 100, {12, 9, 14, 8}, 1, true},
        {"a fast camera not followed, scanned 8 s apart", 100, {8, 8}, 0},
        {"unscanned for long after scans 2 s apart", 100, {2, 2, 30}, 0},
        {"a camera sending every 6 s, three of its gaps and more late", 6000, {6, 6, 6, 19}, 0},
    };
    double t0 = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cameras.forget("cam-a");
        cameras.pace("cam-a", c.usualGapMs);
        cameras.follow("cam-a", c.followed);
        t0 += 1000; // every round starts later than the last ended
        double t = t0;
        people(frame(), t, {});
        int counted = 0;
        for (qsizetype i = 0; i < c.gaps.size(); ++i) {
            t += c.gaps[i];
            const bool moving = i >= c.gaps.size() - 2;
            counted = people(moving ? frame(int(i) + 1) : frame(), t, moving ? QList<QRect>{body} : QList<QRect>{});
        }
        EXPECT_EQ(counted, c.counted);
    }
    // A clock set back is no memory either.
    cameras.forget("cam-a");
    cameras.follow("cam-a", true);
    people(frame(), 100000, {});
    people(frame(1), 100002, {body});
    EXPECT_EQ(people(frame(2), 99000, {body}), 0);
}

// Finding nobody on a first look says nothing: the scan says which it is.
TEST_F(CameraMemory, AScanSaysWhenItIsTheCamerasFirstLook)
{
    const auto firstLook = [&](const QImage &img, double t, const QString &feed = "cam-a") {
        return cameras.analyse(img, feed, at(t)).firstLook;
    };
    EXPECT_TRUE(firstLook(frame(), 0));
    EXPECT_FALSE(firstLook(frame(1), 2));
    EXPECT_TRUE(firstLook(frame(1), 3, "cam-b")) << "each camera has its own";
    EXPECT_FALSE(firstLook(frame(2), 6)) << "4 s after its last scan";
    EXPECT_TRUE(firstLook(frame(2), 16)) << "more than three of its intervals later";
    EXPECT_TRUE(firstLook(frame().scaled(160, 120), 18)) << "another picture size";
    cameras.forget("cam-a");
    EXPECT_TRUE(firstLook(frame(), 20)) << "after the camera left";
}

// A camera that stopped a while (a frozen picture, a short drop) comes back
// to the same scene, however long its memory would otherwise last: someone
// still about where they were counts from its first scan back, which cannot
// confirm that no one is there; someone elsewhere from the second. The stop
// is no part of the camera's pace.
TEST_F(CameraMemory, ACameraHeldThroughAStopKeepsItsMemoryButNotTheStopAsItsPace)
{
    const QRect elsewhere(260, 20, 24, 60); // smaller and apart: no continuation of the body
    const auto warmUp = [&](double t) {
        cameras.forget("cam-a");
        people(frame(), t, {});
        people(frame(1), t + 2, {body});
        ASSERT_EQ(people(frame(2), t + 4, {body}), 1);
        cameras.hold("cam-a");
    };
    const auto scan = [&](const QImage &img, double t, const QList<QRect> &boxes) {
        detectors.people(boxes);
        return cameras.analyse(img, "cam-a", at(t));
    };

    warmUp(0);
    const auto back = scan(frame(3), 304, {body});
    EXPECT_EQ(back.people.size(), 1) << "still where they were, 300 s on";
    EXPECT_TRUE(back.firstLook);
    EXPECT_FALSE(scan(frame(4), 306, {body}).firstLook);
    EXPECT_TRUE(scan(frame(4), 314, {body}).firstLook) << "8 s is more than three of its 2 s intervals";

    warmUp(1000);
    EXPECT_EQ(scan(frame(3, {elsewhere}), 1034, {elsewhere}).people.size(), 0);
    EXPECT_EQ(scan(frame(4, {elsewhere}), 1036, {elsewhere}).people.size(), 1);
}

TEST_F(CameraMemory, ARemovedCameraDropsItsMemory)
{
    people(frame(), 0, {});
    people(frame(1), 2, {body});
    cameras.forget("cam-a");
    EXPECT_EQ(people(frame(2), 4, {body}), 0) << "the scan after removal starts from nothing";
    EXPECT_EQ(people(frame(3), 6, {body}), 1) << "and warms up as a new camera does";
}

TEST_F(CameraMemory, CatsCountOnlyAtAPlausibleSizeAndWhenConfirmed)
{
    const auto cats = [&](const QImage &img, double t, const QList<QRect> &boxes) {
        detectors.cats(boxes);
        return int(cameras.analyse(img, "cam-a", at(t)).animals.size());
    };
    detectors.people({});
    EXPECT_EQ(cats(frame(), 0, {}), 0);
    EXPECT_EQ(cats(frame(1, {catFace}), 2, {catFace}), 0);
    EXPECT_EQ(cats(frame(2, {catFace}), 4, {catFace}), 1);

    cameras.forget("cam-a");
    EXPECT_EQ(cats(frame(), 10, {}), 0);
    EXPECT_EQ(cats(frame(1, {giantFace}), 12, {giantFace}), 0);
    EXPECT_EQ(cats(frame(2, {giantFace}), 14, {giantFace}), 0) << "no cat face fills the picture";
}

TEST_F(CameraMemory, SomethingLargeThatComesCloseStaysChangedAndTheLightDoesNot)
{
    // The scripted cat is seen in every scan from the second on.
    struct Case
    {
        const char *name;
        QList<QImage> frames; // 2 s apart
        QList<int> cats;
    };
    const QImage still = frame();
    QList<QImage> staying = {still};
    for (int i = 0; i < 18; ++i)
        staying << closeUp();
    QList<int> stayingCats(staying.size(), 1);
    stayingCats[0] = stayingCats[1] = 0;
    const QList<Case> cases = {
        {"it comes close and stays still", {still, closeUp(), closeUp(), closeUp()}, {0, 0, 1, 1}},
        {"it comes close and shifts a little", {still, closeUp(), closeUp(3), closeUp(), closeUp(3)}, {0, 0, 1, 1, 1}},
        {"it comes close and goes", {still, closeUp(), still, still}, {0, 0, 0, 0}},
        {"it is kept while seen, past the time the scene is kept for", staying, stayingCats},
        {"the light going down and up again", {still, relit(still, 0.45), relit(still, 1.6), relit(still, 0.5)},
         {0, 0, 0, 0}},
        {"the light changing over something that came close",
         {closeUp(), relit(closeUp(), 0.45), relit(closeUp(), 1.6), relit(closeUp(), 0.5)}, {0, 0, 0, 0}},
    };
    detectors.people({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cameras.forget("cam-a");
        QList<int> got;
        for (qsizetype i = 0; i < c.frames.size(); ++i) {
            detectors.cats(i == 0 ? QList<QRect>{} : QList<QRect>{catFace});
            got << int(cameras.analyse(c.frames[i], "cam-a", at(2.0 * i)).animals.size());
        }
        EXPECT_EQ(got, c.cats);
    }

    // Scene kept no longer than 30 s: a face first seen after that, over what
    // has long been still, is a texture.
    cameras.forget("cam-a");
    QList<int> late;
    for (qsizetype i = 0; i < staying.size(); ++i) {
        detectors.cats(i < staying.size() - 2 ? QList<QRect>{} : QList<QRect>{catFace});
        late << int(cameras.analyse(staying[i], "cam-a", at(2.0 * i)).animals.size());
    }
    EXPECT_EQ(late.back(), 0);
}

namespace {
// The same camera memory in front of a detector that scores its boxes.
class ScoredMemory : public CameraMemory
{
protected:
    ScoredMemory() : neural({cascades, dir.filePath("none.onnx"), dir.filePath("none.txt")}, {}, detectors.neuralFinders())
    {
    }
    static CocoDetector::Box box(const QRect &r, double score, CocoDetector::Kind kind = CocoDetector::Kind::person)
    {
        return {kind, QRectF(r), score};
    }
    // The camera afresh, after its first scan of the empty scene; its
    // closer looks see the given boxes.
    void restart(const QVector<CocoDetector::Box> &closer)
    {
        neuralCameras.forget("cam-a");
        detectors.cats({});
        detectors.scored({});
        detectors.closer(closer);
        neuralCameras.analyse(frame(), "cam-a", at(0));
    }
    // What a scan tells of the one animal it may see ("" for none).
    QString toldAt(const QImage &img, double t)
    {
        const auto found = neuralCameras.analyse(img, "cam-a", at(t)).animals;
        EXPECT_LE(found.size(), 1);
        return found.isEmpty() ? QString() : nameOf(found.first());
    }
    OpenCvVision neural;
    NamedCameras neuralCameras{neural};
};
} // namespace

TEST_F(ScoredMemory, AStillPersonCountsOnlyWhenScoredAboveTheStaticMarginTwiceInARowAtOnePlace)
{
    using Scores = QList<double>; // a person at the body's place, one score a scan; 0 for none
    struct Case
    {
        const char *name;
        QList<QImage> frames; // 2 s apart
        Scores scores;
        QList<int> counted;
        QList<QRect> places = {}; // where the box is each scan; the body's place when empty
    };
    const QImage still = frame();
    const double high = DetectorScores::staticMargin + 0.05, under = DetectorScores::staticMargin - 0.01;
    const QList<QImage> quiet(8, still);
    const QRect aside = body.translated(30, 0); // overlaps the body's place less than half
    const QList<Case> cases = {
        {"in view from the first frame, scored high", quiet.mid(0, 4), {high, high, high, high}, {0, 1, 1, 1}},
        {"a static box just under the margin, for ever", quiet, Scores(8, under), QList<int>(8, 0)},
        {"high, but never twice in a row", quiet, {high, under, high, under, high, under, high, under},
         QList<int>(8, 0)},
        {"high twice, but not at one place", quiet.mid(0, 4), {high, high, high, high}, {0, 0, 0, 0},
         {body, aside, body, aside}},
        {"high once, then kept while seen at any score", quiet.mid(0, 5), {high, high, under, 0.45, under},
         {0, 1, 1, 1, 1}},
        {"a low score over changed pixels in two scans", {still, frame(1), frame(2), frame(3)},
         {0, 0.45, 0.45, 0.45}, {0, 0, 1, 1}},
        {"under the detector's floor, moving or not", {still, frame(1), frame(2), frame(3)},
         {0, DetectorScores::detectorFloor - 0.01, DetectorScores::detectorFloor - 0.01, high}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        neuralCameras.forget("cam-a");
        QList<int> got;
        for (qsizetype i = 0; i < c.frames.size(); ++i) {
            const QRect place = c.places.isEmpty() ? body : c.places[i];
            detectors.scored(c.scores[i] > 0 ? QVector<CocoDetector::Box>{box(place, c.scores[i])}
                                             : QVector<CocoDetector::Box>{});
            got << int(neuralCameras.analyse(c.frames[i], "cam-a", at(2.0 * i)).people.size());
        }
        EXPECT_EQ(got, c.counted);
    }
}

TEST_F(ScoredMemory, CatsAndDogsAreNamedAndACatFaceMakesTheAnimalAroundItACat)
{
    const QRect cat(180, 120, 90, 80), dog(20, 100, 80, 100);
    const auto animals = [&](int step, const QVector<CocoDetector::Box> &boxes, const QList<QRect> &faces, double t) {
        detectors.scored(boxes);
        detectors.cats(faces);
        const QImage img = step ? frame(step, {cat, dog}) : frame();
        QStringList names;
        for (const VisionBackend::Animal &a : neuralCameras.analyse(img, "cam-a", at(t)).animals) {
            EXPECT_FALSE(a.labels.isEmpty());
            names << QString("%1 %2").arg(a.labels.first().identifier).arg(a.labels.first().confidence, 0, 'f', 2);
        }
        names.sort();
        return names;
    };
    const QVector<CocoDetector::Box> both = {box(cat, 0.7, CocoDetector::Kind::cat), box(dog, 0.5, CocoDetector::Kind::dog)};
    const QRect face(200, 130, 36, 36);
    EXPECT_EQ(animals(0, {}, {}, 0), QStringList{});
    EXPECT_EQ(animals(1, both, {face}, 2), QStringList{}) << "moving once";
    EXPECT_EQ(animals(2, both, {face}, 4), (QStringList{"CAT 1.00", "DOG 0.50"}))
        << "the face inside the cat is no second cat";

    // The model takes a cat's face that fills the picture for a dog; the
    // cat-face cascade knows better.
    neuralCameras.forget("cam-a");
    EXPECT_EQ(animals(0, {}, {}, 20), QStringList{});
    EXPECT_EQ(animals(1, {box(cat, 0.6, CocoDetector::Kind::dog)}, {face}, 22), QStringList{});
    EXPECT_EQ(animals(2, {box(cat, 0.6, CocoDetector::Kind::dog)}, {face}, 24), QStringList{"CAT 1.00"});

    // A dog across the yard scores little; under the animals' floor it is nothing.
    const auto as = [&](CocoDetector::Kind kind, double score) { return QVector<CocoDetector::Box>{box(cat, score, kind)}; };
    using K = CocoDetector::Kind;
    for (const double score : {DetectorScores::animalFloor - 0.01, DetectorScores::animalFloor + 0.01}) {
        neuralCameras.forget("cam-a");
        animals(0, {}, {}, 50);
        animals(1, as(K::dog, score), {}, 52);
        EXPECT_EQ(animals(2, as(K::dog, score), {}, 54).size(), score > DetectorScores::animalFloor ? 1 : 0) << score;
    }

    // A cat so close that the model misses it: the cascade's face, confirmed as ever.
    neuralCameras.forget("cam-a");
    EXPECT_EQ(animals(0, {}, {}, 10), QStringList{});
    EXPECT_EQ(animals(1, {}, {face}, 12), QStringList{});
    EXPECT_EQ(animals(2, {}, {face}, 14), QStringList{"CAT 1.00"});
}

TEST_F(ScoredMemory, AnAnimalHeldStillCountsWhenScoredAboveItsMarginTwiceInARowAtOnePlace)
{
    // A cat in view from the camera's first frame that never moves: its
    // pixels never change, so only its scores can make it count: the
    // model's over the whole picture, or a closer look's at its box.
    const QRect cat(180, 120, 90, 80), filling(10, 10, 300, 220);
    const double high = DetectorScores::staticMargin + 0.05, under = DetectorScores::staticMargin - 0.01;
    const double closeHigh = DetectorScores::animalCloserMargin + 0.05, closeUnder = DetectorScores::animalCloserMargin - 0.01;
    // A box filling the picture is looked at from further back.
    const double backHigh = DetectorScores::animalStepBackMargin + 0.05,
                 backUnder = DetectorScores::animalStepBackMargin - 0.01;
    const double middling = DetectorScores::animalFloor + 0.1; // what the model says of a painting, or a cat's face
    struct Case
    {
        const char *name;
        QList<double> scores; // one a scan
        QList<int> counted;
        double closer = 0;    // what a closer look at the box scores it; 0: no animal there
        QRect place = {};     // the cat's box when not empty
        QList<QRect> faces = {}; // where the cat-face cascades find one
    };
    const double faint = 0.25; // under the animals' floor
    for (const Case &c : {Case{"scored high from the first frame", {high, high, high, high}, {0, 1, 1, 1}},
                          Case{"just under the margin, for ever", QList<double>(6, under), QList<int>(6, 0)},
                          Case{"what the model says of a street sign", QList<double>(6, 0.52), QList<int>(6, 0)},
                          Case{"high, but never twice in a row", {high, under, high, under, high, under},
                               QList<int>(6, 0)},
                          Case{"faint, but sure on a closer look", QList<double>(4, faint), {0, 1, 1, 1}, closeHigh},
                          Case{"faint, a closer look just under its margin", QList<double>(6, faint), QList<int>(6, 0),
                               closeUnder},
                          Case{"filling the picture, scored high, a step back sees no animal", QList<double>(6, high),
                               QList<int>(6, 0), 0, filling},
                          Case{"filling the picture, a step back sees the animal", QList<double>(4, middling),
                               {0, 1, 1, 1}, backHigh, filling},
                          Case{"filling the picture, a step back just under its margin", QList<double>(6, middling),
                               QList<int>(6, 0), backUnder, filling},
                          Case{"filling the picture, a step back in doubt and a cat's face", QList<double>(4, middling),
                               {0, 1, 1, 1}, DetectorScores::animalFloor + 0.01, filling, {QRect(120, 80, 60, 60)}},
                          Case{"filling the picture, a step back sure but the model faint", QList<double>(6, 0.25),
                               QList<int>(6, 0), backHigh, filling}}) {
        SCOPED_TRACE(c.name);
        neuralCameras.forget("cam-a");
        detectors.cats(c.faces);
        const QRect place = c.place.isEmpty() ? cat : c.place;
        detectors.closer(c.closer > 0 ? QVector<CocoDetector::Box>{box(QRect(10, 10, 80, 80), c.closer, CocoDetector::Kind::cat)}
                                      : QVector<CocoDetector::Box>{});
        QList<int> got;
        for (qsizetype i = 0; i < c.scores.size(); ++i) {
            detectors.scored({box(place, c.scores[i], CocoDetector::Kind::cat)});
            got << int(neuralCameras.analyse(frame(), "cam-a", at(2.0 * i)).animals.size());
        }
        EXPECT_EQ(got, c.counted);
    }
    detectors.closer({});
}

TEST_F(ScoredMemory, AFaintAnimalBoxIsAnAnimalOnlyWhenACloserLookSaysSo)
{
    // A small cat crossing the yard: the model scores it faintly over the
    // whole picture, and as a dog; a closer look at its box knows better.
    const QRect place(200, 140, 60, 60);
    using K = CocoDetector::Kind;
    const double faint = DetectorScores::animalFloor - 0.08;
    struct Case
    {
        const char *name;
        QVector<CocoDetector::Box> closer;
        QStringList told; // one a scan, from the camera's second on
        int closerLooks;  // closer looks taken over the scans: a box that stays put is looked at once
    };
    CocoDetector::Box catUp = box(QRect(20, 20, 60, 60), 0.7, K::cat);
    catUp.dog = 0.2;
    const QList<Case> cases = {
        {"a closer look sees a cat, once for the place", {catUp}, {"", "CAT", "CAT", "CAT"}, 1},
        {"a closer look sees nothing, once for the place", {}, {"", "", "", ""}, 1},
        {"a closer look sees something under the animals' floor", {box(QRect(20, 20, 60, 60), faint, K::cat)},
         {"", "", "", ""}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        neuralCameras.forget("cam-a");
        detectors.cats({});
        detectors.scored({});
        detectors.closer(c.closer);
        neuralCameras.analyse(frame(), "cam-a", at(0));
        const int before = detectors.closerRuns;
        QStringList told;
        for (int i = 1; i <= 4; ++i) {
            CocoDetector::Box b = box(place, faint, K::dog);
            b.cat = faint / 2;
            b.dog = faint;
            detectors.scored({b});
            const auto found = neuralCameras.analyse(frame(i, {place}), "cam-a", at(2.0 * i)).animals;
            told << (found.isEmpty() ? QString() : nameOf(found.first()));
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ((detectors.closerRuns - before) / 2, c.closerLooks) << "a look is the crop and the crop mirrored";
    }

    // A faint animal box on someone is part of them: no animal, and no look.
    neuralCameras.forget("cam-a");
    detectors.closer({catUp});
    const int before = detectors.closerRuns;
    int animals = 0;
    for (int i = 0; i < 4; ++i) {
        detectors.scored({box(body, 0.8), box(body.adjusted(0, 0, 0, -60), faint, K::dog)});
        animals += int(neuralCameras.analyse(i ? frame(i) : frame(), "cam-a", at(2.0 * i)).animals.size());
    }
    EXPECT_EQ(animals, 0);
    EXPECT_EQ(detectors.closerRuns, before);
    detectors.closer({});
}

TEST_F(ScoredMemory, ASightingsNameIsWeighedOverItsScansToldOnceClearAndKept)
{
    // One animal moving at one place, scored by the model as a cat and as a
    // dog each scan, never high enough to count without moving; the names
    // it is reported by, one a scan ("ANIMAL": reported without a name).
    const QRect place(200, 140, 60, 60);
    struct Look
    {
        double cat, dog;
    };
    struct Case
    {
        const char *name;
        QList<Look> looks; // from the camera's second scan on
        QStringList told;
    };
    const QList<Case> cases = {
        {"a cat the model once took for a dog, as it counted",
         {{0.5, 0.3}, {0.4, 0.6}, {0.5, 0.3}, {0.6, 0.3}},
         {"", "ANIMAL", "ANIMAL", "CAT"}},
        {"a dog the model once took for a cat", {{0.4, 0.6}, {0.6, 0.45}, {0.3, 0.6}}, {"", "ANIMAL", "DOG"}},
        {"an animal the model is torn over goes unnamed",
         {{0.5, 0.45}, {0.45, 0.5}, {0.5, 0.45}, {0.45, 0.5}, {0.5, 0.45}},
         {"", "ANIMAL", "ANIMAL", "ANIMAL", "ANIMAL"}},
        {"a clear cat is told as soon as it counts", {{0.7, 0.2}, {0.7, 0.2}}, {"", "CAT"}},
        {"once told, the name stays with the sighting", {{0.7, 0.2}, {0.7, 0.2}, {0.2, 0.9}, {0.2, 0.9}, {0.1, 0.9}},
         {"", "CAT", "CAT", "CAT", "CAT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        neuralCameras.forget("cam-a");
        detectors.cats({});
        detectors.scored({});
        neuralCameras.analyse(frame(), "cam-a", at(0));
        QStringList told;
        for (qsizetype i = 0; i < c.looks.size(); ++i) {
            const Look l = c.looks[i];
            CocoDetector::Box b = box(place, std::max(l.cat, l.dog), l.cat >= l.dog ? CocoDetector::Kind::cat
                                                                                   : CocoDetector::Kind::dog);
            b.cat = l.cat;
            b.dog = l.dog;
            detectors.scored({b});
            const auto found = neuralCameras.analyse(frame(int(i) + 1, {place}), "cam-a", at(2.0 * (i + 1))).animals;
            EXPECT_LE(found.size(), 1);
            told << (found.isEmpty() ? QString() : nameOf(found.first()));
        }
        EXPECT_EQ(told, c.told);
    }
}

TEST_F(ScoredMemory, WhereTheModelScoresAnotherOfItsAnimalsClearlyHigherTheBoxIsNoCatOrDog)
{
    // Something moving at one place that the model scores a dog, and at the
    // same place one of its other classes: by the scan's own boxes, or only
    // by the closer look at the box (which scores a dog 0.5). Told one a
    // scan from the camera's second; and what a single picture of it tells.
    const QRect place(200, 140, 60, 60);
    using K = CocoDetector::Kind;
    struct Case
    {
        const char *name;
        double dog, toy, sheep;         // at the box's place
        double closerToy, closerSheep;  // in the closer look
        QStringList told;
        QString still; // "" for nothing
    };
    const QList<Case> cases = {
        {"a teddy bear is no animal at all", 0.5, 0.7, 0.1, 0, 0, {"", "", "", ""}, ""},
        {"a sheep is an animal, but no dog", 0.5, 0.1, 0.7, 0, 0, {"", "ANIMAL", "ANIMAL", "ANIMAL"}, "ANIMAL"},
        {"a teddy bear only the closer look sees", 0.5, 0, 0, 0.7, 0.1, {"", "", "", ""}, ""},
        {"a long-haired dog scores a teddy bear nearly as high: still a dog", 0.5, 0.58, 0.1, 0.58, 0.1,
         {"", "DOG", "DOG", "DOG"}, "DOG"},
        {"sure enough to count held still, and a sheep clearly higher", 0.7, 0.1, 0.9, 0, 0,
         {"", "ANIMAL", "ANIMAL", "ANIMAL"}, "ANIMAL"},
        {"the same, a teddy bear clearly higher", 0.7, 0.9, 0.1, 0, 0, {"", "", "", ""}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CocoDetector::Box b = box(place, c.dog, K::dog);
        b.cat = 0.1;
        b.toy = c.toy;
        b.notPet = c.sheep;
        CocoDetector::Box looked = box(QRect(20, 20, 60, 60), 0.5, K::dog);
        looked.toy = c.closerToy;
        looked.notPet = c.closerSheep;
        neuralCameras.forget("cam-a");
        detectors.cats({});
        detectors.scored({});
        detectors.closer({looked});
        neuralCameras.analyse(frame(), "cam-a", at(0));
        QStringList told;
        for (int i = 1; i <= 4; ++i) {
            detectors.scored({b});
            const auto found = neuralCameras.analyse(frame(i, {place}), "cam-a", at(2.0 * i)).animals;
            EXPECT_LE(found.size(), 1);
            told << (found.isEmpty() ? QString() : nameOf(found.first()));
        }
        EXPECT_EQ(told, c.told);
        const auto single = neural.still(frame(1, {place})).animals;
        EXPECT_EQ(single.isEmpty() ? QString() : nameOf(single.first()), c.still);
    }

    // A plush toy panned over: at some sizes the model scores it a dog
    // nearly as high as a teddy bear. Seen as a toy by most of its scans, it
    // stays one.
    neuralCameras.forget("cam-a");
    detectors.closer({});
    neuralCameras.analyse(frame(), "cam-a", at(0));
    QStringList told;
    for (int i = 1; i <= 6; ++i) {
        CocoDetector::Box b = box(place, 0.5, K::dog);
        b.toy = i % 3 ? 0.7 : 0.55;
        detectors.scored({b});
        const auto found = neuralCameras.analyse(frame(i, {place}), "cam-a", at(2.0 * i)).animals;
        told << (found.isEmpty() ? QString() : nameOf(found.first()));
    }
    EXPECT_EQ(told, QStringList(6, QString()));

    // Close to the lens the box's own scores say as little of another
    // animal as of a dog: a German shepherd filling the picture scores a
    // sheep above a dog there. Its step back says which it is.
    const QRect close(10, 10, 300, 220);
    neuralCameras.forget("cam-a");
    detectors.closer({box(QRect(150, 150, 100, 100), 0.6, K::dog)});
    neuralCameras.analyse(closeUp(), "cam-a", at(0));
    QStringList near;
    for (int i = 1; i <= 4; ++i) {
        CocoDetector::Box b = box(close, 0.45, K::dog);
        b.notPet = 0.7;
        detectors.scored({b});
        const auto found = neuralCameras.analyse(closeUp(i % 2), "cam-a", at(2.0 * i)).animals;
        near << (found.isEmpty() ? QString() : nameOf(found.first()));
    }
    EXPECT_EQ(near.back(), "DOG");
    detectors.closer({});
}

namespace {
using K = CocoDetector::Kind;
// A box as the model scores it: the score of its kind, and what it scored
// there as a cat, a dog, a teddy bear and its other animals.
CocoDetector::Box scored(const QRect &r, K kind, double cat, double dog, double toy, double other = 0)
{
    const double score = kind == K::cat ? cat : kind == K::dog ? dog : kind == K::toy ? toy : other;
    return {kind, QRectF(r), score, cat, dog, other, toy, 0};
}
// The boxes the model gives at one place: one of each kind scored at least
// the judge's candidate floor, as decoding gives them.
QVector<CocoDetector::Box> boxesAt(const QRect &r, double cat, double dog, double toy, double other = 0)
{
    QVector<CocoDetector::Box> boxes;
    if (std::max(cat, dog) >= 0.2)
        boxes << scored(r, cat > dog ? K::cat : K::dog, cat, dog, toy, other);
    if (toy >= 0.2)
        boxes << scored(r, K::toy, cat, dog, toy, other);
    if (other >= 0.2)
        boxes << scored(r, K::other, cat, dog, toy, other);
    return boxes;
}
} // namespace

TEST_F(ScoredMemory, AToyIsNoAnimalInAnyOfTheModelsBoxesAndOneToyScanHidesNoAnimal)
{
    // Something moving, scored by the model in boxes of its own (recorded
    // from the model on pictures of each), one scan of boxes from the
    // camera's second scan on; told one a scan. Told at every scan from its
    // first, an animal is announced once.
    const QRect teddy(120, 100, 80, 80), loose(100, 90, 110, 100); // the teddy covers 58% of the looser box
    const QRect dog(60, 80, 150, 120), inMouth(150, 120, 50, 50), underDog(70, 100, 130, 90); // 65% of the dog's
    using Boxes = QVector<CocoDetector::Box>;
    struct Case
    {
        const char *name;
        QList<Boxes> scans;
        Boxes closer; // what a closer look sees
        QStringList told;
        QRect moving;
    };
    const auto both = [](const Boxes &a, const Boxes &b) { return a + b; };
    const Boxes longHaired = boxesAt(dog, 0.1, 0.7, 0.3), toyLike = boxesAt(dog, 0.1, 0.7, 0.9);
    const Boxes lookedDog = {scored(QRect(20, 20, 60, 60), K::dog, 0.1, 0.7, 0.2)};
    const QList<Case> cases = {
        {"a plush teddy panned and zoomed, a looser box over it and the bed scoring dog and teddy bear alike",
         {both(boxesAt(teddy, 0.05, 0.16, 0.55), boxesAt(loose, 0.05, 0.26, 0.23)),
          both(boxesAt(teddy, 0.05, 0.18, 0.6), boxesAt(loose, 0.05, 0.24, 0.22)),
          both(boxesAt(teddy, 0.05, 0.37, 0.62), boxesAt(loose, 0.05, 0.21, 0.19)),
          both(boxesAt(teddy, 0.05, 0.25, 0.58), boxesAt(loose, 0.05, 0.26, 0.2))},
         {scored(QRect(20, 20, 60, 60), K::dog, 0.05, 0.4, 0.42)}, // torn between the two
         {"", "", "", ""}, loose},
        {"a dog holding a toy the model is surer of",
         QList<Boxes>(4, both(boxesAt(dog, 0.1, 0.6, 0.1), boxesAt(inMouth, 0.05, 0.2, 0.7))), lookedDog,
         {"", "DOG", "DOG", "DOG"}, dog},
        {"a dog lying on a large plush toy",
         QList<Boxes>(4, both(boxesAt(dog, 0.1, 0.6, 0.1), boxesAt(underDog, 0.05, 0.2, 0.5))), lookedDog,
         {"", "DOG", "DOG", "DOG"}, dog},
        {"a box over another of the model's animals: one unnamed animal",
         QList<Boxes>(4, both(boxesAt(dog, 0.1, 0.5, 0.05), boxesAt(underDog, 0.05, 0.3, 0.05, 0.8))), lookedDog,
         {"", "ANIMAL", "ANIMAL", "ANIMAL"}, dog},
        {"a long-haired dog scored a teddy bear clearly higher once, after it was named",
         {longHaired, longHaired, longHaired, toyLike, longHaired}, lookedDog, {"", "DOG", "DOG", "DOG", "DOG"}, dog},
        {"the same every other scan", {longHaired, longHaired, toyLike, longHaired, toyLike, longHaired}, lookedDog,
         {"", "DOG", "DOG", "DOG", "DOG", "DOG"}, dog},
        {"a plush toy told a dog until two toy scans in a row", {longHaired, longHaired, toyLike, toyLike, longHaired},
         lookedDog, {"", "DOG", "DOG", "", ""}, dog},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.closer);
        QStringList told;
        for (qsizetype i = 0; i < c.scans.size(); ++i) {
            detectors.scored(c.scans[i]);
            told << toldAt(frame(int(i) + 1, {c.moving}), 2.0 * (i + 1));
        }
        EXPECT_EQ(told, c.told);
    }
    detectors.closer({});
}

TEST_F(ScoredMemory, AKittensBallOfWoolBesideOrInsideItsBoxDoesNotDelayItsName)
{
    // A kitten close to the lens, faint to the model over the whole picture
    // and sure to a closer look, comes into view; its ball of wool, which the
    // model boxes as a teddy bear, lies there still.
    const QRect kitten(150, 100, 70, 70), beside(230, 125, 45, 45), inside(160, 110, 45, 45);
    const QVector<CocoDetector::Box> cat = boxesAt(kitten, 0.22, 0.1, 0.05);
    const CocoDetector::Box catUp = scored(QRect(20, 20, 60, 60), K::cat, 0.6, 0.1, 0.05);
    const CocoDetector::Box ballUp = scored(QRect(70, 40, 30, 30), K::dog, 0.24, 0.24, 0.34);
    const auto ball = [](const QRect &r) { return boxesAt(r, 0.24, 0.24, 0.34); };
    struct Case
    {
        const char *name;
        QVector<CocoDetector::Box> before, with; // the scan before the kitten comes, and after
        QVector<CocoDetector::Box> closer;
        QVector<CocoDetector::Box> firstCloser = {}; // what the first closer look sees, when not the others'
    };
    const QList<Case> cases = {
        {"alone", {}, cat, {catUp}},
        {"its ball beside it, there before it", ball(beside), cat + ball(beside), {catUp, ballUp}},
        {"its ball inside its box", {}, cat + ball(inside), {catUp, ballUp}},
        {"its ball filling the first closer look at it", {}, cat, {catUp}, {ballUp}},
    };
    QList<QStringList> told;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.closer);
        detectors.scored(c.before);
        neuralCameras.analyse(frame(), "cam-a", at(2));
        QStringList names;
        for (int i = 2; i <= 5; ++i) {
            detectors.scored(c.with);
            detectors.closer(i == 2 && !c.firstCloser.isEmpty() ? c.firstCloser : c.closer);
            names << toldAt(frame(i, {kitten}), 2.0 * i);
        }
        told << names;
    }
    EXPECT_EQ(told[0], (QStringList{"", "CAT", "CAT", "CAT"}));
    for (qsizetype i = 1; i < cases.size(); ++i)
        EXPECT_EQ(told[i], told[0]) << cases[i].name;
    detectors.closer({});
}

TEST_F(ScoredMemory, AnimalBoxesNestedInEachOtherAreOneAnimal)
{
    // The model boxes a whole cat, its body and its head, each alone a
    // little surer as a dog or as a cat; and two cats side by side.
    const QRect whole(100, 60, 160, 140), body(110, 70, 120, 110), head(200, 60, 50, 50);
    const QRect left(20, 100, 100, 100), right(90, 100, 100, 100); // overlapping by less than half
    using K = CocoDetector::Kind;
    struct Case
    {
        const char *name;
        QVector<CocoDetector::Box> boxes;
        QList<QRect> moving;
        int animals;
    };
    const QList<Case> cases = {
        {"a cat boxed three times", {box(whole, 0.53, K::dog), box(body, 0.53, K::dog), box(head, 0.54, K::cat)},
         {whole}, 1},
        {"two cats side by side", {box(left, 0.7, K::cat), box(right, 0.7, K::cat)}, {left, right}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        neuralCameras.forget("cam-a");
        detectors.cats({});
        QList<int> counts;
        QSet<QString> names;
        for (int i = 0; i < 5; ++i) {
            detectors.scored(i ? c.boxes : QVector<CocoDetector::Box>{});
            const auto found = neuralCameras.analyse(i ? frame(i, c.moving) : frame(), "cam-a", at(2.0 * i)).animals;
            counts << int(found.size());
            for (const VisionBackend::Animal &a : found)
                names << nameOf(a);
        }
        EXPECT_EQ(counts.back(), c.animals);
        EXPECT_LE(*std::max_element(counts.begin(), counts.end()), c.animals);
        EXPECT_EQ(names.size(), 1) << "one name for one animal";
    }
}

TEST_F(ScoredMemory, AnAnimalInAStillPictureDoesNotCountBecauseTheCameraShakes)
{
    // A painting on the wall that the model takes for a dog, seen by a camera
    // that shakes by a pixel or two between scans; and a dog walking across it.
    const QRect canvas(100, 10, 160, 100);
    const auto painting = [&](int scan, const QRect &dog) {
        const int dx = (scan * 7) % 5 - 2, dy = (scan * 3) % 5 - 2;
        const QImage wall = background();
        QImage img = wall;
        QRandomGenerator rng{quint32(scan + 100)};
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const int u = x + dx, v = y + dy;
                int g = qGray(wall.pixel(std::clamp(u, 0, 319), std::clamp(v, 0, 239)));
                if (canvas.contains(u, v))
                    g = int(128 + 50 * std::sin(u * 0.37 + 3 * std::sin(v * 0.05)) +
                            40 * std::cos(v * 0.29 + 2 * std::sin(u * 0.04)));
                if (dog.contains(x, y))
                    g = (scan % 2 ? 20 : 60) + int(rng.bounded(20));
                img.setPixel(x, y, qRgb(g, g, g));
            }
        return img;
    };
    const auto walking = [](int scan) { return QRect(10 + 30 * scan, 130, 80, 100); };
    QList<int> still, walked;
    for (int i = 0; i < 8; ++i) {
        detectors.scored({box(canvas, 0.48, CocoDetector::Kind::dog)});
        still << int(neuralCameras.analyse(painting(i, {}), "cam-a", at(2.0 * i)).animals.size());
        detectors.scored({box(walking(i), 0.48, CocoDetector::Kind::dog)});
        walked << int(neuralCameras.analyse(painting(i, walking(i)), "cam-b", at(2.0 * i)).animals.size());
    }
    EXPECT_EQ(still, QList<int>(8, 0));
    EXPECT_EQ(walked, (QList<int>{0, 1, 1, 1, 1, 1, 1, 1})) << "moving from the camera's first scan on";
}

TEST_F(ScoredMemory, TheDetectorRestsOnlyWhileNothingChangesAndNothingWasFound)
{
    struct Step
    {
        QImage frame;
        double score; // a person at the body's place; 0 for none
        bool runs;    // whether the detector reads this scan
        int people;   // reported
    };
    const QImage still = frame(), lamp = relit(still, 1.5);
    const double high = DetectorScores::staticMargin + 0.05;
    const QList<Step> steps = {
        {still, 0, true, 0},  // a camera's first scan
        {still, 0, false, 0}, // quiet, and nothing to look for
        {still, 0, false, 0},
        {still, 0, false, 0},
        {still, 0, false, 0},
        {still, 0, false, 0},
        {still, 0, false, 0},
        {still, 0, false, 0},
        {still, 0, true, 0},  // but never more than seven scans in a row
        {still, 0, false, 0},
        // The lamp comes on as someone arrives and stands still: the
        // background starts again with them in it, and nothing changes after.
        {lamp, high, true, 0},
        {lamp, high, true, 1},
        // Missed by the detector for a while, they are looked for every scan.
        {lamp, 0, true, 0},
        {lamp, 0, true, 0},
        {lamp, 0, true, 0},
        {lamp, 0, true, 0},
        {lamp, high, true, 0},
        {lamp, high, true, 1},
        {frame(1), high, true, 1}, // something changed
    };
    QList<bool> got, expected;
    QList<int> people, reported;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        detectors.scored(steps[i].score > 0 ? QVector<CocoDetector::Box>{box(body, steps[i].score)}
                                            : QVector<CocoDetector::Box>{});
        const int before = detectors.neuralRuns;
        reported << int(neuralCameras.analyse(steps[i].frame, "cam-a", at(2.0 * i)).people.size());
        got << (detectors.neuralRuns > before);
        expected << steps[i].runs;
        people << steps[i].people;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(reported, people);

    // They leave: for a minute after they were last seen the detector reads
    // every scan, then an unchanged scene lets it rest again.
    QList<bool> later;
    for (int i = 0; i < 40; ++i) {
        detectors.scored({});
        const int before = detectors.neuralRuns;
        neuralCameras.analyse(still, "cam-a", at(2.0 * (steps.size() + i)));
        later << (detectors.neuralRuns > before);
    }
    const qsizetype awake = 60 / 2 - 1; // the scans of the minute after the last that saw them
    EXPECT_EQ(later.mid(0, awake), QList<bool>(awake, true));
    EXPECT_EQ(later.mid(awake, 10), (QList<bool>{false, false, false, false, false, false, false, true, false, false}));
}

TEST_F(ScoredMemory, AStillAnimalBoxNoCloserLookCouldMakeCountLetsTheDetectorRest)
{
    // A still box the model scores an animal, under its margin, from the
    // camera's first frame; whether the model reads each of 11 scans.
    const auto catAt = [](double score) {
        return QVector<CocoDetector::Box>{box(QRect(10, 10, 80, 80), score, CocoDetector::Kind::cat)};
    };
    const QList<bool> rests = {true, false, false, false, false, false, false, false, true, false, false};
    struct Case
    {
        const char *name;
        QVector<CocoDetector::Box> closer;
        QList<bool> runs;
        QRect place = QRect(180, 120, 90, 80);
    };
    const QRect filling(10, 10, 300, 220); // close to the lens: looked at from further back
    for (const Case &c : {Case{"a closer look sees no animal", {}, rests},
                          Case{"a closer look in doubt, looked at three times", catAt(0.45),
                               {true, true, true, false, false, false, false, false, false, false, true}},
                          Case{"a closer look sure of it: counted, and watched", catAt(0.55), QList<bool>(11, true)},
                          Case{"filling the picture, a step back sees no animal", {}, rests, filling},
                          Case{"filling the picture, a step back sure of it: counted, and watched", catAt(0.55),
                               QList<bool>(11, true), filling}}) {
        SCOPED_TRACE(c.name);
        neuralCameras.forget("cam-a");
        detectors.cats({});
        detectors.closer(c.closer);
        detectors.scored({box(c.place, 0.45, CocoDetector::Kind::cat)});
        QList<bool> runs;
        for (int i = 0; i < 11; ++i) {
            const int before = detectors.neuralRuns;
            neuralCameras.analyse(frame(), "cam-a", at(2.0 * i));
            runs << (detectors.neuralRuns > before);
        }
        EXPECT_EQ(runs, c.runs);
    }
    detectors.closer({});
}

TEST_F(ScoredMemory, APersonBoxWhereAnAnimalBoxLiesIsTheAnimal)
{
    // A cat's face close to the lens, or a person: the model scores the box
    // a person and a cat; it moves a little every scan.
    const QRect face(60, 30, 200, 180), beside(200, 30, 100, 180);
    struct Case
    {
        const char *name;
        double personScore;
        QRect animal;
        double animalScore;
        int people;      // counted on the third scan
        QString animals; // the animals reported then
        QList<QRect> catFaces = {};
        double dogScore = 0; // the same box's dog score
    };
    const QRect catsFace(130, 90, 60, 60);
    for (const Case &c : {Case{"a surer cat box over the person box", 0.45, face, 0.58, 0, "CAT"},
                          Case{"a weak cat box over someone the model is sure of", 0.95, face, 0.31, 1, ""},
                          Case{"a cat box less sure than the person box", 0.58, face, 0.5, 1, "CAT"},
                          Case{"a weak cat box holding a cat's face", 0.58, face, 0.31, 0, "CAT", {catsFace}},
                          Case{"too weak to say", 0.58, face, 0.25, 1, ""},
                          Case{"a cat beside a person", 0.58, beside, 0.9, 1, "CAT"},
                          Case{"surer than either animal alone, less than both together", 0.55, face, 0.45, 0, "CAT", {}, 0.15}}) {
        SCOPED_TRACE(c.name);
        neuralCameras.forget("cam-a");
        detectors.cats(c.catFaces);
        VisionBackend::Findings found;
        for (int i = 0; i < 3; ++i) {
            CocoDetector::Box animal = box(c.animal, c.animalScore, CocoDetector::Kind::cat);
            animal.dog = c.dogScore;
            detectors.scored({box(face, c.personScore), animal});
            found = neuralCameras.analyse(i ? frame(i, {face, c.animal}) : frame(), "cam-a", at(2.0 * i));
        }
        EXPECT_EQ(found.people.size(), c.people);
        QStringList names;
        for (const VisionBackend::Animal &a : found.animals)
            names << nameOf(a);
        EXPECT_EQ(names.join(","), c.animals);
    }
}

TEST_F(ScoredMemory, ACloserLookBelongsToWhatItLookedAt)
{
    // A cat close to the lens, counted by its step back; then someone sits
    // down close to the lens at the same place, scored under the still
    // margin and moving: a step back at them sees a person, not the cat.
    const QRect filling(10, 10, 300, 220);
    const auto personUp = [&](int step) {
        QImage img = closeUp();
        QRandomGenerator rng(7);
        const QRect coat(10 + 40 * (step - 4), 40, 130, 190); // moving across
        for (int y = filling.top(); y <= filling.bottom(); ++y)
            for (int x = filling.left(); x <= filling.right(); ++x) {
                const int v = (x / 5 + y / 9) % 3 * 40 + int(rng.bounded(30));
                img.setPixel(x, y, coat.contains(x, y) ? qRgb(20 + v / 4, 30 + v / 4, 60 + v / 3) : qRgb(150 + v / 2, 120 + v / 2, 100 + v / 2));
            }
        return img;
    };
    using K = CocoDetector::Kind;
    const auto scan = [&](const QString &feed, double t, const QImage &img, const CocoDetector::Box &seen,
                          const CocoDetector::Box &stepBack) {
        detectors.scored({seen});
        detectors.closer({stepBack});
        return neuralCameras.analyse(img, feed, at(t));
    };
    const CocoDetector::Box catThere = box(filling, 0.45, K::cat), catBack = box(QRect(150, 150, 100, 100), 0.6, K::cat);
    const CocoDetector::Box personThere = box(filling, 0.5), personBack = box(QRect(150, 120, 100, 180), 0.6);
    detectors.cats({});
    QList<int> animals, people, fresh;
    for (int i = 0; i < 4; ++i)
        animals << int(scan("cam-a", 2.0 * i, closeUp(i % 2), catThere, catBack).animals.size());
    EXPECT_EQ(animals, (QList<int>{0, 1, 1, 1})) << "the cat, held close to the lens";
    for (int i = 4; i < 8; ++i) {
        people << int(scan("cam-a", 2.0 * i, personUp(i), personThere, personBack).people.size());
        fresh << int(scan("cam-b", 2.0 * i, personUp(i), personThere, personBack).people.size());
    }
    EXPECT_EQ(fresh, (QList<int>{0, 1, 1, 1})) << "a camera that never saw the cat";
    EXPECT_EQ(people, (QList<int>{0, 1, 1, 1})) << "the cat's look decides nothing of them";

    // The cat comes back to where the person sat: what its look saw before
    // says nothing of a different picture there, and the person's look
    // names no animal.
    detectors.closer({});
    QStringList named;
    for (int i = 8; i < 12; ++i) {
        detectors.scored({catThere});
        const auto found = neuralCameras.analyse(closeUp(i % 2), "cam-a", at(2.0 * i)).animals;
        named << (found.isEmpty() ? QString() : nameOf(found.first()));
    }
    EXPECT_EQ(named, (QStringList{"", "", "", ""})) << "a step back that sees no animal now";
    detectors.closer({});
}

TEST_F(ScoredMemory, AHeldSceneKeepsTheVerdictOfItsLookForAsLongAsNothingChanges)
{
    // A plush toy filling a fixed camera's view for a minute and a half: the
    // model scores it a dog every scan; its step back saw no dog, but a look
    // taken again later would (the model's scores drift with the light).
    const QRect filling(10, 10, 300, 220);
    using K = CocoDetector::Kind;
    detectors.cats({});
    QList<int> animals;
    for (int i = 0; i < 45; ++i) {
        detectors.scored({box(filling, 0.5, K::dog)});
        detectors.closer(i < 3 ? QVector<CocoDetector::Box>{} : QVector<CocoDetector::Box>{box(QRect(150, 150, 100, 100), 0.6, K::dog)});
        animals << int(neuralCameras.analyse(closeUp(), "cam-a", at(2.0 * i)).animals.size());
    }
    EXPECT_EQ(animals, QList<int>(45, 0));

    // Something else comes to that place: looked at afresh.
    QImage other = closeUp();
    for (int y = filling.top(); y <= filling.bottom(); ++y)
        for (int x = filling.left(); x <= filling.right(); ++x)
            other.setPixel(x, y, y / 20 % 2 ? qRgb(200, 160, 60) : qRgb(40, 60, 150));
    QList<int> after;
    for (int i = 45; i < 49; ++i)
        after << int(neuralCameras.analyse(other, "cam-a", at(2.0 * i)).animals.size());
    EXPECT_EQ(after.back(), 1);
    detectors.closer({});
}

namespace {
// How the scans fall: this far apart, and whether the camera first sees
// an empty scene and then something close to the lens panned a little,
// or the thing lying still from its first scan on.
struct Schedule
{
    double gap = 2;
    bool lyingStill = false;
};

// The loop's own picture size, where the model's boxes were recorded: a plush
// teddy on a bed, panned and zoomed, its looser dog box 79% of the picture's
// height and its teddy bear box 75%. A look is a step back from it at the
// model's input, or the crop of a box that does not fill the picture. The
// boxes of the whole picture are given at 4:3; a 16:9 picture has them
// at the same shares of its height.
class LoopSized : public ScoredMemory
{
protected:
    LoopSized() { sizedAs(sizes.first()); }
    const QList<QSize> sizes = {QSize(1024, 768), QSize(1024, 576)};
    QSize picture;
    void sizedAs(const QSize &size)
    {
        picture = size;
        detectors.whole = size;
    }
    QImage big(const QImage &small) const { return small.scaled(picture); }
    QVector<CocoDetector::Box> fitted(QVector<CocoDetector::Box> boxes) const
    {
        const double k = picture.height() / 768.0;
        for (CocoDetector::Box &b : boxes)
            b.rect = QRectF(b.rect.x(), b.rect.y() * k, b.rect.width(), b.rect.height() * k);
        return boxes;
    }
    // What the camera tells, afresh, over one scan per entry of the model's
    // boxes; looks[i] is what a look at scan i sees (the last one from
    // there on).
    QStringList told(const QList<QVector<CocoDetector::Box>> &scans, const QList<QVector<CocoDetector::Box>> &looks,
                     QList<QRectF> *boxes = nullptr, const Schedule &when = {})
    {
        neuralCameras.forget("cam-a");
        detectors.cats({});
        detectors.scored({});
        if (!when.lyingStill)
            neuralCameras.analyse(big(frame()), "cam-a", at(0));
        const QImage close = big(closeUp()), panned = big(closeUp(3));
        QStringList names;
        for (qsizetype i = 0; i < scans.size(); ++i) {
            detectors.scored(fitted(scans[i]));
            detectors.closer(looks[std::min(i, looks.size() - 1)]);
            const QImage &seen = !when.lyingStill && i % 2 ? panned : close;
            const auto found = neuralCameras.analyse(seen, "cam-a", at(when.gap * (i + 1))).animals;
            EXPECT_LE(found.size(), 1);
            names << (found.isEmpty() ? QString() : nameOf(found.first()));
            if (boxes && !found.isEmpty())
                *boxes << found.first().rect;
        }
        detectors.closer({});
        return names;
    }
    // The recorded boxes of the whole picture, and of its step backs.
    const QRect dogBox{334, 141, 671, 608}, teddyBox{338, 151, 433, 576}; // the teddy covers 61% of the dog box
    const QVector<CocoDetector::Box> recorded = {scored(dogBox, K::dog, 0.05, 0.22, 0.1),
                                                 scored(teddyBox, K::toy, 0.05, 0.2235, 0.57)};
    static QVector<CocoDetector::Box> stepBack(double dog, double teddy)
    {
        return boxesAt(QRect(130, 120, 160, 180), 0.05, dog, teddy);
    }
    const QVector<CocoDetector::Box> tornLess = stepBack(0.355, 0.40), torn = stepBack(0.555, 0.56);
};
} // namespace

TEST_F(LoopSized, APlushFillingThePictureIsNoAnimalWhateverTheScheduleOfItsLooks)
{
    // Ten scans of the teddy from wherever the scans fall: the model's boxes
    // of each, the teddy bear box clearly higher than the dog box or not,
    // and its step backs torn between the two, a toy, or, at some size, a dog.
    using Boxes = QVector<CocoDetector::Box>;
    Boxes level = {scored(dogBox, K::dog, 0.05, 0.26, 0.1), scored(teddyBox, K::toy, 0.05, 0.26, 0.30)};
    QList<Boxes> onceLevel(10, recorded);
    onceLevel[3] = level;
    struct Case
    {
        const char *name;
        QList<Boxes> scans;
        QList<Boxes> looks;
    };
    const QList<Case> cases = {
        {"as recorded, its teddy bear once not clearly higher", onceLevel, {torn, tornLess}},
        {"a step back that would take it for a dog", QList<Boxes>(10, recorded), {stepBack(0.555, 0.40)}},
        {"its teddy bear never clearly higher, the first look torn", QList<Boxes>(10, level), {torn, tornLess}},
        {"the same, the first look torn less", QList<Boxes>(10, level), {tornLess, torn}},
        {"the same, the first look a toy", QList<Boxes>(10, level), {stepBack(0.3, 0.6), torn, tornLess}},
        {"the same, torn by every look", QList<Boxes>(10, level), {torn}},
    };
    for (const QSize &size : sizes) {
        sizedAs(size);
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 high").arg(c.name).arg(size.height()).toStdString());
            EXPECT_EQ(told(c.scans, c.looks), QStringList(10, QString()));
        }
    }
}

TEST_F(LoopSized, APlushTheModelScoresMoreDogThanTeddyBearIsNoAnimalWhateverTheSchedule)
{
    // A plush lying still close to the lens from the camera's first scan:
    // the model scores it more dog than teddy bear at every size. Over the
    // whole picture a dog box on the teddy's own box (80-90% of the height),
    // a teddy bear box at the same place, and at times a looser dog box
    // around it, which the teddy bear box covers less than half of. Its
    // step backs see the dog at the dogs' margin and the toy too, at times
    // torn between the two; which of them a scan gets, and whether the
    // camera's memory outlives the gap, is down to where the scans fall.
    using Boxes = QVector<CocoDetector::Box>;
    const QRect tight(300, 64, 420, 640), loose(150, 10, 720, 758);
    const QList<std::pair<double, double>> wholeScores = {{0.45, 0.30}, {0.38, 0.25}, {0.55, 0.44}, {0.60, 0.30}};
    const Boxes sure = stepBack(0.428, 0.26), notTorn = stepBack(0.457, 0.25), tornLook = stepBack(0.43, 0.40);
    const QList<QList<Boxes>> lookOrders = {
        {sure}, {tornLook, notTorn}, {tornLook, tornLook, notTorn}, {notTorn, tornLook}, {tornLook, sure}};
    struct Case
    {
        const char *name;
        bool withLoose;
        QList<QList<Boxes>> orders;
    };
    const QList<Case> cases = {
        {"its own box, a step back sure of a dog", false, {lookOrders[0], lookOrders[3]}},
        {"its own box, a torn look and then one not torn", false, {lookOrders[1], lookOrders[2], lookOrders[4]}},
        {"its looser box around its own, a step back sure of a dog", true, lookOrders},
    };
    // Every order of looks at every gap; the picture's shape, and where the
    // scans start among the model's scores, vary with them.
    const QList<double> gaps = {2.2, 2.6, 3.0, 4.0, 7.0};
    for (const Case &c : cases)
        for (qsizetype g = 0; g < gaps.size(); ++g)
            for (qsizetype o = 0; o < c.orders.size(); ++o) {
                sizedAs(sizes[(g + o) % sizes.size()]);
                const qsizetype phase = (g + o) % wholeScores.size();
                SCOPED_TRACE(QStringLiteral("%1 at %2 high, %3 s apart, from scores %4, looks in order %5")
                                 .arg(c.name)
                                 .arg(picture.height())
                                 .arg(gaps[g])
                                 .arg(phase)
                                 .arg(o)
                                 .toStdString());
                QList<Boxes> scans;
                for (qsizetype i = 0; i < 10; ++i) {
                    const auto [dog, teddy] = wholeScores[(phase + i) % wholeScores.size()];
                    scans << boxesAt(tight, 0.05, dog, teddy) +
                                 (c.withLoose ? boxesAt(loose, 0.05, 0.36, 0.1) : Boxes{});
                }
                EXPECT_EQ(told(scans, c.orders[o], nullptr, {gaps[g], true}).join('|'),
                          QStringList(10, QString()).join('|'));
            }
}

TEST_F(LoopSized, AnAnimalBesideUnderOrBeforeAPlushKeepsItsNameAndAPlushGivesNone)
{
    using Boxes = QVector<CocoDetector::Box>;
    const QRect husky(420, 330, 260, 300); // before the teddy, inside both its boxes
    const QRect holding(300, 250, 400, 350), inMouth(450, 420, 120, 120); // no box filling the picture
    const QRect basket(300, 300, 300, 260), inBasket(360, 340, 150, 150);
    // A plush 90% of the picture high, a dog beside it with 57% of its box
    // under the plush's; and a plush's head the model scores a dog.
    const QRect hugePlush(40, 60, 620, 690), besideIt(431, 300, 400, 380), plushHead(200, 100, 200, 180);
    const Boxes dogLook = stepBack(0.6, 0.1);
    struct Case
    {
        const char *name;
        Boxes scan;
        QList<Boxes> looks;
        QStringList told;
        QRect by = {}; // the box it is told by, when not the one filling the picture
    };
    const QStringList dog = {"", "DOG", "DOG", "DOG", "DOG"};
    const QList<Case> cases = {
        {"a dog filling the picture, a plush under it scoring less",
         {scored(dogBox, K::dog, 0.05, 0.6, 0.1), scored(teddyBox, K::toy, 0.05, 0.3, 0.45)}, {stepBack(0.6, 0.45)}, dog},
        {"the same plush beside it",
         {scored(dogBox, K::dog, 0.05, 0.6, 0.1), scored(QRect(10, 300, 320, 300), K::toy, 0.05, 0.3, 0.45)},
         {stepBack(0.6, 0.45)}, dog},
        {"a dog close to the lens the model also scores a sheep",
         boxesAt(dogBox, 0.05, 0.45, 0.1, 0.7), {dogLook}, dog},
        {"a dog holding a small plush, its closer looks scoring the two alike",
         boxesAt(holding, 0.1, 0.6, 0.1) + boxesAt(inMouth, 0.05, 0.2, 0.7), {boxesAt(QRect(100, 100, 200, 200), 0.1, 0.6, 0.59)},
         dog, holding},
        {"a husky before a large plush filling the picture", recorded + boxesAt(husky, 0.05, 0.7, 0.3),
         {boxesAt(QRect(100, 100, 200, 200), 0.05, 0.6, 0.1)}, dog, husky},
        {"a step back torn on the first scan, clear on the third",
         {scored(dogBox, K::dog, 0.05, 0.45, 0.1), scored(teddyBox, K::toy, 0.05, 0.3, 0.40)},
         {torn, torn, dogLook}, {"", "", "", "DOG", "DOG"}},
        {"a plush in a basket the model scores a cat faintly",
         boxesAt(basket, 0.3, 0.1, 0.1) + boxesAt(inBasket, 0.05, 0.5, 0.8), {{}}, QStringList(5, QString())},
        // Its closer look sees the plush's box over it as the scan does.
        {"a dog beside a huge plush whose box scores a teddy bear above the dog's",
         boxesAt(hugePlush, 0.05, 0.3, 0.55) + boxesAt(besideIt, 0.05, 0.45, 0.1),
         {boxesAt(QRect(100, 100, 200, 200), 0.05, 0.6, 0.1) + boxesAt(QRect(0, 0, 214, 400), 0.05, 0.3, 0.55)}, dog,
         besideIt},
        {"a huge plush whose head the model scores a dog",
         boxesAt(hugePlush, 0.05, 0.3, 0.55) + boxesAt(plushHead, 0.05, 0.45, 0.1), {dogLook}, QStringList(5, QString())},
    };
    for (const QSize &size : sizes) {
        sizedAs(size);
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 high").arg(c.name).arg(size.height()).toStdString());
            QList<QRectF> boxes;
            EXPECT_EQ(told(QList<Boxes>(c.told.size(), c.scan), c.looks, &boxes), c.told);
            const QRectF by =
                BoxGeometry::normalised(BoxGeometry::fromQt(c.by.isEmpty() ? dogBox : c.by), cv::Size(1024, 768));
            for (const QRectF &b : boxes)
                EXPECT_GT(BoxGeometry::iouOf(b, by), 0.9) << "told by another box";
        }
    }
}

TEST(SightingNames, ANamedAnimalLosesItsNameOnlyToTwoToyScansInARowWhicheverBoxContinuesItsPlace)
{
    // A dog told DOG; the next scan sees it moved a little and scored a
    // teddy bear clearly higher, and a box of the model's where it lay (its
    // cushion), which continues that place best.
    const cv::Rect lay(100, 100, 100, 100), moved(130, 100, 100, 100), cushion(105, 100, 100, 100);
    Sighting dog{lay, 0, true, true, 0.6, false, false, "DOG", 0.6};
    dog.dog = 2;
    dog.bestDog = 0.6;
    dog.looks = 3;
    dog.named = true;
    dog.scans = 3;
    const auto box = [](const cv::Rect &r, bool toy) {
        Found f{r, 0.5, "DOG", 0.5, 0.1, 0.5};
        f.toy = toy;
        return f;
    };
    const auto toldAt = [](const std::vector<Sighting> &all, const cv::Rect &r, qint64 nowMs) {
        return std::any_of(all.begin(), all.end(),
                           [&](const Sighting &s) { return s.box == r && Sightings::seenAt(s, nowMs) && s.named; });
    };
    const std::vector<Sighting> first = Sightings::confirmed({box(moved, true), box(cushion, false)}, {0.5, 0.5}, {dog}, true, 2000);
    EXPECT_TRUE(toldAt(first, moved, 2000)) << "one toy scan";
    const std::vector<Sighting> second =
        Sightings::confirmed({box(moved, true), box(cushion, false)}, {0.5, 0.5}, first, true, 4000);
    EXPECT_FALSE(toldAt(second, moved, 4000)) << "two in a row";
}

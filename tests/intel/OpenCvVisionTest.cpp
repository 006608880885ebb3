#include "core/ControllerEnv.h"
#include "intel/CocoDetector.h"
#include "intel/IntelEngine.h"
#include "intel/NamedCameras.h"
#include "intel/OpenCvVision.h"
#include "intel/vision/DetectorScores.h"
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <numeric>
#include <optional>

namespace {
const QString samples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
const QString cascades = QStringLiteral("/usr/share/opencv4/haarcascades");

QImage sample(const QString &name)
{
    QImage img(samples + name);
    EXPECT_FALSE(img.isNull()) << qPrintable(name) << " (package opencv-doc)";
    return img;
}

// One frame of a packaged video, decoded by the ffmpeg program.
QImage videoFrame(const QString &video, int index)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("frame.png");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", samples + video, "-vf", QString("select=eq(n\\,%1)").arg(index),
                            "-frames:v", "1", out});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    QImage img(out);
    EXPECT_FALSE(img.isNull()) << qPrintable(video) << " #" << index;
    return img;
}

QImage adjusted(const QImage &src, double gain, int offset)
{
    QImage img = src.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const auto f = [&](int v) { return std::clamp(int(v * gain + offset), 0, 255); };
            row[x] = qRgb(f(qRed(row[x])), f(qGreen(row[x])), f(qBlue(row[x])));
        }
    }
    return img;
}

bool insideUnit(const QRectF &r)
{
    return r.left() >= 0 && r.top() >= 0 && r.right() <= 1.0 + 1e-9 && r.bottom() <= 1.0 + 1e-9 && r.width() > 0 &&
           r.height() > 0;
}

// A window of a picture (centre and height as shares of it) at 1024×576: a
// camera with the picture close to its lens.
QImage filling(const QImage &picture, double cx = 0.5, double cy = 0.5, double share = 1.0)
{
    const double aspect = 1024.0 / 576;
    double w = picture.width(), h = w / aspect;
    if (h > picture.height()) {
        h = picture.height();
        w = h * aspect;
    }
    w *= share;
    h *= share;
    const double x = std::clamp(cx * picture.width() - w / 2, 0.0, picture.width() - w);
    const double y = std::clamp(cy * picture.height() - h / 2, 0.0, picture.height() - h);
    return picture.copy(QRectF(x, y, w, h).toRect())
        .scaled(1024, 576, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// The picture with a sensor's faint noise, a few grey levels either way.
QImage faintNoise(const QImage &src, quint32 seed)
{
    QImage img = src.convertToFormat(QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(7)) - 3;
            const auto f = [&](int v) { return std::clamp(v + n, 0, 255); };
            row[x] = qRgb(f(qRed(row[x])), f(qGreen(row[x])), f(qBlue(row[x])));
        }
    }
    return img;
}

// The picture scaled to the given share of the scene's height, placed low in it.
QImage placed(const QImage &scene, const QImage &picture, double heightShare)
{
    QImage out = scene.convertToFormat(QImage::Format_RGB32);
    const QImage small = picture.scaledToHeight(int(out.height() * heightShare), Qt::SmoothTransformation);
    QPainter(&out).drawImage(out.width() / 3, out.height() - small.height() - 10, small);
    return out;
}

// opencv-doc's cat, the one its documentation finds with the cat-face cascade.
QImage catPicture()
{
    QImage img(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg"));
    EXPECT_FALSE(img.isNull()) << "cat_det.jpg (package opencv-doc)";
    return img;
}

// The detector's model where the build puts it. Its tests fail without it:
// the classic detectors are only a fallback.
const QString detectorModel = QStringLiteral(KESTREL_DETECTOR_MODEL);

::testing::AssertionResult modelPresent()
{
    if (QFileInfo(detectorModel).isFile())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the detector's model is missing at " << detectorModel.toStdString()
                                         << ": scripts/setup.sh makes it, and configuring the build puts it there";
}

QString classifierScript() { return QStringLiteral(KESTREL_TEST_DATA "/../intel/make_classifier.py"); }

// Writes the tiny classifier ("logits" or "softmax") and its labels.
bool writeClassifier(const QString &model, const QString &labels, const QString &kind)
{
    QProcess python;
    python.start("/usr/bin/python3", {classifierScript(), model, kind});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString() << " (package python3-onnx)";
        return false;
    }
    QFile f(labels);
    return f.open(QIODevice::WriteOnly) && f.write("red_thing\ngreen\n\nblue\n") > 0;
}

QImage solid(QColor c, int w = 320, int h = 240)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

class Vision : public ::testing::Test
{
protected:
    // The classic detectors, unless a detector's model is given.
    OpenCvVision::Paths paths(const QString &model = {}, const QString &labels = {},
                              const QString &detector = {}) const
    {
        return {cascades, model.isEmpty() ? dir.filePath("none.onnx") : model,
                labels.isEmpty() ? dir.filePath("none.txt") : labels,
                detector.isEmpty() ? dir.filePath("none-detector.onnx") : detector};
    }
    QTemporaryDir dir;
};
} // namespace

TEST_F(Vision, FindsPeopleInPhotographsAndVideoFramesWithPeople)
{
    OpenCvVision vision(paths());
    const QList<std::pair<QString, QImage>> pictures = {
        {"basketball1.png", sample("basketball1.png")},
        {"basketball2.png", sample("basketball2.png")},
        {"vtest.avi #120", videoFrame("vtest.avi", 120)},
        {"vtest.avi #480", videoFrame("vtest.avi", 480)},
    };
    for (const auto &[name, img] : pictures) {
        const VisionBackend::Findings f = vision.still(img);
        EXPECT_FALSE(f.people.isEmpty()) << qPrintable(name);
        for (const QRectF &r : f.people)
            EXPECT_TRUE(insideUnit(r)) << qPrintable(name);
    }
}

TEST_F(Vision, FindsNoOneOnFlatNoisyOrMerelyRelitPictures)
{
    OpenCvVision vision(paths());
    QImage noise(1024, 576, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng.generate() | 0xff000000u);
    const QImage tree = videoFrame("tree.avi", 40);
    const QImage home = sample("home.jpg");
    const QList<std::pair<QString, QImage>> pictures = {
        {"flat grey", solid(QColor(128, 128, 128), 1024, 576)},
        {"flat black", solid(Qt::black, 1024, 576)},
        {"noise", noise},
        {"foliage", tree},
        {"foliage, another frame", videoFrame("tree.avi", 64)},
        {"foliage, light on", adjusted(tree, 1.5, 40)},
        {"foliage, light off", adjusted(tree, 0.45, 0)},
        {"room", home},
        {"room, light on", adjusted(home, 1.5, 40)},
        {"room, light off", adjusted(home, 0.45, 0)},
    };
    for (const auto &[name, img] : pictures)
        EXPECT_TRUE(vision.still(img).people.isEmpty()) << qPrintable(name);
}

TEST_F(Vision, BoxesUseTheBottomLeftOrigin)
{
    // The players in the top-left quarter of a larger canvas, a bright block
    // in the bottom-right quarter.
    const QImage players = sample("basketball1.png").convertToFormat(QImage::Format_RGB32);
    QImage canvas(players.width() * 2, players.height() * 2, QImage::Format_RGB32);
    canvas.fill(QColor(20, 20, 20));
    {
        QPainter p(&canvas);
        p.drawImage(0, 0, players);
        p.fillRect(QRect(players.width() + 200, players.height() + 200, 160, 120), Qt::white);
    }
    OpenCvVision vision(paths());
    const VisionBackend::Findings f = vision.still(canvas);
    ASSERT_FALSE(f.people.isEmpty());
    for (const QRectF &r : f.people) {
        EXPECT_LE(r.right(), 0.5 + 1e-6);
        EXPECT_GE(r.top(), 0.5 - 1e-6) << "top of the picture is the upper half of the unit square";
    }
    ASSERT_FALSE(f.salient.isEmpty());
    bool blockFound = false;
    for (const QRectF &r : f.salient)
        blockFound = blockFound || (r.center().x() > 0.5 && r.center().y() < 0.5);
    EXPECT_TRUE(blockFound) << "the block sits in the lower right";
}

TEST_F(Vision, ClassifierStateIsReportedAndNeverCrashes)
{
    const QString model = dir.filePath("classifier.onnx"), labels = dir.filePath("classifier.txt");
    EXPECT_EQ(OpenCvVision(paths()).abilities().classifier, VisionBackend::Classifier::missing);
    {
        OpenCvVision none(paths());
        const VisionBackend::Abilities can = none.abilities();
        EXPECT_TRUE(can.people);
        EXPECT_TRUE(can.animals) << "cat-face cascades from opencv-data";
        EXPECT_TRUE(none.still(solid(Qt::red)).labels.isEmpty());
        EXPECT_TRUE(none.classify(solid(Qt::red)).isEmpty());
    }
    {
        QFile corrupt(model);
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write(QByteArray(4096, '\x5a'));
        corrupt.close();
        QFile names(labels);
        ASSERT_TRUE(names.open(QIODevice::WriteOnly));
        names.write("a\nb\n");
        names.close();
        OpenCvVision broken(paths(model, labels));
        EXPECT_EQ(broken.abilities().classifier, VisionBackend::Classifier::unreadable);
        EXPECT_TRUE(broken.classify(solid(Qt::red)).isEmpty());
        EXPECT_FALSE(broken.still(sample("basketball1.png")).people.isEmpty()) << "the rest still works";
    }
    ASSERT_TRUE(writeClassifier(model, labels, "logits"));
    QFile::remove(labels);
    EXPECT_EQ(OpenCvVision(paths(model, labels)).abilities().classifier, VisionBackend::Classifier::unreadable)
        << "a model without its label file";
    QDir().mkpath(dir.filePath("folder.onnx"));
    EXPECT_EQ(OpenCvVision(paths(dir.filePath("folder.onnx"), labels)).abilities().classifier,
              VisionBackend::Classifier::unreadable);
}

TEST_F(Vision, ClassifierConfidencesAreProbabilitiesBestFirst)
{
    QList<QVector<VisionBackend::Label>> results;
    for (const QString kind : {"logits", "softmax"}) {
        const QString model = dir.filePath(kind + ".onnx"), labels = dir.filePath(kind + ".txt");
        ASSERT_TRUE(writeClassifier(model, labels, kind));
        OpenCvVision vision(paths(model, labels));
        ASSERT_EQ(vision.abilities().classifier, VisionBackend::Classifier::ready) << qPrintable(kind);
        for (const QColor &c : {QColor(Qt::red), QColor(Qt::blue)}) {
            const QVector<VisionBackend::Label> found = vision.classify(solid(c, 64, 48));
            ASSERT_EQ(found.size(), 3) << qPrintable(kind);
            EXPECT_EQ(found.first().identifier, c == Qt::red ? "red_thing" : "blue");
            double sum = 0;
            for (qsizetype i = 0; i < found.size(); ++i) {
                EXPECT_GE(found[i].confidence, 0.0);
                EXPECT_LE(found[i].confidence, 1.0);
                if (i > 0) {
                    EXPECT_GE(found[i - 1].confidence, found[i].confidence);
                }
                sum += found[i].confidence;
            }
            EXPECT_NEAR(sum, 1.0, 1e-4);
            if (c == Qt::red)
                results << found;
        }
    }
    EXPECT_NEAR(results[0].first().confidence, results[1].first().confidence, 1e-4)
        << "probabilities are not turned into probabilities twice";
}

TEST_F(Vision, TheDetectorsModelGivesItsPinnedScores)
{
    ASSERT_TRUE(modelPresent());
    CocoDetector coco;
    ASSERT_EQ(coco.load(detectorModel), CocoDetector::State::ready);
    struct Case
    {
        const char *picture;
        double person; // the best person score anywhere
    };
    // A broken conversion or input scaling moves these at once (raw 0-255
    // input gives 0.18 and 0.38).
    for (const Case &c : {Case{"messi5.jpg", 0.8369}, Case{"home.jpg", 0.0962}}) {
        SCOPED_TRACE(c.picture);
        const QImage img = sample(c.picture);
        std::optional<CocoDetector::Box> best;
        for (const CocoDetector::Box &b : coco.detect(img, 0.01))
            if (b.kind == CocoDetector::Kind::person && (!best || b.score > best->score))
                best = b;
        ASSERT_TRUE(best);
        EXPECT_NEAR(best->score, c.person, 0.005);
        if (c.person > 0.5) {
            // The player, arm to foot, in picture pixels.
            const QRectF expected(QPointF(61, 67), QPointF(461, 334));
            EXPECT_NEAR(best->rect.left(), expected.left(), 6);
            EXPECT_NEAR(best->rect.top(), expected.top(), 6);
            EXPECT_NEAR(best->rect.right(), expected.right(), 6);
            EXPECT_NEAR(best->rect.bottom(), expected.bottom(), 6);
        }
    }
}

// Frames of the pedestrian video where the model boxes one person twice, one
// box inside the other, and frames where two people walk one in front of the
// other (counted by eye; picture pixels of 768×576).
TEST_F(Vision, OneBoxPerPersonInThePedestrianVideoPeopleOneBehindAnotherStayTwo)
{
    ASSERT_TRUE(modelPresent());
    OpenCvVision vision(paths({}, {}, detectorModel));
    const auto nested = [](const QVector<QRectF> &people) {
        for (qsizetype i = 0; i < people.size(); ++i)
            for (qsizetype j = i + 1; j < people.size(); ++j) {
                const QRectF in = people[i].intersected(people[j]);
                const auto area = [](const QRectF &r) { return r.width() * r.height(); };
                if (!in.isEmpty() && area(in) >= 0.7 * std::min(area(people[i]), area(people[j])))
                    return true;
            }
        return false;
    };
    // Two walking side by side and a box of both; an upper body inside the
    // whole; a body inside its box with the arms out.
    for (int frame : {320, 505, 535}) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(nested(vision.people(videoFrame("vtest.avi", frame))));
    }
    struct Pair
    {
        int frame;
        QRect where; // both people, top-left origin
    };
    // A woman before a man on the grass; a man before another on the path,
    // whose upper body the model boxes too.
    for (const Pair &p :
         {Pair{560, QRect(QPoint(160, 340), QPoint(250, 545))}, Pair{730, QRect(QPoint(490, 185), QPoint(560, 315))}}) {
        SCOPED_TRACE(p.frame);
        int there = 0;
        for (const QRectF &r : vision.people(videoFrame("vtest.avi", p.frame)))
            there += p.where.contains(QPointF(r.center().x() * 768, (1 - r.center().y()) * 576).toPoint());
        EXPECT_EQ(there, 2);
    }
}

TEST_F(Vision, AModelThatCannotBeUsedLeavesTheClassicDetectors)
{
    const QString junk = dir.filePath("junk.onnx");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x33'));
    f.close();
    QDir().mkpath(dir.filePath("folder.onnx"));
    struct Case
    {
        QString path;
        VisionBackend::Detector detector;
    };
    for (const Case &c : {Case{dir.filePath("absent.onnx"), VisionBackend::Detector::modelMissing},
                          Case{junk, VisionBackend::Detector::modelUnreadable},
                          Case{dir.filePath("folder.onnx"), VisionBackend::Detector::modelUnreadable}}) {
        SCOPED_TRACE(c.path.toStdString());
        OpenCvVision vision(paths({}, {}, c.path));
        const VisionBackend::Abilities can = vision.abilities();
        EXPECT_EQ(can.detector, c.detector);
        EXPECT_TRUE(can.people);
        EXPECT_FALSE(vision.still(sample("basketball1.png")).people.isEmpty()) << "HOG still finds the players";
    }
}

TEST_F(Vision, ASinglePictureIsWeighedAsACameraHoldingItStillWouldWeighIt)
{
    // Each picture on its own, and a camera holding it still with a sensor's
    // faint noise: the animals and their names the camera tells on its third
    // scan are those of the single picture. Everyone it counts is among the
    // single picture's people; a single picture cannot tell who stands
    // still, so it may count more.
    ASSERT_TRUE(modelPresent());
    OpenCvVision vision(paths({}, {}, detectorModel));
    const QImage cat = catPicture(), chicky = sample("chicky_512.png"), room = sample("home.jpg").scaled(1024, 576);
    const QImage player = sample("messi5.jpg");
    const QList<std::pair<QString, QImage>> pictures = {
        {"a cat filling the picture", filling(cat)},
        {"a cat's face the model also takes for a person", filling(QImage(QStringLiteral(KESTREL_TEST_DATA "/chelsea.jpg")), 0.5, 0.5, 0.77)},
        {"the cat closer still", filling(QImage(QStringLiteral(KESTREL_TEST_DATA "/chelsea.jpg")), 0.5, 0.45, 0.6)},
        {"a smaller cat in a room", placed(room, cat, 0.45)},
        {"a small long-haired dog in a room", placed(room, chicky, 0.6)},
        {"the same dog filling the picture", filling(chicky)},
        {"a painting filling the picture", filling(sample("starry_night.jpg"))},
        {"pedestrians, some faint", videoFrame("vtest.avi", 300)},
        {"pedestrians by a sign", videoFrame("vtest.avi", 480)},
        {"a footballer", player},
        {"two players", sample("basketball1.png")},
    };
    const auto told = [](const VisionBackend::Findings &f) {
        QList<std::pair<QString, QRectF>> out;
        for (const VisionBackend::Animal &a : f.animals)
            out.append({a.labels.isEmpty() ? QStringLiteral("(unnamed)") : a.labels.first().identifier, a.rect});
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second.x() < b.second.x(); });
        return out;
    };
    const auto iou = [](const QRectF &a, const QRectF &b) {
        const QRectF both = a.intersected(b);
        const double shared = both.width() * both.height();
        return shared / (a.width() * a.height() + b.width() * b.height() - shared);
    };
    const QDateTime start(QDate(2026, 5, 1), QTime(9, 0));
    for (const auto &[name, picture] : pictures) {
        SCOPED_TRACE(qPrintable(name));
        const VisionBackend::Findings single = vision.still(picture);
        const auto alone = told(single);
        VisionBackend::Findings third;
        NamedCameras cameras(vision);
        for (int scan = 0; scan < 3; ++scan)
            third = cameras.analyse(faintNoise(picture, quint32(scan + 1)), name, start.addSecs(2 * scan));
        const auto held = told(third);
        ASSERT_EQ(alone.size(), held.size());
        for (qsizetype i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(alone[i].first, held[i].first);
            EXPECT_GE(iou(alone[i].second, held[i].second), 0.5);
        }
        for (const QRectF &p : third.people)
            EXPECT_TRUE(std::any_of(single.people.begin(), single.people.end(), [&](const QRectF &q) { return iou(p, q) >= 0.5; }));
    }
}

// Pictures of opencv-doc with their people counted by eye: a single picture
// cannot tell who stands still, so it counts those far away or partly
// hidden, whom the model scores under a held camera's still margin; not the
// things the model takes for a far person, nor a second box on people it
// already counted.
TEST_F(Vision, ASinglePictureCountsPeopleFarOrPartlyHiddenAndNotWhatOnlyLooksLikeThem)
{
    ASSERT_TRUE(modelPresent());
    OpenCvVision vision(paths({}, {}, detectorModel));
    const QString html = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/");
    struct Case
    {
        const char *name;
        QImage picture;
        int least, most; // people counted
    };
    const QList<Case> cases = {
        // 8 people: two far up the path, one behind two others by a sign
        // (a held camera's margin counts 5).
        {"pedestrians far away and one behind others", videoFrame("vtest.avi", 150), 7, 8},
        // 7: one far up the path, one cut by the frame's edge (4).
        {"pedestrians far away and at the edge", videoFrame("vtest.avi", 210), 5, 7},
        // 5 students, blurred, behind a rail and each other (2).
        {"students behind a rail", QImage(html + "studentsSample_parvo.jpg"), 3, 5},
        // 7 walkers; two traffic cones the model scores a far person 0.40 and
        // 0.45, and a box it puts across the two walkers at the back, 0.52.
        {"walkers, cones and a box across two of them", QImage(html + "Background_Subtraction_Tutorial_frame.jpg"), 7, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.picture.isNull()) << "package opencv-doc";
        const qsizetype people = vision.still(c.picture).people.size();
        EXPECT_GE(people, c.least);
        EXPECT_LE(people, c.most);
    }
}

TEST(DetectorModelPlace, TheBuildTreeFirstThenTheInstalledPlace)
{
    QTemporaryDir root;
    const QString program = root.filePath("bin");
    const QString built = program + "/share/kestrel/models/nanodet.onnx";
    const QString installed = root.filePath("share/kestrel/models/nanodet.onnx");
    QDir().mkpath(program);
    EXPECT_EQ(OpenCvVision::detectorModelFor(program), installed) << "neither: the installed place, to say it is missing";
    QDir().mkpath(QFileInfo(installed).path());
    QFile(installed).open(QIODevice::WriteOnly);
    EXPECT_EQ(OpenCvVision::detectorModelFor(program), installed);
    QDir().mkpath(QFileInfo(built).path());
    QFile(built).open(QIODevice::WriteOnly);
    EXPECT_EQ(OpenCvVision::detectorModelFor(program), built);
}

namespace {
// The controller's engine over the OpenCV backend.
class VisionEngine : public ControllerEnv
{
protected:
    void start(const OpenCvVision::Paths &p)
    {
        vision = std::make_unique<OpenCvVision>(p);
        platform.vision = vision.get();
        defaults->set("localModelURL", "http://127.0.0.1:9/v1");
        make();
        manager->intel()->host = manager.get();
    }
    OpenCvVision::Paths withModel(const QString &detector)
    {
        OpenCvVision::Paths p = OpenCvVision::standardPaths(places);
        p.detectorModel = detector;
        return p;
    }
    QString visionLine()
    {
        auto probing = manager->intel()->probe();
        QCoro::waitFor(probing);
        for (const LogEntry &e : manager->log())
            if (e.text.startsWith("ON-DEVICE VISION: "))
                return e.text;
        return {};
    }
    LogEntry::Level visionLevel() const
    {
        for (const LogEntry &e : manager->log())
            if (e.text.startsWith("ON-DEVICE VISION: "))
                return e.level;
        return LogEntry::Level::info;
    }
    void scanAndWait(const QImage &img)
    {
        auto scanning = manager->intel()->scan(img, "NET-01");
        QCoro::waitFor(scanning);
    }
    QStringList texts(const QString &needle) const
    {
        QStringList out;
        for (const LogEntry &e : manager->log())
            if (e.text.startsWith(needle))
                out.prepend(e.text);
        return out;
    }
    std::unique_ptr<OpenCvVision> vision;
};
} // namespace

TEST_F(VisionEngine, ProbeLineSaysWhatTheClassifierAllows)
{
    ASSERT_TRUE(modelPresent());
    const QString model = places.configFile("models/classifier.onnx"), labels = places.configFile("models/classifier.txt");
    start(withModel(detectorModel));
    EXPECT_EQ(visionLine(), "ON-DEVICE VISION: ON · PEOPLE + ANIMALS · NO CLASSIFIER");

    QDir().mkpath(places.configFile("models"));
    QFile junk(model);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a model");
    junk.close();
    start(withModel(detectorModel));
    EXPECT_EQ(visionLine(), "ON-DEVICE VISION: ON · PEOPLE + ANIMALS · CLASSIFIER UNREADABLE");

    ASSERT_TRUE(writeClassifier(model, labels, "logits"));
    start(withModel(detectorModel));
    EXPECT_EQ(visionLine(), "ON-DEVICE VISION: ON · OBJECTS + PEOPLE + ANIMALS");
}

TEST_F(VisionEngine, WithoutTheDetectorsModelTheProbeLineSaysTheClassicDetectorsRun)
{
    start(withModel(places.configFile("nowhere/nanodet.onnx")));
    EXPECT_EQ(visionLine(), "ON-DEVICE VISION: ON · PEOPLE + ANIMALS · NO CLASSIFIER · CLASSIC DETECTORS — NANODET MODEL MISSING");
    EXPECT_EQ(visionLevel(), LogEntry::Level::warn);

    QDir().mkpath(places.configFile("models"));
    QFile junk(places.configFile("models/nanodet.onnx"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a model");
    junk.close();
    start(withModel(places.configFile("models/nanodet.onnx")));
    EXPECT_EQ(visionLine(),
              "ON-DEVICE VISION: ON · PEOPLE + ANIMALS · NO CLASSIFIER · CLASSIC DETECTORS — NANODET MODEL UNREADABLE");
    EXPECT_EQ(visionLevel(), LogEntry::Level::warn);

    ASSERT_TRUE(modelPresent());
    start(withModel(detectorModel));
    visionLine();
    EXPECT_EQ(visionLevel(), LogEntry::Level::ok);
}

TEST_F(VisionEngine, APersonInViewFromTheFirstFrameIsAnnouncedAfterTheSecondScan)
{
    ASSERT_TRUE(modelPresent());
    start(withModel(detectorModel));
    wall({"A"});
    const QImage player = sample("messi5.jpg");
    scanAndWait(player);
    EXPECT_TRUE(texts("PERSON SEEN").isEmpty()) << "one scan is not enough";
    clock.advance(2);
    scanAndWait(player);
    EXPECT_EQ(texts("PERSON SEEN"), QStringList{"PERSON SEEN x1 [NET-01]"});
}

TEST_F(VisionEngine, APersonCloseToTheLensIsAnnouncedWhileTheCameraPans)
{
    // The step back that tells a face in a picture from a person keeps
    // someone who fills the picture a person.
    ASSERT_TRUE(modelPresent());
    start(withModel(detectorModel));
    wall({"A"});
    const QImage player = sample("messi5.jpg");
    for (int i = 0; i < 3; ++i) {
        scanAndWait(faintNoise(filling(player, 0.3 + 0.03 * i, 0.5, 0.5 - 0.03 * i), quint32(i + 1)));
        clock.advance(2);
    }
    EXPECT_EQ(texts("PERSON SEEN"), QStringList{"PERSON SEEN x1 [NET-01]"});
}

TEST_F(VisionEngine, APeopleFreeSceneHeldStillIsNeverAnnounced)
{
    ASSERT_TRUE(modelPresent());
    start(withModel(detectorModel));
    wall({"A"});
    // Pictures, at widths, where the model sees a person or an animal above
    // its floor though there is none: a texture, a drawing, a painting the
    // model takes for a dog. Found every scan, they keep the model reading
    // every scan; only the margins for what does not move keep them quiet.
    struct Held
    {
        const char *name;
        int width;
    };
    CocoDetector model;
    ASSERT_EQ(model.load(detectorModel), CocoDetector::State::ready);
    for (const Held &h : {Held{"butterfly.jpg", 640}, Held{"opencv-logo.png", 800}, Held{"starry_night.jpg", 320}}) {
        SCOPED_TRACE(h.name);
        const QImage img = sample(h.name).scaledToWidth(h.width, Qt::SmoothTransformation);
        EXPECT_FALSE(model.detect(img, DetectorScores::animalFloor, DetectorScores::detectorFloor).isEmpty())
            << "the model sees nothing here";
        for (int i = 0; i < 6; ++i) {
            scanAndWait(img);
            clock.advance(2);
        }
        clock.advance(60);
    }
    EXPECT_TRUE(texts("PERSON SEEN").isEmpty());
    EXPECT_TRUE(texts("ANIMAL SEEN").isEmpty());
}

TEST_F(VisionEngine, AnAnimalCloseToTheLensIsAnnouncedOnceTheEvidenceHoldsAndAPaintingNever)
{
    // A picture filling the camera's view, scanned 2 s apart with a sensor's
    // faint noise; the lines after each scan.
    ASSERT_TRUE(modelPresent());
    start(withModel(detectorModel));
    wall({"A"});
    const QImage cat = catPicture(), painting = sample("starry_night.jpg"), baboon = sample("baboon.jpg");
    // A few per cent of the picture a scan, nearer and further.
    const auto panned = [](const QImage &picture, int i) {
        const double at = i * 0.3;
        return filling(picture, 0.5 + 0.1 * std::sin(at), 0.5 + 0.08 * std::cos(at * 0.7), 0.85 + 0.1 * std::sin(at * 0.5));
    };
    // A cat's face so close that the model sees a person there, surer than
    // the faint animal at the same place (CC0, from scikit-image's data).
    const QImage face(QStringLiteral(KESTREL_TEST_DATA "/chelsea.jpg"));
    ASSERT_FALSE(face.isNull());
    struct Case
    {
        const char *name;
        std::function<QImage(int)> frame; // of each scan
        int scans;
        QStringList lines; // the animal lines, once all scans are done
    };
    const QList<Case> cases = {
        {"a cat held still", [&](int) { return filling(cat); }, 3, {"ANIMAL SEEN: CAT [NET-01]"}},
        // A few pixels a scan, and closer.
        {"a cat moving slowly", [&](int i) { return filling(cat, 0.47 + 0.02 * i, 0.5, 0.95 - 0.03 * i); }, 3,
         {"ANIMAL SEEN: CAT [NET-01]"}},
        {"a cat's face held still", [&](int) { return filling(face, 0.5, 0.5, 0.77); }, 3, {"ANIMAL SEEN: CAT [NET-01]"}},
        {"a cat's face panned across", [&](int i) { return filling(face, 0.45 + 0.03 * i, 0.5, 0.8 - 0.02 * i); }, 3,
         {"ANIMAL SEEN: CAT [NET-01]"}},
        {"a painting", [&](int) { return filling(painting); }, 8, {}},
        // Every box moves with a panning camera.
        {"a painting panned across", [&](int i) { return filling(painting, 0.35 + 0.04 * i, 0.5, 0.9 - 0.02 * i); }, 8, {}},
        // A face the model takes for a person's while the camera pans over it.
        {"a baboon's face panned across", [&](int i) { return panned(baboon, i); }, 15, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = texts("ANIMAL SEEN");
        for (int i = 0; i < c.scans; ++i) {
            scanAndWait(faintNoise(c.frame(i), quint32(i + 1)));
            clock.advance(2);
        }
        QStringList lines = texts("ANIMAL SEEN");
        for (const QString &old : before)
            lines.removeOne(old);
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(texts("PERSON SEEN").isEmpty());
        clock.advance(60);
    }
}

TEST_F(VisionEngine, ScanPublishesClassifierLabelsFromTheRealBackend)
{
    const QString model = places.configFile("models/classifier.onnx"), labels = places.configFile("models/classifier.txt");
    QDir().mkpath(places.configFile("models"));
    ASSERT_TRUE(writeClassifier(model, labels, "softmax"));
    start(OpenCvVision::standardPaths(places));
    auto scanning = manager->intel()->scan(solid(Qt::red, 640, 360), "CAM-01");
    QCoro::waitFor(scanning);
    ASSERT_FALSE(manager->intel()->labels().isEmpty());
    EXPECT_EQ(manager->intel()->labels().first().name, "RED THING");
    EXPECT_GT(manager->intel()->labels().first().confidence, 0.9);
    EXPECT_EQ(manager->intel()->humanCount(), 0);
}

#include "intel/IntelEnv.h"
#include "intel/CloudAnalyst.h"
#include "feeds/CameraFeed.h"
#include "feeds/Frame.h"
#include "missions/MissionStore.h"
#include "ui/panels/SceneIntelPanel.h"
#include <algorithm>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {
using Findings = VisionBackend::Findings;
using Step = ScriptedVision::Step;

class Scan : public IntelEnv
{
protected:
    // Every camera live with a picture to save, under a mission that
    // watches animals: an animal's line saves a frame.
    void watchAnimals()
    {
        MissionSpec pets = MissionSpec::fallback();
        pets.directive = "Watch the cat.";
        manager->mission()->upsert(pets);
        manager->mission()->activate(pets.id);
        ASSERT_TRUE(manager->mission()->tracksAnimals());
        auto picture = Frame::allocate(Frame::Format::BGRA, 240, 140);
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 240 * 4; ++x)
                picture->mutablePlane(0)[y * picture->stride(0) + x] = uint8_t((x / 40 + y / 10) % 2 ? 100 : 40);
        for (CameraFeed *f : manager->feeds()) {
            f->setStatus(CameraFeed::Status::live);
            f->setLatestFrame(picture);
        }
    }
};
} // namespace

TEST_F(Scan, PresenceHoldsThroughFiveEmptyScansAndReportsEachChangeOnce)
{
    struct Case
    {
        const char *name;
        QList<Step> steps;
        QList<bool> present; // after each scan
        QStringList posts;   // presence lines, oldest first
    };
    const QList<Case> cases = {
        {"one person, then seven empty scans",
         {ScriptedVision::people(1), ScriptedVision::people(0)},
         {true, true, true, true, true, true, false, false},
         {"PERSON SEEN x1 [NET-01]", "NO ONE IN VIEW [NET-01]"}},
        {"a person returns before the sixth empty scan",
         {ScriptedVision::people(1), ScriptedVision::people(0), ScriptedVision::people(0), ScriptedVision::people(2),
          ScriptedVision::people(0)},
         {true, true, true, true, true, true, true, true, true, false},
         {"PERSON SEEN x1 [NET-01]", "NO ONE IN VIEW [NET-01]"}},
        {"failed analyses count as empty scans",
         {ScriptedVision::people(3), ScriptedVision::throws()},
         {true, true, true, true, true, true, false},
         {"PERSON SEEN x3 [NET-01]", "NO ONE IN VIEW [NET-01]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wall({"A"});
        intel()->host = manager.get();
        vision.play(c.steps);
        for (qsizetype i = 0; i < c.present.size(); ++i) {
            scan();
            EXPECT_EQ(intel()->humanPresent(), c.present[i]) << "after scan " << i + 1;
        }
        QStringList lines = logTexts("PERSON SEEN");
        lines += logTexts("NO ONE IN VIEW");
        EXPECT_EQ(lines, c.posts);
    }
}

TEST_F(Scan, ArrivalAndDepartureReachTheControllerWithTheSourceCamera)
{
    vision.play({ScriptedVision::people(2), ScriptedVision::people(0)});
    scan("NET-02");
    EXPECT_EQ(intel()->humanCount(), 2);
    for (const LogEntry &e : manager->log())
        if (e.text.startsWith("PERSON SEEN")) {
            EXPECT_EQ(e.level, LogEntry::Level::alert);
        }
    ASSERT_TRUE(waitUntil([&] { return activityTexts().join("|").contains("A person entered the frame on the B."); }));
    for (int i = 0; i < 6; ++i)
        scan("NET-02");
    EXPECT_EQ(intel()->humanCount(), 0);
    EXPECT_TRUE(activityTexts().contains("No one is visible anymore on the B."));
    EXPECT_EQ(logTexts("NO ONE IN VIEW"), QStringList{"NO ONE IN VIEW [NET-02]"});
}

TEST_F(Scan, TheBackendRemembersCamerasByFeedIdAndForgetsOnesThatLeave)
{
    // Short codes pass from camera to camera; ids do not.
    scan("NET-02");
    scan("NET-01");
    EXPECT_EQ(vision.cameras(), (QStringList{idOf("B"), idOf("A")}));
    EXPECT_TRUE(vision.forgotten().isEmpty());
    manager->removeFeed(manager->feeds().first());
    EXPECT_EQ(vision.forgotten(), QStringList{idOf("A")});
}

// A camera scanned scan after scan, sending all along, is followed: however
// late a busy machine's next scan comes, it is no first look. Another camera
// scanned between, or nothing sent since its last scan, it is not.
TEST_F(Scan, TheBackendIsToldWhetherACameraIsFollowedScanAfterScan)
{
    const struct
    {
        const char *code;
        bool sent; // a picture since the last scan
    } scans[] = {{"NET-01", true}, {"NET-01", true}, {"NET-02", true}, {"NET-01", true},
                 {"NET-01", true}, {"NET-01", false}, {"NET-01", true}};
    for (const auto &s : scans) {
        clock.advance(9);
        if (s.sent)
            manager->feeds()[s.code == QStringLiteral("NET-01") ? 0 : 1]->keepPicture(nullptr, "picture", nullptr);
        clock.advance(1);
        scan(s.code);
    }
    EXPECT_EQ(vision.followed(), (QList<bool>{false, true, false, false, true, false, true}));
}

TEST_F(Scan, MarksAreOrderedNamedAndObjectsSkipOverlapsAndSmallCrops)
{
    Findings f;
    f.people = {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1)};
    f.animals = {{QRectF(0.2, 0.2, 0.2, 0.2), {}, 0.46}, {QRectF(0.6, 0.6, 0.3, 0.3), {{"dog", 0.7}, {"cat", 0.2}}, 0.5}};
    // Against the first person (area 0.5): (0,0,0.5,0.5) has an IoU of 0.5
    // and is skipped; (0,0,0.5,0.45) has 0.45 and is classified; a box 24 px
    // wide is too small to classify; a fourth box is never looked at.
    f.salient = {QRectF(0, 0, 0.5, 0.5), QRectF(0, 0, 0.5, 0.45), QRectF(0.5, 0.1, 0.09375, 0.5),
                 QRectF(0.3, 0.3, 0.3, 0.3)};
    ASSERT_DOUBLE_EQ(IntelEngine::iou(f.salient[0], f.people[0]), 0.5);
    ASSERT_LE(IntelEngine::iou(f.salient[1], f.people[0]), 0.45);
    ASSERT_GT(IntelEngine::iou(f.salient[1], f.people[0]), 0.449);
    vision.play({ScriptedVision::findings(f)});
    vision.setClassifier([](const QImage &) { return QVector<VisionBackend::Label>{{"dining_table", 0.6}}; });
    scan();

    const QVector<SceneMark> marks = intel()->marks();
    const QVector<SceneMark> expected = {
        {"human-0", QRectF(0, 0, 0.5, 1), "SUBJECT 01", 1.0, SceneMark::Kind::human},
        {"human-1", QRectF(0.5, 0, 0.5, 1), "SUBJECT 02", 1.0, SceneMark::Kind::human},
        {"animal-0", QRectF(0.2, 0.2, 0.2, 0.2), "ANIMAL", 0.46, SceneMark::Kind::animal}, // its box's score
        {"animal-1", QRectF(0.6, 0.6, 0.3, 0.3), "DOG", 0.7, SceneMark::Kind::animal},
        {"obj-0", QRectF(0, 0, 0.5, 0.45), "DINING TABLE", 0.6, SceneMark::Kind::object},
    };
    EXPECT_EQ(marks, expected);
    QStringList animals = intel()->animals();
    animals.sort();
    EXPECT_EQ(animals, (QStringList{"CAT", "DOG"})) << "every label of every animal, none for an unlabelled one";
    EXPECT_EQ(vision.crops().size(), 1) << "only the 0.45 box was cut out";
    EXPECT_EQ(intel()->marksFeedID(), idOf("A"));
}

TEST_F(Scan, CropsAreCutFromTheBottomLeftOriginAndNeedMoreThan24Pixels)
{
    const QImage img = frame(); // 256×128, red top half, blue bottom half
    QColor seen;
    QSize size;
    vision.setClassifier([&](const QImage &crop) {
        seen = crop.pixelColor(crop.width() / 2, crop.height() / 2);
        size = crop.size();
        return QVector<VisionBackend::Label>{{"thing", 0.5}};
    });
    // Bottom-left quarter in normalised coordinates is the lower, blue half.
    EXPECT_TRUE(IntelEngine::classifyCrop(vision, img, QRectF(0, 0, 0.5, 0.5)));
    EXPECT_EQ(seen, QColor(Qt::blue));
    EXPECT_EQ(size, QSize(128, 64));
    EXPECT_TRUE(IntelEngine::classifyCrop(vision, img, QRectF(0.5, 0.5, 0.5, 0.5)));
    EXPECT_EQ(seen, QColor(Qt::red));

    struct Case
    {
        QRectF rect;
        bool classified;
    };
    const QList<Case> cases = {
        {QRectF(0, 0, 24 / 256.0, 0.5), false},      // 24 px wide
        {QRectF(0, 0, 25 / 256.0, 0.5), true},       // 25 px
        {QRectF(0, 0, 0.5, 24 / 128.0), false},      // 24 px high
        {QRectF(0, 0, 0.5, 25 / 128.0), true},
        {QRectF(0.001, 0, 24 / 256.0, 0.5), true},   // widened to whole pixels: 25 px
        {QRectF(1.5, 0, 0.5, 0.5), false},           // outside the frame
    };
    for (const Case &c : cases)
        EXPECT_EQ(IntelEngine::classifyCrop(vision, img, c.rect).has_value(), c.classified) << c.rect.x() << "," << c.rect.width();

    vision.setClassifier([](const QImage &) { return QVector<VisionBackend::Label>{{"faint", 0.15}, {"next", 0.9}}; });
    EXPECT_EQ(IntelEngine::classifyCrop(vision, img, QRectF(0, 0, 0.5, 0.5)), std::make_pair(QString("NEXT"), 0.9))
        << "the first label above 0.15, in the classifier's order";
}

TEST_F(Scan, LabelsKeepTheFirstFiveAboveTwoTenthsInOrder)
{
    Findings f;
    f.labels = {{"living_room", 0.9}, {"sofa", 0.2}, {"lamp", 0.8}, {"a_b_c", 0.7}, {"rug", 0.21},
                {"plant", 0.6},       {"door", 0.5}, {"cup", 0.4}};
    vision.play({ScriptedVision::findings(f)});
    QSignalSpy changed(intel(), &IntelEngine::labelsChanged);
    scan();
    QStringList names;
    for (const SceneLabel &l : intel()->labels())
        names << l.name;
    EXPECT_EQ(names, (QStringList{"LIVING ROOM", "LAMP", "A B C", "RUG", "PLANT"}));
    EXPECT_DOUBLE_EQ(intel()->labels().first().confidence, 0.9);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(intel()->lastScan());
    EXPECT_EQ(*intel()->lastScan(), clock.now());
}

TEST_F(Scan, AnimalsAreAnnouncedWhenNotSeenInThePreviousScan)
{
    struct Case
    {
        const char *name;
        QList<QStringList> scans; // "": counted, not yet named
        QList<QStringList> lines; // names in each "ANIMAL SEEN" line, sorted
    };
    const QList<Case> cases = {
        {"stays in view", {{"DOG"}, {"DOG"}}, {{"DOG"}}},
        {"leaves and returns", {{"DOG"}, {}, {"DOG"}}, {{"DOG"}, {"DOG"}}},
        {"joined by another", {{"DOG"}, {"DOG", "CAT"}}, {{"DOG"}, {"CAT", "DOG"}}},
        {"counted before it is named: announced, then named once", {{""}, {""}, {"CAT"}, {"CAT"}, {"CAT"}},
         {{"ANIMAL"}, {"CAT"}}},
        {"named while a named one stays", {{"DOG"}, {"DOG", ""}, {"DOG", "CAT"}}, {{"DOG"}, {"ANIMAL", "DOG"}, {"CAT"}}},
        {"an unnamed one that left comes back named: a new arrival", {{""}, {}, {"CAT"}}, {{"ANIMAL"}, {"CAT"}}},
        {"one unnamed stays unnamed", {{""}, {""}, {""}}, {{"ANIMAL"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wall({"A"});
        intel()->host = manager.get();
        QList<Step> steps;
        for (const QStringList &s : c.scans)
            steps << ScriptedVision::animals(s);
        steps << ScriptedVision::people(0);
        vision.play(steps);
        for (qsizetype i = 0; i < c.scans.size(); ++i)
            scan();
        QList<QStringList> lines;
        for (QString line : logTexts("ANIMAL SEEN: ")) {
            EXPECT_TRUE(line.endsWith(" [NET-01]"));
            line = line.mid(QString("ANIMAL SEEN: ").size()).chopped(QString(" [NET-01]").size());
            QStringList names = line.split(", ");
            names.sort();
            lines << names;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(Scan, AnAnimalAnnouncedBeforeItIsNamedIsSavedOnceAndItsNameToldOnce)
{
    watchAnimals();

    vision.play({ScriptedVision::animals({""}), ScriptedVision::animals({""}), ScriptedVision::animals({"CAT"})});
    for (int i = 0; i < 5; ++i) {
        scan();
        clock.advance(2);
        ASSERT_TRUE(waitUntil([&] { return !manager->activity().isEmpty(); })) << "the frame is saved between scans";
    }
    ASSERT_TRUE(waitUntil([&] { return manager->activity().size() >= 2; }));
    QCoreApplication::processEvents();
    QStringList said = activityTexts();
    std::reverse(said.begin(), said.end());
    EXPECT_EQ(said, (QStringList{"Animal spotted on the A: animal. Snapshot saved — click to view.",
                                 "Animal spotted on the A: cat."}));
    ASSERT_EQ(manager->snapshots().size(), 1);
    EXPECT_EQ(manager->snapshots().first().trigger, "ANIMAL ANIMAL");
    EXPECT_EQ(logTexts("ANIMAL SEEN: "), (QStringList{"ANIMAL SEEN: ANIMAL [NET-01]", "ANIMAL SEEN: CAT [NET-01]"}));
}

// What a camera's animals were is that camera's own: another camera's
// animals neither hide its arrivals nor make one it never announced a name
// told without a capture.
TEST_F(Scan, EachCameraAnnouncesItsOwnAnimals)
{
    struct Look
    {
        QString code;
        QStringList names; // "": counted, not yet named
        bool stoppedBefore = false; // the camera was not live before this scan
    };
    struct Case
    {
        const char *name;
        QList<Look> scans;
        QStringList lines; // "ANIMAL SEEN" lines, oldest first
        QStringList saved; // camera and trigger of each frame saved, in any order
    };
    const QList<Case> cases = {
        {"an unnamed animal on A, then B's dog named at its first scan: B's own arrival",
         {{"NET-01", {""}}, {"NET-02", {"DOG"}}},
         {"ANIMAL SEEN: ANIMAL [NET-01]", "ANIMAL SEEN: DOG [NET-02]"},
         {"NET-01 ANIMAL ANIMAL", "NET-02 ANIMAL DOG"}},
        {"a dog on A, then a dog on B: both announced",
         {{"NET-01", {"DOG"}}, {"NET-02", {"DOG"}}},
         {"ANIMAL SEEN: DOG [NET-01]", "ANIMAL SEEN: DOG [NET-02]"},
         {"NET-01 ANIMAL DOG", "NET-02 ANIMAL DOG"}},
        {"back on A, whose dog stayed: nothing new there",
         {{"NET-01", {"DOG"}}, {"NET-02", {"DOG"}}, {"NET-01", {"DOG"}}},
         {"ANIMAL SEEN: DOG [NET-01]", "ANIMAL SEEN: DOG [NET-02]"},
         {"NET-01 ANIMAL DOG", "NET-02 ANIMAL DOG"}},
        {"A stopped for half a minute while B was scanned: its dog is looked at afresh",
         {{"NET-01", {"DOG"}}, {"NET-02", {"DOG"}}, {"NET-01", {"DOG"}, true}},
         {"ANIMAL SEEN: DOG [NET-01]", "ANIMAL SEEN: DOG [NET-02]", "ANIMAL SEEN: DOG [NET-01]"},
         {"NET-01 ANIMAL DOG", "NET-02 ANIMAL DOG"}}, // A's second is within its hold
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wall({"A", "B"});
        intel()->host = manager.get();
        watchAnimals();
        QList<Step> steps;
        for (const Look &l : c.scans)
            steps << ScriptedVision::animals(l.names);
        steps << ScriptedVision::people(0);
        vision.play(steps);
        for (const Look &l : c.scans) {
            if (l.stoppedBefore) {
                intel()->cameraNotLive(idOf(l.code == "NET-01" ? "A" : "B"));
                clock.advance(30);
            }
            scan(l.code);
            clock.advance(2);
        }
        ASSERT_TRUE(waitUntil([&] { return manager->activity().size() >= c.lines.size(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(logTexts("ANIMAL SEEN: "), c.lines);
        QStringList saved;
        for (const Snapshot &s : manager->snapshots())
            saved << s.code + " " + s.trigger;
        saved.sort();
        EXPECT_EQ(saved, c.saved);
    }
}

// An animal not yet named is on what is kept and shown of the scene: the
// saved frame's sidecar and the SCENE INTEL panel, beside named ones too.
TEST_F(Scan, AnAnimalNotYetNamedIsOnItsEvidenceAndInThePanel)
{
    watchAnimals();
    SceneIntelPanel panel(intel());
    Findings f;
    f.animals = {{QRectF(0.2, 0.1, 0.5, 0.6), {}, 0.47}};
    vision.play({ScriptedVision::findings(f)});
    scan();
    ASSERT_TRUE(waitUntil([&] { return manager->snapshots().size() == 1; }));
    QFile side(QString(manager->snapshots().first().url).replace(".jpg", ".json"));
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(side.readAll()).object()["animals"].toArray(), QJsonArray{"ANIMAL"});
    const auto animalsRow = [&] {
        for (const auto &[left, right] : panel.lines())
            if (left == "ANIMALS")
                return right;
        return QString("(no row)");
    };
    EXPECT_EQ(animalsRow(), "ANIMAL");

    f.animals.append({QRectF(0.75, 0.1, 0.2, 0.2), {{"cat", 0.6}}, 0.5});
    vision.play({ScriptedVision::findings(f)});
    scan();
    EXPECT_EQ(animalsRow(), "ANIMAL CAT");
}

TEST_F(Scan, IntimateLabelsAskForOneForcedAnalysisEvery180Seconds)
{
    CameraFeed *a = manager->feeds().first();
    a->setStatus(CameraFeed::Status::live);
    auto f = Frame::allocate(Frame::Format::BGRA, 320, 180);
    std::fill(f->mutablePlane(0), f->mutablePlane(0) + f->stride(0) * 180, uint8_t(90));
    a->setLatestFrame(f);
    manager->analyst()->setStandIn(true, false);
    Findings swim;
    swim.labels = {{"beach", 0.9}, {"swimsuit", 0.5}};
    vision.play({ScriptedVision::findings(swim)});

    const auto asked = [&] {
        int n = 0;
        for (const CloudAnalyst::Request &r : manager->analyst()->handedRequests())
            n += r.trigger == "INTIMATE SCENE";
        return n;
    };
    scan();
    ASSERT_TRUE(waitUntil([&] { return asked() == 1; })) << "the first matching scan asks at once";
    clock.advance(90.0);
    scan();
    clock.advance(90.0);
    scan();
    EXPECT_FALSE(waitUntil([&] { return asked() > 1; }, 300)) << "not within 180 s of the last request";
    clock.advance(0.001);
    scan();
    EXPECT_TRUE(waitUntil([&] { return asked() == 2; }));

    Findings plain;
    plain.labels = {{"SWIMMING_POOL", 0.9}, {"nudibranch", 0.9}};
    vision.play({ScriptedVision::findings(plain)});
    clock.advance(200);
    scan();
    EXPECT_FALSE(waitUntil([&] { return asked() > 2; }, 300)) << "no term in these labels";
}

TEST_F(Scan, AScanWhileOneRunsIsDroppedAndTheFirstFinishes)
{
    vision.play({ScriptedVision::people(1), ScriptedVision::people(4)});
    vision.hold();
    auto first = intel()->scan(frame(), "NET-01");
    ASSERT_TRUE(waitUntil([&] { return vision.analyses() == 1; }));
    auto second = intel()->scan(frame(), "NET-02");
    EXPECT_TRUE(second.isReady()) << "the second call returns at once";
    EXPECT_EQ(intel()->humanCount(), 0);
    vision.release();
    QCoro::waitFor(first);
    EXPECT_EQ(vision.analyses(), 1);
    EXPECT_EQ(intel()->humanCount(), 1);
    EXPECT_EQ(intel()->marksFeedID(), idOf("A"));
    EXPECT_EQ(logTexts("PERSON SEEN"), QStringList{"PERSON SEEN x1 [NET-01]"});

    vision.release(); // the gate stays open for the next scan
    scan("NET-02");
    EXPECT_EQ(intel()->humanCount(), 4) << "scanning resumes after the dropped call";
}

TEST_F(Scan, WithoutAControllerTheScanPublishesAndStillCounts)
{
    intel()->host = nullptr;
    vision.play({ScriptedVision::people(1), ScriptedVision::people(0)});
    for (int i = 0; i < 6; ++i)
        scan();
    EXPECT_TRUE(intel()->humanPresent());
    scan();
    EXPECT_FALSE(intel()->humanPresent());
    EXPECT_EQ(intel()->marksFeedID(), std::nullopt);
    EXPECT_TRUE(logTexts("PERSON SEEN").isEmpty());
}

// Presence is of the scanned camera: after a change of camera the old one's
// people are neither cleared on the new one nor carried over to it.
TEST_F(Scan, AChangeOfScannedCameraResetsPresenceWithoutALine)
{
    struct Case
    {
        const char *name;
        QList<std::pair<QString, Step>> scans; // camera, what it sees
        QStringList posts;                     // presence lines, in any order
        QStringList narrated;                  // presence narration, in any order
        bool presentAfter;
    };
    const Step nobody = ScriptedVision::people(0), two = ScriptedVision::people(2);
    const auto repeat = [](const QString &code, const Step &s, int n) {
        QList<std::pair<QString, Step>> out;
        for (int i = 0; i < n; ++i)
            out.append({code, s});
        return out;
    };
    const QList<Case> cases = {
        {"people on A, then B empty for longer than presence holds",
         QList<std::pair<QString, Step>>{{"NET-01", two}} + repeat("NET-02", nobody, 8),
         {"PERSON SEEN x2 [NET-01]"},
         {"A person entered the frame on the A."},
         false},
        {"people on A, then people on B: a new arrival there",
         QList<std::pair<QString, Step>>{{"NET-01", two}, {"NET-02", two}},
         {"PERSON SEEN x2 [NET-01]", "PERSON SEEN x2 [NET-02]"},
         {"A person entered the frame on the A.", "A person entered the frame on the B."},
         true},
        {"back on A after B: its people are new again, and cleared on A",
         QList<std::pair<QString, Step>>{{"NET-01", two}, {"NET-02", nobody}, {"NET-01", two}}
             + repeat("NET-01", nobody, 6),
         {"PERSON SEEN x2 [NET-01]", "PERSON SEEN x2 [NET-01]", "NO ONE IN VIEW [NET-01]"},
         {"A person entered the frame on the A.", "A person entered the frame on the A.",
          "No one is visible anymore on the A."},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        wall({"A", "B"});
        intel()->host = manager.get();
        QList<Step> steps;
        for (const auto &s : c.scans)
            steps << s.second;
        steps << nobody;
        vision.play(steps);
        for (const auto &s : c.scans)
            scan(s.first);
        QStringList lines = logTexts("PERSON SEEN") + logTexts("NO ONE IN VIEW");
        lines.sort();
        QStringList posts = c.posts;
        posts.sort();
        EXPECT_EQ(lines, posts);
        QStringList said;
        ASSERT_TRUE(waitUntil([&] {
            said.clear();
            for (const QString &t : activityTexts())
                if (t.startsWith("A person entered") || t.startsWith("No one is visible"))
                    said.prepend(t.left(t.indexOf('.') + 1)); // without a snapshot remark
            return said.size() >= c.narrated.size();
        }));
        said.sort();
        QStringList narrated = c.narrated;
        narrated.sort();
        EXPECT_EQ(said, narrated);
        EXPECT_EQ(intel()->humanPresent(), c.presentAfter);
    }
}

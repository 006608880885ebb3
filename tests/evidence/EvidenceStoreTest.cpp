/*
 * Tests how EvidenceStore turns a shot into a JPEG and a JSON sidecar that share one base name. A
 * shot passes through naming, optional sealing, writing and pruning, and its result comes back to
 * the main thread through a callback. The static parts (slug, file name, sidecar text, pruning)
 * are tested directly, the rest through real saves into a folder under the test's home. The
 * failure tests hold the store to one rule: both files appear or neither does. File names depend
 * on the clock, so the tests pass in one they control.
 */
#include "core/EvidenceStore.h"
#include "fakes/TestEnv.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QThread>
#include <csignal>
#include <sys/resource.h>

namespace {

QImage solidFrame(QColor color, int w = 320, int h = 240)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// Builds a shot with fixed facts, so a test's file names differ only by time, trigger and number.
// The code CAM-01 shows up in them as cam-01. No seal is set, which means plain files.
EvidenceShot shot(const QString &trigger, QImage frame = solidFrame(Qt::darkGreen))
{
    EvidenceShot s;
    s.frame = std::move(frame);
    s.trigger = trigger;
    s.facts.code = "CAM-01";
    s.facts.device = "FRONT DOOR";
    s.facts.resolution = "320×240";
    return s;
}

// Hidden files are listed too, so a leftover temporary dot file would also break the tests that
// count files or expect none. A folder that does not exist gives an empty list.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives an empty array when the file can't be opened, so a comparison with expected bytes fails
// instead of crashing.
QByteArray head(const QString &path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// Each reading is one second after the previous one.
class SteppingClock final : public Clock
{
public:
    explicit SteppingClock(QDateTime start) : start(start), next(start) {}
    QDateTime now() const override
    {
        const QDateTime t = next;
        next = next.addSecs(1);
        return t;
    }
    // Derived from the readings taken so far without taking one itself: 1 before the first call of
    // now, 3001 after the third.
    qint64 steadyMs() const override { return start.msecsTo(next) + 1; }

private:
    const QDateTime start;
    // Mutable because now is const in the interface and yet has to move the time on.
    mutable QDateTime next;
};

class EvidenceStoreTest : public TestEnv
{
protected:
    QString dir() const { return home() + "/Pictures/Kestrel"; }

    // Saves one shot and waits for its result, checking that the callback runs on the main thread.
    // The owner is declared after got and so is destroyed first: if the wait times out, a late
    // result finds its receiver gone and can't write into a dead variable. A timeout fails the
    // test and returns a default result.
    EvidenceResult saveAndWait(EvidenceStore &store, EvidenceShot s)
    {
        std::optional<EvidenceResult> got;
        QObject owner;
        store.save(std::move(s), &owner, [&](const EvidenceResult &r) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            got = r;
        });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        return got.value_or(EvidenceResult{});
    }
};

} // namespace

TEST(EvidenceNames, SlugTable)
{
    struct Row { QString trigger; QString slug; };
    // Letters, marks and digits of any script are kept in lower case; each run of other characters
    // becomes one dash, and dashes at either end are dropped. So "ANIMAL DOG, CAT" has one dash
    // for the comma and space together, and a trigger with nothing to keep gives an empty slug.
    const Row rows[] = {
        {"MANUAL", "manual"},
        {"MOTION Δ37%", "motion-δ37"},
        {"AUDIO -12dB", "audio-12db"},
        {"ANIMAL DOG, CAT", "animal-dog-cat"},
        {"ANIMAL dog+cat", "animal-dog-cat"},
        {"MISSION पैकेज आया", "mission-पैकेज-आया"},   // vowel signs are marks and stay
        {"MISSION ०१२ डिलीवरी", "mission-०१२-डिलीवरी"}, // Devanagari digits stay
        {"PERSON 🙂 !!", "person"},
        {"  --MOTIONLESS--  ", "motionless"},
        {"%%% ...", ""},
        {"", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(EvidenceStore::slug(r.trigger), r.slug) << qPrintable(r.trigger);
}

TEST(EvidenceNames, LongSubjectsAreCappedOnCharacterBoundaries)
{
    // Lengths are counted in UTF-16 units. Each U+1D400 takes two, so the third subject has 8 +
    // 200 = 208 units although it shows only 108 characters.
    const QString subjects[] = {
        "MISSION " + QString("DELIVERY VAN AT THE GATE ").repeated(12), // 300 characters
        "MISSION " + QString("डिलीवरी वाहन ").repeated(25),
        "MISSION " + QString::fromUcs4(U"\U0001D400").repeated(100), // outside the BMP
    };
    for (const QString &trigger : subjects) {
        const QString s = EvidenceStore::slug(trigger);
        EXPECT_LE(s.size(), EvidenceStore::slugLimit);
        // The slug may end a little below the limit, because a cut moves back to a whole character
        // and a dash at the end is dropped.
        EXPECT_GE(s.size(), EvidenceStore::slugLimit - 8);
        EXPECT_TRUE(s.startsWith("mission-"));
        EXPECT_FALSE(s.endsWith('-'));
        // The cut must not split a letter from its marks or a surrogate pair.
        QString whole = trigger.toLower();
        // Rebuilds the slug as it would be without a cap. These subjects hold only letters, marks
        // and single spaces, so lower case and dashes are enough, and the capped slug must be a
        // prefix of the result.
        whole.replace(' ', '-');
        whole = whole.left(whole.size() - (whole.endsWith('-') ? 1 : 0));
        ASSERT_TRUE(whole.startsWith(s)) << qPrintable(s);
        QTextBoundaryFinder bounds(QTextBoundaryFinder::Grapheme, whole);
        bounds.setPosition(s.size());
        EXPECT_TRUE(bounds.isAtBoundary()) << qPrintable(s);
    }
}

TEST(EvidenceNames, FileNames)
{
    // The 820 ms do not reach the name: the stamp is cut to whole seconds, 090507. An empty slug
    // still leaves its dash before the extension, and a number is added after the slug.
    const QDateTime t(QDate(2026, 3, 14), QTime(9, 5, 7, 820));
    EXPECT_EQ(EvidenceStore::frameFileName("CAM-02", t, "MOTION Δ37%"), "kestrel-cam-02-20260314-090507-motion-δ37.jpg");
    EXPECT_EQ(EvidenceStore::frameFileName("NET-01", t, "?!"), "kestrel-net-01-20260314-090507-.jpg");
    EXPECT_EQ(EvidenceStore::frameFileName("CAM-01", t, "PERSON", 2), "kestrel-cam-01-20260314-090507-person-2.jpg");
}

TEST_F(EvidenceStoreTest, SavesJpegAndSidecarOffTheMainThread)
{
    // Starts two seconds before midnight so that the three readings can be told apart: 23:59:58 in
    // the name, 23:59:59 in the sidecar, and 00:00:00 of the next day in the result.
    SteppingClock stepping(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58)));
    EvidenceStore store(dir(), &stepping);
    QThread *sealThread = nullptr;
    EvidenceShot s = shot("PERSON", solidFrame(QColor(200, 30, 30), 1920, 1080));
    // Returns the bytes unchanged; it is here only to record which thread does the work.
    s.seal = [&](const QByteArray &plain) {
        sealThread = QThread::currentThread();
        return std::optional<QByteArray>(plain);
    };
    const EvidenceResult r = saveAndWait(store, s);

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_TRUE(r.error.isEmpty());
    // Name stamp, sidecar time and snapshot date are three readings in that order.
    EXPECT_EQ(r.fileName, "kestrel-cam-01-20260314-235958-person.jpg");
    EXPECT_EQ(r.path, dir() + "/" + r.fileName);
    EXPECT_EQ(r.date, QDateTime(QDate(2026, 3, 15), QTime(0, 0, 0)));
    const QJsonObject side = QJsonDocument::fromJson(head(dir() + "/kestrel-cam-01-20260314-235958-person.json", 1 << 16)).object();
    EXPECT_EQ(side["timestamp"].toString(), QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59)).toUTC().toString(Qt::ISODate));

    EXPECT_EQ(filesIn(dir()), QStringList({"kestrel-cam-01-20260314-235958-person.jpg", "kestrel-cam-01-20260314-235958-person.json"}));
    const QImage back(r.path);
    ASSERT_EQ(back.size(), QSize(1920, 1080));
    // JPEG is lossy, so the colour is compared with a tolerance.
    EXPECT_NEAR(back.pixelColor(960, 540).red(), 200, 4);
    EXPECT_EQ(r.thumbnail.width(), EvidenceStore::thumbnailWidth);
    EXPECT_NE(sealThread, nullptr);
    EXPECT_NE(sealThread, qApp->thread());
}

TEST_F(EvidenceStoreTest, SameFeedTriggerAndSecondNeverShareAName)
{
    // This clock stands still unless a test advances it, so all saves here fall in the same second
    // and want the same name.
    EvidenceStore store(dir(), &clock);
    const EvidenceResult a = saveAndWait(store, shot("PERSON", solidFrame(Qt::red)));
    const EvidenceResult b = saveAndWait(store, shot("PERSON", solidFrame(Qt::blue)));
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.fileName, "kestrel-cam-01-20260314-120000-person.jpg");
    EXPECT_EQ(b.fileName, "kestrel-cam-01-20260314-120000-person-2.jpg");
    EXPECT_GT(QImage(a.path).pixelColor(5, 5).red(), 200); // the first frame was not overwritten
    EXPECT_GT(QImage(b.path).pixelColor(5, 5).blue(), 200);
    EXPECT_TRUE(QFile::exists(dir() + "/kestrel-cam-01-20260314-120000-person-2.json"));

    // A leftover sidecar without its frame also holds its name.
    QFile orphan(dir() + "/kestrel-cam-01-20260314-120000-person-3.json");
    ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
    orphan.write("{}");
    orphan.close();
    const EvidenceResult c = saveAndWait(store, shot("PERSON"));
    EXPECT_EQ(c.fileName, "kestrel-cam-01-20260314-120000-person-4.jpg");
    EXPECT_EQ(head(orphan.fileName(), 10), "{}");
}

TEST_F(EvidenceStoreTest, ConcurrentWritersClaimDistinctNames)
{
    // Two stores share one folder but not their state, so a name has to be claimed on disk; a
    // counter kept in each store would hand out the same names twice.
    EvidenceStore first(dir(), &clock), second(dir(), &clock);
    int done = 0;
    QStringList paths;
    auto collect = [&](const EvidenceResult &r) {
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        paths << r.path;
        ++done;
    };
    for (int i = 0; i < 10; ++i) {
        first.save(shot("MANUAL"), nullptr, collect);
        second.save(shot("MANUAL"), nullptr, collect);
    }
    ASSERT_TRUE(waitUntil([&] { return done == 20; }));
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 20);
    // 20 frames and their 20 sidecars; fewer would mean that one save had overwritten another.
    EXPECT_EQ(filesIn(dir()).size(), 40);
}

TEST_F(EvidenceStoreTest, SidecarKeysTypesAndRounding)
{
    EvidenceFacts f;
    f.aiReport = "person at the door";
    f.animals = {"dog", "cat"};
    // The values -12.25, 0.0625 and 0.875 are exact in binary, so they are true halves at the
    // rounding step: -122.5 tenths becomes -123, giving -12.3; 62.5 thousandths becomes 63, giving
    // 0.063; 87.5 hundredths becomes 88, giving 0.88.
    f.audioDB = -12.25; // halves go away from zero
    f.cloudReport = "";
    f.cloudThreat = 7;
    f.code = "CAM-02";
    f.device = "GARDEN";
    f.humanCount = 2;
    f.humanPresent = true;
    f.luma = 0.0625;
    f.motion = 0.1234;
    f.nightVision = true;
    f.resolution = "1920×1080";
    f.sceneLabels = {{"outdoor", 0.875}, {"yard", 0.3333}};
    const QDateTime at = QDateTime(QDate(2026, 3, 14), QTime(12, 0, 5, 750), Qt::UTC);
    const QByteArray text = EvidenceStore::sidecarJson(f, "MOTION Δ37%", at);

    const QStringList order = {"ai_report", "animals", "audio_db", "cloud_report", "cloud_threat", "code",
                               "device", "human_count", "human_present", "luma", "motion", "night_vision",
                               "resolution", "scene_labels", "timestamp", "trigger"};
    // The order is checked in the raw text, since QJsonObject sorts its keys itself and would hide
    // a wrong order. Each key must start after the one before it.
    qsizetype last = -1;
    for (const QString &key : order) {
        const qsizetype at = text.indexOf("\"" + key.toUtf8() + "\"");
        EXPECT_GT(at, last) << qPrintable(key);
        last = at;
    }
    EXPECT_LT(text.indexOf("\"confidence\""), text.indexOf("\"label\""));
    EXPECT_TRUE(text.contains('\n')); // pretty-printed

    const QJsonObject o = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(o.keys(), order);
    EXPECT_EQ(o["ai_report"].toString(), "person at the door");
    EXPECT_EQ(o["animals"].toArray(), QJsonArray({"dog", "cat"}));
    EXPECT_DOUBLE_EQ(o["audio_db"].toDouble(), -12.3);
    EXPECT_EQ(o["cloud_report"], QJsonValue(""));
    EXPECT_EQ(o["cloud_threat"], QJsonValue(7));
    // Rounded values are written in their shortest form; integers without a fraction.
    for (const char *line : {"\"audio_db\": -12.3,", "\"luma\": 0.063,", "\"cloud_threat\": 7,"})
        EXPECT_TRUE(text.contains(line)) << line;
    EXPECT_EQ(o["code"].toString(), "CAM-02");
    EXPECT_EQ(o["device"].toString(), "GARDEN");
    EXPECT_EQ(o["human_count"], QJsonValue(2));
    EXPECT_EQ(o["human_present"], QJsonValue(true));
    EXPECT_DOUBLE_EQ(o["luma"].toDouble(), 0.063);
    EXPECT_DOUBLE_EQ(o["motion"].toDouble(), 0.123);
    EXPECT_EQ(o["night_vision"], QJsonValue(true));
    EXPECT_EQ(o["resolution"].toString(), "1920×1080");
    const QJsonArray labels = o["scene_labels"].toArray();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0].toObject().keys(), QStringList({"confidence", "label"}));
    EXPECT_DOUBLE_EQ(labels[0]["confidence"].toDouble(), 0.88);
    EXPECT_EQ(labels[0]["label"].toString(), "outdoor");
    EXPECT_DOUBLE_EQ(labels[1]["confidence"].toDouble(), 0.33);
    // The 750 ms are cut off, not rounded up to the next second.
    EXPECT_EQ(o["timestamp"].toString(), "2026-03-14T12:00:05Z");
    EXPECT_EQ(o["trigger"].toString(), "MOTION Δ37%");

    // Facts that were not filled in still produce their keys: lists as empty arrays and reports as
    // empty strings, so a reader need not handle missing ones.
    const QJsonObject empty = QJsonDocument::fromJson(EvidenceStore::sidecarJson({}, "", at)).object();
    EXPECT_TRUE(empty["animals"].isArray());
    EXPECT_TRUE(empty["scene_labels"].isArray());
    EXPECT_EQ(empty["ai_report"], QJsonValue(""));
}

TEST_F(EvidenceStoreTest, PruneKeepsNewestFramesAndTouchesNothingElse)
{
    QDir().mkpath(dir());
    auto touch = [&](const QString &name, int ageMinutes) {
        QFile f(dir() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush(); // a later flush would move the time again
        f.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(-60 * ageMinutes),
                      QFileDevice::FileModificationTime);
    };
    // Ages interleaved with names so name order is not age order.
    for (int i = 0; i < 405; ++i) {
        // 37 and 405 share no factor, so the ages are 0 to 404 with each used once. Files 0, 1 and
        // 11 get ages 0, 37 and 2, for example, which keeps name order from passing for age order.
        const int age = (i * 37) % 405;
        const QString base = QString("kestrel-cam-01-f%1").arg(i, 3, 10, QChar('0'));
        touch(base + ".jpg", age);
        if (age != 404) // the very oldest lost its sidecar already
            touch(base + ".json", age);
    }
    // Much older than any frame, so they would go first if pruning matched too loosely: a log, an
    // upper-case extension, .jpeg, a sidecar without a frame, and a name that is only an
    // extension.
    const QStringList bystanders = {"activity-20250101.log", "OLD.JPG", "frame.jpeg", "notes.json", ".jpg"};
    for (const QString &name : bystanders)
        touch(name, 100000);
    QDir().mkpath(dir() + "/ancient.jpg"); // a folder is never a frame

    // Ages 400 to 404 go. The count is of frames, not files, and the frame aged 404 counts
    // although it has no sidecar to remove.
    EXPECT_EQ(EvidenceStore::pruneEvidence(dir(), 400), 5);

    const QStringList left = filesIn(dir());
    int frames = 0;
    for (int i = 0; i < 405; ++i) {
        const int age = (i * 37) % 405;
        const QString base = QString("kestrel-cam-01-f%1").arg(i, 3, 10, QChar('0'));
        const bool kept = age < 400;
        EXPECT_EQ(left.contains(base + ".jpg"), kept) << age;
        if (age != 404) {
            EXPECT_EQ(left.contains(base + ".json"), kept) << age;
        }
        frames += kept;
    }
    EXPECT_EQ(frames, 400);
    for (const QString &name : bystanders)
        EXPECT_TRUE(left.contains(name)) << qPrintable(name);
    EXPECT_TRUE(QFileInfo(dir() + "/ancient.jpg").isDir());
    // A second run finds exactly 400 frames and removes nothing; a folder that does not exist
    // counts as empty.
    EXPECT_EQ(EvidenceStore::pruneEvidence(dir(), 400), 0);
    EXPECT_EQ(EvidenceStore::pruneEvidence(home() + "/missing", 400), 0);
}

TEST_F(EvidenceStoreTest, EverySavePrunesTheFolder)
{
    QDir().mkpath(dir());
    // Fills the folder to the limit with frames from 2025, one second apart, so the new save is
    // one too many and number 0 is the oldest.
    for (int i = 0; i < EvidenceStore::keepFrames; ++i) {
        QFile f(dir() + QString("/kestrel-cam-09-%1.jpg").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setFileTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i), QFileDevice::FileModificationTime);
    }
    EvidenceStore store(dir(), &clock);
    const EvidenceResult r = saveAndWait(store, shot("MANUAL"));
    // Waits for the store's work to end, so the checks below don't depend on whether pruning comes
    // before or after the result.
    store.waitForDone();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(QFile::exists(r.path));
    EXPECT_FALSE(QFile::exists(dir() + "/kestrel-cam-09-0.jpg"));
    EXPECT_EQ(QDir(dir()).entryList({"*.jpg"}, QDir::Files).size(), EvidenceStore::keepFrames);
}

TEST_F(EvidenceStoreTest, UnwritableFolderFailsAndLeavesNothing)
{
    QDir().mkpath(dir());
    QFile::setPermissions(dir(), QFile::ReadOwner | QFile::ExeOwner); // 0500
    QString target = dir();
    QFile probe(dir() + "/probe");
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Running as root ignores the mode: put the folder under a plain file instead.
        probe.close();
        probe.remove();
        QFile blocker(home() + "/blocker");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        // A path below a plain file can't be created by any user, root included.
        target = blocker.fileName() + "/Kestrel";
    }
    EvidenceStore store(target, &clock);
    const EvidenceResult r = saveAndWait(store, shot("PERSON"));
    // Write permission comes back before the checks, so that the folder can be removed again after
    // the test.
    QFile::setPermissions(dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_TRUE(r.thumbnail.isNull());
    EXPECT_TRUE(filesIn(dir()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target + "/kestrel-cam-01-20260314-120000-person.jpg"));
}

TEST_F(EvidenceStoreTest, WriteFailingHalfwayRemovesBothFiles)
{
    // A file-size limit stands in for a full disk: the frame fits, the sidecar does not.
    EvidenceStore store(dir(), &clock);
    EvidenceShot s = shot("PERSON", solidFrame(Qt::gray, 16, 16));
    // 24 characters times 400 make 9600 bytes, well over the 4096-byte limit set below, while a
    // 16×16 JPEG in one colour stays under it.
    s.facts.aiReport = QString("a long on-device report ").repeated(400);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ would end the test program by default, so it has to be ignored before the limit is
    // set; the write then fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. With the hard limit unchanged, the process may raise it
    // again afterwards. The limit covers the whole process, so it is lifted right after the save.
    rlimit small{4096, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const EvidenceResult r = saveAndWait(store, s);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("person.json")) << qPrintable(r.error);
    EXPECT_TRUE(filesIn(dir()).isEmpty()) << qPrintable(filesIn(dir()).join(", "));

    // A shot without a picture fails as well, with an error text and no sidecar left on its own.
    const EvidenceResult nothing = saveAndWait(store, shot("PERSON", QImage()));
    EXPECT_FALSE(nothing.ok);
    EXPECT_FALSE(nothing.error.isEmpty());
    EXPECT_TRUE(filesIn(dir()).isEmpty());
}

TEST_F(EvidenceStoreTest, OnlySealedBytesReachTheDisk)
{
    EvidenceStore store(dir(), &clock);
    int sealed = 0;
    EvidenceShot s = shot("MANUAL");
    s.seal = [&](const QByteArray &plain) {
        EXPECT_TRUE(filesIn(dir()).isEmpty()) << "sealed before anything is written";
        ++sealed;
        return std::optional<QByteArray>("KSV1" + plain);
    };
    const EvidenceResult r = saveAndWait(store, s);
    ASSERT_TRUE(r.ok);
    const QString json = dir() + "/kestrel-cam-01-20260314-120000-manual.json";
    EXPECT_EQ(sealed, 2);
    // Four bytes of prefix, then FF D8, the marker that starts every JPEG: the seal was given the
    // finished file contents, not raw pixels.
    EXPECT_EQ(head(r.path, 6), QByteArray("KSV1\xFF\xD8"));
    EXPECT_EQ(head(json, 5), "KSV1{");

    // A seal that fails leaves nothing at all, and says so.
    for (int failAt : {1, 2}) {
        // The seal runs twice per save, once for each file, so failing at call 1 and then at call
        // 2 covers both. The two files counted afterwards are those of the first, successful save.
        int calls = 0;
        s.seal = [&](const QByteArray &plain) {
            return ++calls == failAt ? std::nullopt : std::optional<QByteArray>("KSV1" + plain);
        };
        const EvidenceResult failed = saveAndWait(store, s);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.error, "SEALING FAILED — NOTHING WRITTEN");
        EXPECT_EQ(filesIn(dir()).size(), 2) << qPrintable(filesIn(dir()).join(", "));
    }

    // Without sealing both files are plain.
    const EvidenceResult plain = saveAndWait(store, shot("MANUAL"));
    EXPECT_EQ(head(plain.path, 2), QByteArray("\xFF\xD8"));
    // Number 2 is still free here, which shows that the two failed saves did not keep a name
    // claimed.
    EXPECT_EQ(head(dir() + "/kestrel-cam-01-20260314-120000-manual-2.json", 1), "{");
}

TEST_F(EvidenceStoreTest, ResultForAGoneReceiverIsDropped)
{
    EvidenceStore store(dir(), &clock);
    bool called = false;
    auto owner = std::make_unique<QObject>();
    store.save(shot("MANUAL"), owner.get(), [&](const EvidenceResult &) { called = true; });
    owner.reset();
    store.waitForDone();
    // Gives a result still waiting in the event queue its chance to arrive; without this the test
    // would pass even if the callback were merely late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(filesIn(dir()).size(), 2); // the files are still written
}

TEST_F(EvidenceStoreTest, LongDevanagariSubjectStillSaves)
{
    EvidenceStore store(dir(), &clock);
    const EvidenceResult r = saveAndWait(store, shot("MISSION " + QString("पैकेज डिलीवरी ").repeated(25)));
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    // Common file systems allow 255 bytes per name, not characters. Devanagari takes three bytes
    // per character in UTF-8, so a name can be short in characters and still too long on disk.
    EXPECT_LT(QFile::encodeName(r.fileName).size(), 255);
    EXPECT_TRUE(r.fileName.startsWith("kestrel-cam-01-20260314-120000-mission-पैकेज-डिलीवरी-"));
}

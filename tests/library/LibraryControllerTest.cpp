/*
 * Runs the controller's recording and clip library code against real files and checks the list,
 * log, activity and disk afterwards. SetUp hands the vault the test platform before the controller
 * is made, and TearDown drops the controller before the vault gets an empty one. A recording
 * starts through toggleRecording or autoClip, gets its frames from pumpNow and joins the list some
 * time after it stops, so the tests wait for the list before reading it. Two times are at work:
 * clock dates things, while delay fires the automatic stop. Listings go by modification time,
 * which the file helpers set.
 */
#include "core/ControllerEnv.h"
#include "fakes/ClipFixtures.h"
#include "fakes/FakeFileReveal.h"
#include "ops/ClipRecorder.h"
#include "ops/OpsEngine.h"
#include "ops/Vault.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace {
QString nameOf(const QString &path) { return QFileInfo(path).fileName(); }

// Creates or replaces a file with exactly these bytes and gives it the wanted age. False on a
// short write, a failed flush or a refused time.
bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QFile f(path);
    // The flush comes before the time is set: bytes still in the buffer would otherwise reach the
    // disk at close and move the modification time to the present.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    return f.setFileTime(modified, QFileDevice::FileModificationTime);
}

bool touch(const QString &path, const QDateTime &modified)
{
    // ReadWrite keeps the content; WriteOnly alone would cut the file to nothing. A missing file
    // is created empty.
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(modified, QFileDevice::FileModificationTime);
}

bool copyFile(const QString &from, const QString &to, const QDateTime &modified)
{
    // QFile::copy refuses to overwrite, so an earlier file of that name has to go first. The copy
    // is then given its own age, since the listings are ordered by it.
    QFile::remove(to);
    return QFile::copy(from, to) && touch(to, modified);
}
} // namespace

// The controller's recordings and library over the real recorder, vault and
// MP4 files, with the file manager faked.
class Library : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        platform.fileReveal = &reveal;
        Vault::configure(platform);
        make();
    }
    void TearDown() override
    {
        // The controller goes first, while the vault still has the platform it was working with.
        manager.reset();
        Vault::configure(Platform{});
        ControllerEnv::TearDown();
    }

    // Network feeds showing a still picture, which the recorder records.
    QList<CameraFeed *> pictureWall(const QStringList &names)
    {
        QList<CameraFeed *> feeds = wall(names);
        // The size matters: a recorded clip's poster is expected to be 320 by 240 too.
        QImage still(320, 240, QImage::Format_RGB32);
        still.fill(Qt::darkCyan);
        for (CameraFeed *f : feeds)
            f->setDisplayImage(still);
        return feeds;
    }
    // Index 0 is the newest line. Past the end it gives an empty string, so a missing line fails a
    // comparison instead of reading outside the list.
    QString logAt(int i) const { return i < manager->log().size() ? manager->log()[i].text : QString(); }
    void waitForClips(int n)
    {
        // Waits for equality, so a list that settles above n fails as well as one that never gets
        // there. The size is printed on failure.
        ASSERT_TRUE(waitUntil([&] { return manager->clips().size() == n; }, 20000)) << manager->clips().size();
    }
    QStringList vaultCopies() const
    {
        // Hidden files count too, so a leftover copy with a dotted name is seen. A folder that
        // does not exist lists as empty and passes as no copies.
        return QDir(places.privateTempDir() + "/kestrel-vault").entryList(QDir::Files | QDir::Hidden);
    }

    // Notes what the controller asks the file manager to show or open. The fixture is built anew
    // for each test, so the lists start empty.
    FakeFileReveal reveal;
};

TEST_F(Library, ManualRecordingStartsStopsAndListsItsClipSealedWhenSealingIsOn)
{
    CameraFeed *porch = pictureWall({"Porch"}).first();
    // Both passes run on one controller and the clips add up: the first ends with one clip, the
    // second with two, one of them sealed.
    for (const bool sealing : {false, true}) {
        SCOPED_TRACE(sealing ? "sealing on" : "sealing off");
        Vault::setSealingEnabled(sealing);
        clock.advance(1);

        manager->toggleRecording();
        ASSERT_TRUE(manager->recording());
        // The address is an optional and is read while the recording runs; the log, the clip and
        // the seal are later checked against this same path.
        const QString path = *manager->recorder()->url();
        EXPECT_EQ(logAt(0), "RECORDING STARTED " + porch->shortCode() + " → " + nameOf(path));
        EXPECT_EQ(manager->log()[0].level, LogEntry::Level::alert);
        const ActivityEntry started = manager->activity()[0];
        EXPECT_EQ(started.text, "Recording the " + porch->humanName() + " now.");
        EXPECT_EQ(started.level, LogEntry::Level::alert);
        EXPECT_EQ(started.source, porch->shortCode());

        const int frames = manager->recorder()->pumpNow(9);
        // Taken before the stop, because the clip is added only after it: 0 in the first pass, so
        // one clip is awaited, then 1, so two.
        const int before = int(manager->clips().size());
        manager->toggleRecording();
        waitForClips(before + 1);
        EXPECT_FALSE(manager->recording());
        EXPECT_EQ(logAt(0), "RECORDING SAVED → " + nameOf(path));
        EXPECT_EQ(manager->log()[0].level, LogEntry::Level::ok);
        const ActivityEntry saved = manager->activity()[0];
        EXPECT_EQ(saved.text, "Recording saved to ~/Videos/Kestrel.");
        EXPECT_EQ(saved.level, LogEntry::Level::ok);
        // The start names its camera as the source, but the saved entry has none.
        EXPECT_FALSE(saved.source);

        const Clip &clip = manager->clips().first();
        EXPECT_EQ(clip.url, path);
        EXPECT_EQ(clip.code, porch->shortCode());
        EXPECT_EQ(clip.trigger, "REC");
        // Length is frames over 30 a second: 9 frames make 0.3 s. The count pumpNow returns is
        // used, not the 9 asked for.
        EXPECT_NEAR(clip.duration, frames / 30.0, 0.001);
        EXPECT_EQ(clip.poster.size(), QSize(320, 240));
        EXPECT_EQ(clip.date, clock.now());
        EXPECT_EQ(Vault::isSealed(path), sealing);
        // The count is waited for on its own, as it need not be up to date the moment the list is.
        EXPECT_TRUE(waitUntil([&] { return manager->clipCount() == before + 1; }));
        EXPECT_GT(manager->storageBytes(), 0);
    }

    // A sealed clip found on disk is read through a plain copy that is gone afterwards.
    manager->setClips({});
    // With the list emptied, all that comes back has to be read from disk. That is why the trigger
    // is now CLIP and no longer REC: the reloaded clips do not carry it.
    manager->loadClips();
    waitForClips(2);
    for (const Clip &c : manager->clips()) {
        EXPECT_EQ(c.trigger, "CLIP");
        EXPECT_NEAR(c.duration, 0.3, 0.05);
        EXPECT_FALSE(c.poster.isNull());
    }
    // The two booleans add up as numbers, so 1 means exactly one sealed clip, whichever comes
    // first.
    EXPECT_EQ(Vault::isSealed(manager->clips()[0].url) + Vault::isSealed(manager->clips()[1].url), 1);
    EXPECT_TRUE(vaultCopies().isEmpty());
}

TEST_F(Library, ToggleWithoutAPrimaryFeedDoesNothing)
{
    // No wall was set up, so there is no feed to record.
    manager->toggleRecording();
    EXPECT_FALSE(manager->recording());
    EXPECT_FALSE(manager->recorder()->isRecording());
    EXPECT_TRUE(manager->log().isEmpty());
}

TEST_F(Library, AutoClipStopsItselfAfterTwelveSeconds)
{
    CameraFeed *yard = pictureWall({"Porch", "Yard"})[1];
    manager->ops()->setAutoClips(true);

    // The stop comes 12 s after the start although 3.0 is passed here: 11.9 leaves it running and
    // 0.1 more reaches 12.0. These steps are made on delay, not on clock.
    manager->autoClip(yard, 3.0);
    ASSERT_TRUE(manager->recording());
    const QString path = *manager->recorder()->url();
    const int frames = manager->recorder()->pumpNow(6);
    delay.advance(11.9);
    EXPECT_TRUE(manager->recorder()->isRecording());
    delay.advance(0.1);
    waitForClips(1);
    EXPECT_FALSE(manager->recording());
    EXPECT_EQ(logAt(0), "AUTO-CLIP SAVED → " + nameOf(path));
    EXPECT_EQ(manager->log()[0].level, LogEntry::Level::ok);
    // An automatic clip leaves log lines only; a recording by hand also adds to the activity.
    EXPECT_TRUE(manager->activity().isEmpty());
    const Clip &clip = manager->clips().first();
    EXPECT_EQ(clip.code, yard->shortCode());
    EXPECT_EQ(clip.trigger, "AUTO");
    EXPECT_NEAR(clip.duration, frames / 30.0, 0.001);
}

TEST_F(Library, AutoClipIsRefusedUnlessArmedEnabledAndIdle)
{
    CameraFeed *porch = pictureWall({"Porch"}).first();
    struct Case { const char *name; bool armed; bool autoClips; bool manualRunning; };
    // Each row breaks just one of the three conditions, so a refusal can be put down to that one.
    const Case cases[] = {
        {"disarmed", false, true, false},
        {"automatic clips off", true, false, false},
        {"manual recording running", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager->setArmed(c.armed);
        manager->ops()->setAutoClips(c.autoClips);
        clock.advance(1);
        if (c.manualRunning)
            manager->toggleRecording();
        // The state before the call is what the refusal must leave untouched. In the last row that
        // is a running recording, whose address has to stay the same.
        const std::optional<QString> before = manager->recorder()->url();
        const auto lines = manager->log().size();

        manager->autoClip(porch, 12);
        EXPECT_EQ(manager->recorder()->isRecording(), c.manualRunning);
        EXPECT_EQ(manager->recorder()->url(), before);
        EXPECT_EQ(manager->log().size(), lines);
        // A refused clip must not leave a stop behind, or it would go off 12 s later on whatever
        // was recording then.
        EXPECT_EQ(delay.pending(), 0);
        if (c.manualRunning) {
            manager->toggleRecording();
            EXPECT_TRUE(waitUntil([&] { return !manager->recording(); }));
        }
    }
}

TEST_F(Library, AutoClipTimerNeverStopsALaterRecording)
{
    const QList<CameraFeed *> feeds = pictureWall({"Porch", "Yard"});
    manager->ops()->setAutoClips(true);

    manager->autoClip(feeds[1], 12);
    const QString autoPath = *manager->recorder()->url();
    manager->recorder()->pumpNow(3);
    // On the delay clock the automatic stop is due at 12. The clip is stopped by hand at 2, the
    // next recording starts at 3, and the step of 10 leads to 13, past the old stop. A stop not
    // tied to its own clip would end the second recording here.
    delay.advance(2);
    // The operator stops the automatic clip: it is listed as a recording of
    // the feed it was recording.
    manager->toggleRecording();
    // The first clip has to be listed before the second recording starts, so that clips()[0] is
    // surely this one.
    waitForClips(1);
    EXPECT_EQ(manager->clips()[0].url, autoPath);
    EXPECT_EQ(manager->clips()[0].code, feeds[1]->shortCode());
    EXPECT_EQ(manager->clips()[0].trigger, "REC");

    // ... then records the primary feed by hand, past the automatic stop.
    delay.advance(1);
    manager->toggleRecording();
    const QString manualPath = *manager->recorder()->url();
    ASSERT_NE(manualPath, autoPath);
    manager->recorder()->pumpNow(3);
    delay.advance(10);
    EXPECT_TRUE(manager->recorder()->isRecording());
    EXPECT_TRUE(manager->recording());
    EXPECT_EQ(manager->recorder()->url(), manualPath);
    EXPECT_FALSE(logAt(0).startsWith("AUTO-CLIP SAVED"));

    manager->toggleRecording();
    waitForClips(2);
    EXPECT_EQ(manager->clips()[0].url, manualPath);
    EXPECT_EQ(manager->clips()[0].code, feeds[0]->shortCode());
}

TEST_F(Library, RegisteringKeepsTheNewestFortyAndLeavesFilesOnDisk)
{
    const QString oldest = places.clipsDir() + "/kestrel-cam-01-20260101-000000.mp4";
    ASSERT_TRUE(copyFile(ClipFixtures::tiny(), oldest, clock.now()));
    manager->registerClip(oldest, "CAM-01", "AUTO");
    waitForClips(1);
    // Made after the first clip is listed, so the count starts at 0 and matches i.
    QSignalSpy changes(manager.get(), &DeviceManager::clipsChanged);
    for (int i = 1; i <= 40; ++i) {
        manager->registerClip(ClipFixtures::tiny(), "CAM-02", "AUTO");
        // Waiting on the list size would not do: it reaches 40 after the 39th of these and stays
        // there for the 40th. The same path is registered each time and still gives a new entry.
        ASSERT_TRUE(waitUntil([&] { return changes.count() == i; }));
    }
    // One clip plus forty makes 41, so the first one falls off the list while its file stays.
    EXPECT_EQ(manager->clips().size(), 40);
    for (const Clip &c : manager->clips())
        EXPECT_NE(c.url, oldest);
    EXPECT_TRUE(QFileInfo::exists(oldest));
}

TEST_F(Library, StartupListsTheNewestTwentyFourWithPostersAndLengths)
{
    const QString dir = places.clipsDir();
    const QDateTime t = clock.now();
    Vault::setSealingEnabled(true);
    ASSERT_TRUE(copyFile(ClipFixtures::landscape10s(), dir + "/kestrel-net-02-20260314-110000.mp4", t.addSecs(-60)));
    ASSERT_TRUE(copyFile(ClipFixtures::landscapeShort(), dir + "/holiday.mp4", t.addSecs(-120)));
    const QString sealed = dir + "/kestrel-cam-01-20260314-100000.mp4";
    ASSERT_TRUE(copyFile(ClipFixtures::landscape10s(), sealed, t.addSecs(-180)));
    Vault::encryptInPlace(sealed);
    ASSERT_TRUE(Vault::isSealed(sealed));
    // Sealing rewrites the file, so its age is set again; the expected third place depends on it.
    ASSERT_TRUE(touch(sealed, t.addSecs(-180)));
    // Each file is a minute older than the one before while its number goes up, so order by name
    // and order by age run opposite ways.
    for (int i = 0; i < 27; ++i)
        ASSERT_TRUE(copyFile(ClipFixtures::tiny(), dir + QString("/kestrel-cam-03-20260313-%1.mp4").arg(i, 6, 10, QChar('0')),
                             t.addDays(-1).addSecs(-60 * i)));
    // Both are newer than any clip and would head the list if taken in. The second shows that the
    // ending is matched by case.
    ASSERT_TRUE(writeFile(dir + "/notes.txt", "x", t));
    ASSERT_TRUE(writeFile(dir + "/upper.MP4", "x", t));

    manager->loadClips();
    waitForClips(24);
    const QList<Clip> &clips = manager->clips();
    for (int i = 1; i < clips.size(); ++i)
        EXPECT_GT(clips[i - 1].date, clips[i].date) << i;
    // Three named clips leave 21 places for the 27 small ones, numbers 0 to 20, so number 20 comes
    // last.
    EXPECT_EQ(clips.last().url, dir + "/kestrel-cam-03-20260313-000020.mp4");

    struct Row { const char *code; double duration; int posterGray; };
    // The code is read from the file name: kestrel-net-02-... gives NET-02, while holiday.mp4
    // holds none and falls back to CLIP. A tolerance of 12 keeps greys 150 and 45 well apart.
    const Row rows[] = {
        {"NET-02", 10.0, 150},   // poster at 0.5 s
        {"CLIP", 0.3, 45},       // poster at 0.15 s
        {"CAM-01", 10.0, 150},   // sealed, read through a plain copy
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].code);
        EXPECT_EQ(clips[i].code, rows[i].code);
        EXPECT_EQ(clips[i].trigger, "CLIP");
        EXPECT_NEAR(clips[i].duration, rows[i].duration, 0.05);
        ASSERT_FALSE(clips[i].poster.isNull());
        EXPECT_EQ(clips[i].poster.size(), QSize(320, 180));
        EXPECT_NEAR(ClipFixtures::centreGray(clips[i].poster), rows[i].posterGray, 12);
    }
    EXPECT_TRUE(Vault::isSealed(sealed));
    EXPECT_TRUE(vaultCopies().isEmpty());
}

TEST_F(Library, SectionsCountsStorageAndReveal)
{
    EXPECT_EQ(DeviceManager::allCases<DeviceManager::LibraryKind>().size(), 3);
    // Only the exact raw text is accepted: a shortened or lower-case one gives no kind.
    const struct { const char *raw; std::optional<DeviceManager::LibraryKind> kind; } raws[] = {
        {"RECORDINGS", DeviceManager::LibraryKind::recordings},
        {"IMAGES", DeviceManager::LibraryKind::images},
        {"AUDIO EVENTS", DeviceManager::LibraryKind::audio},
        {"AUDIO", std::nullopt},
        {"images", std::nullopt},
    };
    for (const auto &r : raws)
        EXPECT_EQ(DeviceManager::fromRawValue<DeviceManager::LibraryKind>(r.raw), r.kind) << r.raw;

    using Kind = DeviceManager::LibraryKind;
    // Nothing saved yet: the recordings folder itself is opened.
    manager->revealLibrary(Kind::recordings);
    EXPECT_EQ(reveal.openedFolders, QStringList{places.clipsDir()});
    EXPECT_TRUE(reveal.shownItems.isEmpty());

    const QString pics = places.evidenceDir(), clips = places.clipsDir();
    const QDateTime t = clock.now();
    // The age is in minutes before now. The names differ in ending, case and folder, so that each
    // listing and count takes a different share of them.
    const struct { QString path; int size; int age; } files[] = {
        {pics + "/kestrel-cam-01-20260314-115900-audio-spike-62db.jpg", 100, 3},
        {pics + "/kestrel-cam-01-20260314-115900-audio-spike-62db.json", 10, 3},
        {pics + "/kestrel-cam-01-20260314-115800-motion.jpg", 200, 1},
        {pics + "/kestrel-cam-01-20260314-115700-AUDIO-spike.jpg", 300, 2},
        {pics + "/other.jpeg", 5, 0},
        {pics + "/activity-20260314.log", 40, 0},
        {pics + "/stray.mp4", 7, 0},
        {clips + "/kestrel-cam-01-20260314-110000.mp4", 1000, 5},
        {clips + "/kestrel-cam-02-20260314-113000.mp4", 2000, 4},
    };
    qint64 total = 0;
    for (const auto &f : files) {
        ASSERT_TRUE(writeFile(f.path, QByteArray(f.size, 'x'), t.addSecs(-60 * f.age)));
        total += f.size;
    }
    // A subfolder is not looked into: its 5000 bytes and its clip are missing from the totals
    // below.
    ASSERT_TRUE(QDir().mkpath(pics + "/nested"));
    ASSERT_TRUE(writeFile(pics + "/nested/deep.mp4", QByteArray(5000, 'x'), t));

    // Newest first, by ages 1, 2 and 3. The audio list matches its word by case, so the AUDIO file
    // is an image only, and sidecars are left out of both.
    EXPECT_EQ(manager->libraryFiles(Kind::images),
              QStringList({files[2].path, files[3].path, files[0].path}));
    EXPECT_EQ(manager->libraryFiles(Kind::audio), QStringList{files[0].path});
    EXPECT_EQ(manager->libraryFiles(Kind::recordings), QStringList({files[8].path, files[7].path}));

    manager->refreshStorage();
    // Two clips in the clips folder plus stray.mp4 among the pictures make 3, though the
    // recordings list shows only the first two. Storage is the sum of all nine files, 3662 bytes.
    ASSERT_TRUE(waitUntil([&] { return manager->clipCount() == 3; }));
    EXPECT_EQ(manager->storageBytes(), total);

    manager->revealLibrary(Kind::recordings);
    manager->revealLibrary(Kind::audio);
    // With files there, the newest of the kind is shown. The one opened folder is still that of
    // the first call, when nothing had been saved.
    EXPECT_EQ(reveal.shownItems, QStringList({files[8].path, files[0].path}));
    EXPECT_EQ(reveal.openedFolders.size(), 1);
}

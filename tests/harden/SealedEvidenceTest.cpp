#include "platform/QuitWaits.h"
#include "core/EvidenceStore.h"
#include "fakes/ClipFixtures.h"
#include "harden/SealedEnv.h"
#include "ops/ClipRecorder.h"
#include "ops/OpsEngine.h"
#include "ops/Vault.h"
#include "vault/FileSizeLimit.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>
#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Files = std::map<QString, QByteArray>;

Files contentsOf(const QString &dir)
{
    Files out;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(fi.absoluteFilePath());
        out[fi.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return out;
}

QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

EvidenceShot personShot()
{
    EvidenceShot s;
    s.frame = QImage(320, 240, QImage::Format_RGB32);
    s.frame.fill(QColor(30, 140, 60));
    s.trigger = "PERSON";
    s.facts.code = "CAM-01";
    s.facts.device = "FRONT DOOR";
    return s;
}

class SealedEvidence : public SealedEnv
{
};

} // namespace

// What a crash at any moment of a sealed save would leave, and what the next
// start makes of it: never a plain byte, never a partial file under a real
// name, and after the sweep only whole pairs.
TEST_F(SealedEvidence, ACrashAtAnyStepLeavesNoPlainByteAndNothingPartialListed)
{
    sealingOn();
    std::vector<Files> crashes;
    const EvidenceFiles &disk = EvidenceFiles::disk();
    EvidenceFiles watched{
        [&](const QString &d, const QByteArray &bytes) {
            crashes.push_back(contentsOf(d));
            auto r = disk.writeTemp(d, bytes);
            crashes.push_back(contentsOf(d));
            return r;
        },
        [&](const QString &from, const QString &to) {
            crashes.push_back(contentsOf(dir()));
            const int r = disk.publish(from, to);
            crashes.push_back(contentsOf(dir()));
            return r;
        },
    };
    EvidenceShot s = personShot();
    s.seal = [](const QByteArray &plain) { return Vault::seal(plain); };
    const EvidenceResult r = EvidenceStore::write(dir(), s, clock.now(), clock.now(), watched);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const Files final = contentsOf(dir());
    ASSERT_EQ(final.size(), 2u);
    ASSERT_EQ(crashes.size(), 8u);

    for (size_t i = 0; i < crashes.size(); ++i) {
        SCOPED_TRACE(i);
        for (const auto &[name, bytes] : crashes[i])
            EXPECT_TRUE(bytes.startsWith(Vault::magic())) << name.toStdString() << " is plain";
        // The next start, over what the crash left.
        QTemporaryDir after;
        for (const auto &[name, bytes] : crashes[i]) {
            QFile f(after.path() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        EvidenceStore::sweep(after.path());
        const Files left = contentsOf(after.path());
        EXPECT_TRUE(left.empty() || left == final) << namesIn(after.path()).join(", ").toStdString();
    }
    const std::optional<QByteArray> jpeg = Vault::decryptedData(r.path);
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(QImage::fromData(*jpeg, "JPEG").isNull());
    const std::optional<QByteArray> json = Vault::decryptedData(r.path.chopped(3) + "json");
    ASSERT_TRUE(json);
    EXPECT_EQ(QJsonDocument::fromJson(*json)["trigger"].toString(), "PERSON");
}

TEST_F(SealedEvidence, AStepThatFailsLeavesNothingAndNamesTheFile)
{
    // Steps: frame temp, sidecar temp, sidecar name, frame name.
    struct Row
    {
        int failAt;
        int error;
        QString said;
    };
    const Row rows[] = {
        {0, ENOSPC, "STORAGE FULL — CANNOT WRITE kestrel-cam-01-20260314-120000-person.jpg"},
        {1, EDQUOT, "STORAGE FULL — CANNOT WRITE kestrel-cam-01-20260314-120000-person.json"},
        {1, EIO, "CANNOT WRITE kestrel-cam-01-20260314-120000-person.json: INPUT/OUTPUT ERROR"},
        {2, ENOSPC, "STORAGE FULL — CANNOT SAVE kestrel-cam-01-20260314-120000-person.json"},
        {3, EIO, "CANNOT SAVE kestrel-cam-01-20260314-120000-person.jpg: INPUT/OUTPUT ERROR"},
    };
    const EvidenceFiles &disk = EvidenceFiles::disk();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.said.toStdString());
        int step = 0;
        EvidenceFiles failing{
            [&](const QString &d, const QByteArray &bytes) -> std::variant<QString, int> {
                return step++ == row.failAt ? std::variant<QString, int>(row.error) : disk.writeTemp(d, bytes);
            },
            [&](const QString &from, const QString &to) {
                return step++ == row.failAt ? row.error : disk.publish(from, to);
            },
        };
        const EvidenceResult r = EvidenceStore::write(dir(), personShot(), clock.now(), clock.now(), failing);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, row.said);
        EXPECT_TRUE(namesIn(dir()).isEmpty()) << namesIn(dir()).join(", ").toStdString();
    }
}

TEST_F(SealedEvidence, ANameTakenBetweenStepsIsNeverReplaced)
{
    const EvidenceFiles &disk = EvidenceFiles::disk();
    const QString frame = dir() + "/kestrel-cam-01-20260314-120000-person.jpg";
    EvidenceFiles racing{disk.writeTemp, [&](const QString &from, const QString &to) {
                             // Someone else takes the frame's name just before it is published.
                             if (to == frame && !QFile::exists(frame)) {
                                 QFile other(frame);
                                 EXPECT_TRUE(other.open(QIODevice::WriteOnly));
                                 other.write("theirs");
                             }
                             return disk.publish(from, to);
                         }};
    const EvidenceResult r = EvidenceStore::write(dir(), personShot(), clock.now(), clock.now(), racing);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.fileName, "kestrel-cam-01-20260314-120000-person-2.jpg");
    EXPECT_EQ(contentsOf(dir())["kestrel-cam-01-20260314-120000-person.jpg"], "theirs");
    EXPECT_EQ(namesIn(dir()), (QStringList{"kestrel-cam-01-20260314-120000-person-2.jpg",
                                           "kestrel-cam-01-20260314-120000-person-2.json",
                                           "kestrel-cam-01-20260314-120000-person.jpg"}));
}

TEST_F(SealedEvidence, ACaptureThatCannotBeSealedSavesNothingAndSaysSo)
{
    brokenKey();
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    EXPECT_FALSE(await(manager->capture(a, "MANUAL")));
    const LogEntry *line = logLine("CAPTURE FAILED NET-01");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "CAPTURE FAILED NET-01 — FRAME NOT SAVED: SEALING FAILED — NOTHING WRITTEN");
    EXPECT_EQ(line->level, LogEntry::Level::alert);
    EXPECT_FALSE(logLine("SAVED NET-01"));
    EXPECT_TRUE(manager->snapshots().isEmpty());
    for (const QString &name : namesIn(dir()))
        EXPECT_TRUE(name.startsWith("activity-")) << name.toStdString();
}

// The event loop has stopped for a quit while a capture is under way: its
// files are written and its SAVED line reaches the day's log all the same.
TEST_F(SealedEvidence, ACaptureUnderWayAtQuitIsSavedAndSaid)
{
    sealingOn();
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    QCoro::Task<std::optional<Snapshot>> saving = manager->capture(a, "MANUAL");
    QuitWaits waits(nullptr, {});
    manager->finishAtQuit(waits);

    QFile log(dir() + "/activity-20260314.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(said.contains("SAVED NET-01 [MANUAL] → kestrel-net-01-20260314-120000-manual.jpg")) << said.toStdString();
    EXPECT_TRUE(Vault::isSealed(dir() + "/kestrel-net-01-20260314-120000-manual.jpg"));
    EXPECT_TRUE(saving.isReady());
}

TEST_F(SealedEvidence, AFullDiskSaysStorageFullWithTheFileName)
{
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    manager->flushDiskLog();
    // A file-size limit stands in for a full disk; the write comes up short.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit small{512, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto snap = await(manager->capture(a, "MANUAL"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(snap);
    const LogEntry *line = logLine("CAPTURE FAILED NET-01");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "CAPTURE FAILED NET-01 — FRAME NOT SAVED: STORAGE FULL — CANNOT WRITE "
                          "kestrel-net-01-20260314-120000-manual.jpg");
    EXPECT_TRUE(manager->snapshots().isEmpty());
    for (const QString &name : namesIn(dir()))
        EXPECT_TRUE(name.startsWith("activity-")) << name.toStdString();
}

TEST_F(SealedEvidence, StartUpSweepsWhatACrashLeft)
{
    QDir().mkpath(dir());
    const Files before{
        {".kestrel-Ab12Cd.part", "half a frame"},
        {".kestrel-Zz99Yy.part", ""},
        {"kestrel-cam-01-20260314-110000-person.json", "{}"}, // its frame never took its name
        {"kestrel-cam-01-20260314-100000-motion.jpg", "jpeg"},
        {"kestrel-cam-01-20260314-100000-motion.json", "{}"},
        {"holiday.part", "not ours"},
    };
    for (const auto &[name, bytes] : before) {
        QFile f(dir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The vault's half-written copy of a clip it was sealing or opening.
    const Files clips{{".kestrel-0badf00d.part", "plain half"}, {"kestrel-cam-01-20260314-100000.mp4", "mp4"},
                      {"notes.json", "{}"}};
    for (const auto &[name, bytes] : clips) {
        QFile f(places.clipsDir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    make();
    auto booting = manager->boot();
    ASSERT_TRUE(waitUntil([&] { return booting.isReady(); }));
    QStringList left = namesIn(dir()).filter(QRegularExpression("^(?!activity-)"));
    EXPECT_EQ(left, (QStringList{"holiday.part", "kestrel-cam-01-20260314-100000-motion.jpg",
                                 "kestrel-cam-01-20260314-100000-motion.json"}));
    EXPECT_EQ(namesIn(places.clipsDir()), (QStringList{"kestrel-cam-01-20260314-100000.mp4", "notes.json"}));
}

// The clip was plain on disk for as long as it recorded: deleting it would
// lose the evidence and protect nothing. It is kept, listed and said, with
// its mark, and the next start seals it.
TEST_F(SealedEvidence, AClipThatCannotBeSealedIsKeptListedAndSealedAtTheNextStart)
{
    brokenKey();
    const QString clip = places.clipsDir() + "/kestrel-cam-01-20260314-120000.mp4";
    const QString mark = places.clipsDir() + "/.kestrel-cam-01-20260314-120000.mp4.seal";
    ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), clip));
    Vault::markForSealing(clip); // as the recorder does at the start
    ASSERT_TRUE(QFile::exists(mark));
    const QByteArray recorded = contentsOf(places.clipsDir())["kestrel-cam-01-20260314-120000.mp4"];
    bool announced = false;
    manager->registerClip(clip, "CAM-01", "REC", [&](DeviceManager &) { announced = true; });
    ASSERT_TRUE(waitUntil([&] { return logLine("CLIP KEPT UNSEALED") != nullptr; }));
    EXPECT_EQ(logLine("CLIP KEPT UNSEALED")->text, "CLIP KEPT UNSEALED — SEALING FAILED: "
                                                    "kestrel-cam-01-20260314-120000.mp4 — KEY UNREADABLE — SEALED WHEN THE KEY CAN BE READ");
    EXPECT_EQ(logLine("CLIP KEPT UNSEALED")->level, LogEntry::Level::alert);
    EXPECT_FALSE(logLine("CLIP NOT SAVED"));
    EXPECT_FALSE(announced) << "not announced as saved the usual way";
    ASSERT_EQ(manager->clips().size(), 1);
    EXPECT_EQ(manager->clips().first().url, clip);
    EXPECT_GT(manager->clips().first().duration, 0.0);
    EXPECT_EQ(contentsOf(places.clipsDir())["kestrel-cam-01-20260314-120000.mp4"], recorded) << "kept as recorded";
    EXPECT_TRUE(QFile::exists(mark));

    restartWithTheKeyReadable();
    ASSERT_TRUE(waitUntil([&] { return Vault::isSealed(clip); }));
    settle();
    EXPECT_EQ(Vault::decryptedData(clip), recorded);
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(logTexts().filter("KEPT CLIP"), QStringList{"1 KEPT CLIP SEALED"});
}

// A key that could not be read for a while: the clip kept plain then is
// sealed along with the first clip that seals, without waiting for a restart.
TEST_F(SealedEvidence, AClipKeptUnsealedIsSealedWithTheNextClipThatSeals)
{
    brokenKey();
    const QString first = places.clipsDir() + "/kestrel-cam-01-20260314-120000.mp4";
    const QString second = places.clipsDir() + "/kestrel-cam-01-20260314-120100.mp4";
    ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), first));
    Vault::markForSealing(first);
    manager->registerClip(first, "CAM-01", "AUTO");
    ASSERT_TRUE(waitUntil([&] { return manager->clips().size() == 1; }));
    EXPECT_FALSE(Vault::isSealed(first));

    ASSERT_TRUE(QFile::remove(places.configDir())); // the key can be made again
    ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), second));
    Vault::markForSealing(second);
    manager->registerClip(second, "CAM-01", "AUTO");
    ASSERT_TRUE(waitUntil([&] { return manager->clips().size() == 2; }));
    EXPECT_TRUE(Vault::isSealed(second));
    EXPECT_TRUE(waitUntil([&] { return Vault::isSealed(first); }));
    settle();
    EXPECT_EQ(logTexts().filter("KEPT CLIP"), QStringList{"1 KEPT CLIP SEALED"});
    EXPECT_TRUE(QDir(places.clipsDir()).entryList({".*.seal"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A clip kept plain, by an earlier run or this one, waits with its mark and
// the log says why, once: the start's pass says how many and why, this
// run's clip names its own cause, and looks that fail again alike say
// nothing more. Once the key can be read or space is freed, every waiting
// clip is sealed within a minute, with no clip or frame to seal and no restart.
TEST_F(SealedEvidence, ClipsKeptUnsealedAreSealedOnceTheyCanBeWithoutARestart)
{
    struct Row
    {
        const char *what;
        bool fullDisk; // else the key cannot be read
        const char *why;
    };
    const Row rows[] = {
        {"the key cannot be read", false, "KEY UNREADABLE — SEALED WHEN THE KEY CAN BE READ"},
        {"the disk is full", true, "NO SPACE LEFT ON THE DISK — SEALED WHEN THERE IS SPACE"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString earlier = places.clipsDir() + "/kestrel-cam-01-20260313-120000.mp4";
        const QString later = places.clipsDir() + "/kestrel-cam-01-20260314-120100.mp4";
        manager.reset();
        if (row.fullDisk)
            sealingOn();
        else
            brokenKey();
        ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), earlier));
        Vault::markForSealing(earlier); // left by the run before
        // Room for a clip as recorded, none for its sealed copy.
        std::optional<FileSizeLimit> full;
        if (row.fullDisk) {
            ASSERT_TRUE(full.emplace(rlim_t(QFileInfo(earlier).size())).active());
        }
        make();
        auto booting = manager->boot();
        ASSERT_TRUE(waitUntil([&] { return booting.isReady(); }));
        const QString atStart = QString("1 CLIP KEPT UNSEALED — ") + row.why;
        ASSERT_TRUE(waitUntil([&] { return logLine(atStart) != nullptr; })) << logTexts().join('\n').toStdString();

        ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), later));
        Vault::markForSealing(later);
        manager->registerClip(later, "CAM-01", "AUTO");
        const QString kept = "CLIP KEPT UNSEALED — SEALING FAILED: kestrel-cam-01-20260314-120100.mp4 — " + QString(row.why);
        ASSERT_TRUE(waitUntil([&] { return logLine(kept) != nullptr; })) << logTexts().join('\n').toStdString();
        for (int look = 0; look < 6; ++look) {
            delay.advance(30);
            settle();
        }
        EXPECT_FALSE(Vault::isSealed(earlier));
        EXPECT_FALSE(Vault::isSealed(later));
        EXPECT_EQ(logTexts().filter("KEPT UNSEALED —").size(), 2) << logTexts().join('\n').toStdString();

        if (row.fullDisk)
            full.reset();
        else
            ASSERT_TRUE(QFile::remove(places.configDir())); // the key can be made again
        delay.advance(60);
        settle();
        EXPECT_TRUE(waitUntil([&] { return Vault::isSealed(earlier) && Vault::isSealed(later); }));
        EXPECT_TRUE(QDir(places.clipsDir()).entryList({".*.seal"}, QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(logTexts().filter("KEPT UNSEALED —").size(), 2) << "nothing more said";
        EXPECT_EQ(logTexts().filter("KEPT CLIP").join('\n'), "2 KEPT CLIPS SEALED") << "the promise kept is told, once";

        manager.reset();
        QFile::remove(earlier);
        QFile::remove(later);
        Vault::configure(platform);
    }
}

// Sealing switched on while a clip records, with no key to be had: the clip
// is kept plain with its mark (stopped by the operator, or cut by the quit),
// so the next start, with the key readable, seals it as the log line says.
TEST_F(SealedEvidence, AClipKeptWhenSealingWasSwitchedOnMidRecordingIsSealedAtTheNextStart)
{
    for (const bool cutByQuit : {false, true}) {
        SCOPED_TRACE(cutByQuit ? "cut by the quit" : "stopped by the operator");
        make();
        Vault::setSealingEnabled(false);
        const QString clip = recordPorch();
        ASSERT_FALSE(clip.isEmpty());
        const QString mark = QFileInfo(clip).absolutePath() + "/." + QFileInfo(clip).fileName() + ".seal";
        ASSERT_FALSE(QFile::exists(mark)) << "begun with sealing off";
        EXPECT_GT(manager->recorder()->pumpNow(6), 0);
        brokenKey();
        if (cutByQuit) {
            manager.reset();
        } else {
            manager->toggleRecording();
            ASSERT_TRUE(waitUntil([&] { return logLine("CLIP KEPT UNSEALED") != nullptr; }));
        }
        ASSERT_TRUE(QFile::exists(clip));
        EXPECT_FALSE(Vault::isSealed(clip));
        EXPECT_TRUE(QFile::exists(mark)) << "kept unsealed: marked to be sealed";

        restartWithTheKeyReadable();
        EXPECT_TRUE(waitUntil([&] { return Vault::isSealed(clip); }));
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_FALSE(QFile::exists(mark));
        manager.reset();
        QFile::remove(clip);
        QFile::remove(mark);
    }
}

// A clip deleted while it is being sealed stays deleted, and nothing says it
// was kept or saved: one kept unsealed earlier and deleted (from the console
// or from outside) while the next clip's seal takes it along, and one deleted
// from outside while its own seal runs.
TEST_F(SealedEvidence, AClipDeletedWhileItIsBeingSealedStaysDeleted)
{
    struct Row
    {
        const char *what;
        bool earlierClip; // else the clip being registered
        bool fromConsole;
    };
    const Row rows[] = {
        {"a clip kept earlier, deleted from the console", true, true},
        {"a clip kept earlier, deleted from outside", true, false},
        {"the clip itself, deleted from outside", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        make();
        const QString earlier = places.clipsDir() + "/kestrel-cam-01-20260314-120000.mp4";
        const QString next = places.clipsDir() + "/kestrel-cam-01-20260314-120100.mp4";
        if (row.earlierClip) {
            brokenKey();
            ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), earlier));
            Vault::markForSealing(earlier);
            manager->registerClip(earlier, "CAM-01", "AUTO");
            ASSERT_TRUE(waitUntil([&] { return manager->clips().size() == 1; }));
            ASSERT_FALSE(Vault::isSealed(earlier));
            ASSERT_TRUE(QFile::remove(places.configDir())); // the key can be made again
            Vault::configure(platform);
        } else {
            sealingOn();
        }
        const QString deleted = row.earlierClip ? earlier : next;
        ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), next));
        Vault::markForSealing(next);
        Vault::beforeReplacing([&](const QString &name) {
            if (name != deleted)
                return;
            if (!row.fromConsole) {
                ::unlink(QFile::encodeName(deleted).constData());
                return;
            }
            QMetaObject::invokeMethod(
                manager.get(),
                [&] {
                    for (const Clip &c : manager->clips())
                        if (c.url == deleted)
                            return manager->deleteClip(c);
                },
                Qt::BlockingQueuedConnection);
        });
        bool announced = false;
        manager->registerClip(next, "CAM-01", "AUTO", [&](DeviceManager &) { announced = true; });
        // The console's delete runs on the event loop, which must turn for it
        // until the look that seals the earlier clip is done.
        if (row.earlierClip) {
            EXPECT_TRUE(waitUntil([&] { return announced && manager->keptClips()->waiting().isEmpty(); }));
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        Vault::beforeReplacing({});

        EXPECT_FALSE(QFileInfo::exists(deleted)) << "deleted, and back";
        int keptLines = 0;
        for (const LogEntry &e : manager->log())
            keptLines += e.text.startsWith("CLIP KEPT UNSEALED") ? 1 : 0;
        EXPECT_EQ(keptLines, row.earlierClip ? 1 : 0) << "only the earlier failure is said";
        QStringList listed;
        for (const Clip &c : manager->clips())
            listed << c.url;
        if (row.earlierClip) {
            EXPECT_EQ(bool(logLine("CLIP DELETED — KESTREL-CAM-01-20260314-120000.MP4")), row.fromConsole);
            EXPECT_TRUE(Vault::isSealed(next));
            EXPECT_TRUE(announced);
            if (row.fromConsole) {
                EXPECT_EQ(listed, QStringList{next});
            }
        } else {
            EXPECT_FALSE(announced);
            EXPECT_TRUE(listed.isEmpty());
        }
        EXPECT_TRUE(QDir(places.clipsDir()).entryList({".*.seal", ".*.part"}, QDir::Files | QDir::Hidden).isEmpty())
            << "no mark left of a clip gone";
        manager.reset();
        QFile::remove(next);
        QFile::remove(places.configDir());
        Vault::configure(platform);
    }
}

// Quitting mid-recording finishes the clip and seals it; one that cannot be
// sealed stays with its mark for the next start, and the day's log says so.
TEST_F(SealedEvidence, AClipUnderWayAtQuitIsSealedOrKeptWithItsMark)
{
    for (bool keyWorks : {true, false}) {
        SCOPED_TRACE(keyWorks ? "key works" : "key broken");
        make();
        if (keyWorks)
            sealingOn();
        else
            brokenKey();
        const QString clip = recordPorch();
        ASSERT_FALSE(clip.isEmpty());
        const QString mark = QFileInfo(clip).absolutePath() + "/." + QFileInfo(clip).fileName() + ".seal";
        EXPECT_GT(manager->recorder()->pumpNow(6), 0);
        manager.reset();
        ASSERT_TRUE(QFile::exists(clip));
        EXPECT_EQ(Vault::isSealed(clip), keyWorks);
        EXPECT_EQ(QFile::exists(mark), !keyWorks);
        QFile log(dir() + "/activity-20260314.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(log.readAll()).contains("CLIP KEPT UNSEALED — SEALING FAILED: " + QFileInfo(clip).fileName()
                                                            + " — KEY UNREADABLE — SEALED WHEN THE KEY CAN BE READ"),
                  !keyWorks);
        QFile::remove(clip);
        QFile::remove(mark);
        QFile::remove(places.configDir());
        QFile::remove(Vault::keyPath());
        Vault::configure(platform);
    }
}

// A capture that finishes while the console quits (its SAVED line comes in
// the quit's last turns of the event loop) starts no automatic clip: the
// quit would cut it to a fraction of a second.
TEST_F(SealedEvidence, ACaptureFinishingDuringTheQuitStartsNoClip)
{
    manager->ops()->setAutoClips(true);
    CameraFeed *a = liveWall({"A"})[0];
    a->setLatestFrame(pattern());
    manager->setPrimaryID(a->id());
    manager->onPresenceDetected(a->shortCode());
    QuitWaits waits(nullptr, {});
    manager->finishAtQuit(waits);
    EXPECT_TRUE(logLine("SAVED NET-01")) << "the capture finished during the quit";
    EXPECT_FALSE(manager->recorder()->isRecording());
    manager.reset();
    EXPECT_TRUE(QDir(places.clipsDir()).entryList({"*.mp4"}, QDir::Files).isEmpty());
}

// Clips are evidence like the frames: their folder is this user's alone, and
// so is every clip in it, recorded, rendered, or left by an older run.
TEST_F(SealedEvidence, ClipsAndTheirFolderAreThisUsersAlone)
{
    const mode_t umaskWas = ::umask(022);
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    };
    const QString clips = places.clipsDir();
    ASSERT_EQ(::chmod(QFile::encodeName(clips).constData(), 0755), 0);
    const QString left = clips + "/kestrel-cam-01-20260313-090000.mp4";
    ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), left));
    ASSERT_EQ(::chmod(QFile::encodeName(left).constData(), 0644), 0);
    auto booting = manager->boot();
    ASSERT_TRUE(waitUntil([&] { return booting.isReady(); }));
    EXPECT_EQ(modeOf(clips), 0700u);
    EXPECT_EQ(modeOf(left), 0600u) << "left by an older run";

    const QString clip = recordPorch();
    ASSERT_FALSE(clip.isEmpty());
    EXPECT_GT(manager->recorder()->pumpNow(6), 0);
    EXPECT_EQ(modeOf(clip), 0600u) << "while it records";
    manager->toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !manager->clips().isEmpty(); }));
    EXPECT_EQ(modeOf(clip), 0600u);

    QImage still(320, 240, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    const std::optional<QString> lapse =
        OpsEngine::renderTimelapse(QList<QImage>(4, still), 3.0, clips, QStringLiteral("20260314-120000"));
    ASSERT_TRUE(lapse);
    EXPECT_EQ(modeOf(*lapse), 0600u);
    EXPECT_EQ(modeOf(clips), 0700u);
    ::umask(umaskWas);
}

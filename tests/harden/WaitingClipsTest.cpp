#include "fakes/ClipFixtures.h"
#include "harden/SealedEnv.h"
#include "ops/ClipRecorder.h"
#include "ops/OpsEngine.h"
#include "vault/FileSizeLimit.h"
#include <QFileInfo>
#include <QRandomGenerator>
#include <condition_variable>
#include <mutex>
#include <sys/mount.h>

namespace {

// A tmpfs of its own over a folder, for a test's length; inactive where
// the runner may not mount.
class SmallDisk
{
public:
    SmallDisk(const QString &dir, int megabytes, unsigned long flags = 0) : dir(QFile::encodeName(dir))
    {
        const QByteArray options = "size=" + QByteArray::number(megabytes) + "m,mode=0700";
        active = ::mount("tmpfs", this->dir.constData(), "tmpfs", flags, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (active)
            ::umount2(dir.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool active = false;

private:
    QByteArray dir;
};

bool writeNoise(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (f.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0)
            return false;
    }
    return f.flush();
}

// A camera picture of sensor noise: it costs the encoder its whole bit rate.
FramePtr noise(int width, int height)
{
    auto f = Frame::allocate(Frame::Format::BGRA, width, height);
    for (int y = 0; y < height; ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(f->mutablePlane(0) + y * f->stride(0)), width);
    return f;
}

class WaitingClips : public SealedEnv
{
protected:
    void TearDown() override
    {
        Vault::onProgress({});
        Vault::beforeReplacing({});
        SealedEnv::TearDown();
    }
    QString clipNamed(const QString &name) const { return places.clipsDir() + "/" + name; }
    // A finished clip, as the recorder leaves it with sealing on.
    QString recorded(const QString &name)
    {
        const QString clip = clipNamed(name);
        EXPECT_TRUE(QFile::copy(ClipFixtures::tiny(), clip));
        Vault::markForSealing(clip);
        return clip;
    }
    // A finished clip registered while the disk has no room for its sealed
    // copy: kept plain, and said.
    QString keptForSpace(const QString &name)
    {
        const QString clip = recorded(name);
        const quint64 was = freeBytes->exchange(0);
        manager->registerClip(clip, "CAM-01", "AUTO");
        EXPECT_TRUE(waitUntil([&] { return logLine("CLIP KEPT UNSEALED — SEALING FAILED: " + name) != nullptr; }));
        EXPECT_TRUE(logLine("CLIP KEPT UNSEALED")->text.endsWith("NO SPACE LEFT ON THE DISK — SEALED WHEN THERE IS SPACE"));
        freeBytes->store(was);
        return clip;
    }
    // A finished clip registered while the key cannot be read; the key can
    // be made again afterwards.
    QString keptForKey(const QString &name)
    {
        brokenKey();
        const QString clip = recorded(name);
        manager->registerClip(clip, "CAM-01", "AUTO");
        EXPECT_TRUE(waitUntil([&] { return logLine("CLIP KEPT UNSEALED — SEALING FAILED: " + name) != nullptr; }));
        EXPECT_TRUE(QFile::remove(places.configDir()));
        Vault::configure(platform);
        return clip;
    }
    // What a sealed copy of the clip needs, with the room kept for recording.
    quint64 roomToSeal(const QString &clip) const
    {
        return quint64(QFileInfo(clip).size()) + 32 + KeptClips::reserve(diskBytes);
    }
    void saveAFrame(int shift)
    {
        CameraFeed *a = manager->feeds().isEmpty() ? liveWall({"A"})[0] : manager->feeds().first();
        a->setLatestFrame(pattern(shift));
        ASSERT_TRUE(await(manager->capture(a, "MANUAL")));
    }
    QStringList sealedLines() const { return logTexts().filter(QRegularExpression("^\\d+ KEPT CLIPS? SEALED$")); }
};

} // namespace

// Kept for want of space, a clip is written by no look, timed or after a
// saved frame, until the disk holds its sealed copy and the room kept for
// recording; the first look after that seals it, and says so once.
TEST_F(WaitingClips, AClipKeptForSpaceIsSealedOnlyWhenItsCopyAndTheReserveFit)
{
    sealingOn();
    const QString clip = keptForSpace("kestrel-cam-01-20260314-120000.mp4");
    std::atomic<int> writes = 0;
    Vault::onProgress([&] { ++writes; });
    freeBytes->store(roomToSeal(clip) - 1);
    for (int look = 0; look < 10; ++look) {
        saveAFrame(look * 20);
        delay.advance(30);
        settle();
    }
    EXPECT_EQ(writes.load(), 0) << "not a byte written for a copy that would eat into the reserve";
    EXPECT_FALSE(Vault::isSealed(clip));
    EXPECT_EQ(logTexts().filter("KEPT UNSEALED").size(), 1) << "waiting alike says nothing more";

    freeBytes->store(roomToSeal(clip));
    delay.advance(30);
    settle();
    EXPECT_TRUE(Vault::isSealed(clip));
    EXPECT_EQ(sealedLines(), QStringList{"1 KEPT CLIP SEALED"});
    EXPECT_TRUE(QDir(places.clipsDir()).entryList({".*.seal"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A saved frame shows the key reads again; it says nothing of space. So a
// clip kept for the key is sealed right after a saved frame, one kept for
// space waits for the timed look even when there is room by then.
TEST_F(WaitingClips, ASavedFrameLooksOnlyAtClipsAFrameCanCure)
{
    struct Row
    {
        const char *what;
        bool forSpace;
    };
    for (const Row &row : {Row{"kept for the key", false}, Row{"kept for space", true}}) {
        SCOPED_TRACE(row.what);
        make();
        sealingOn();
        const QString name = "kestrel-cam-01-20260314-120000.mp4";
        const QString clip = row.forSpace ? keptForSpace(name) : keptForKey(name);
        saveAFrame(0);
        settle();
        EXPECT_EQ(Vault::isSealed(clip), !row.forSpace);
        delay.advance(30);
        settle();
        EXPECT_TRUE(Vault::isSealed(clip));
        EXPECT_EQ(sealedLines(), QStringList{"1 KEPT CLIP SEALED"});
        manager.reset();
        QFile::remove(clip);
    }
}

// A clip kept earlier is sealed by one job at a time: the next clip's seal
// and a timed look at the same moment never both write a copy of it.
TEST_F(WaitingClips, AKeptClipIsSealedOnceWhenAClipSealsAndALookComeTogether)
{
    const QString earlier = keptForKey("kestrel-cam-01-20260314-120000.mp4");
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    std::atomic<int> copies = 0;
    // Each copy of the earlier clip is held just before it replaces the clip.
    Vault::beforeReplacing([&](const QString &name) {
        if (name != earlier)
            return;
        ++copies;
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return release; });
    });
    manager->registerClip(recorded("kestrel-cam-01-20260314-120100.mp4"), "CAM-01", "AUTO");
    delay.advance(30);
    // Until every job still running is held there.
    QThreadPool *pool = QThreadPool::globalInstance();
    EXPECT_TRUE(waitUntil([&] { return copies > 0 && pool->activeThreadCount() == copies; }));
    {
        std::lock_guard guard(lock);
        release = true;
    }
    wake.notify_all();
    settle();
    delay.advance(30);
    settle();
    EXPECT_EQ(copies.load(), 1);
    EXPECT_TRUE(Vault::isSealed(earlier));
    EXPECT_EQ(Vault::decryptedData(earlier), [] {
        QFile f(ClipFixtures::tiny());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_EQ(sealedLines(), QStringList{"1 KEPT CLIP SEALED"});
}

// Sealing switched off stops the looks from sealing, not from looking:
// switched on again, the next timed look seals what waits.
TEST_F(WaitingClips, LooksResumeWhenSealingIsSwitchedOnAgain)
{
    const QString clip = keptForKey("kestrel-cam-01-20260314-120000.mp4");
    Vault::setSealingEnabled(false);
    for (int look = 0; look < 3; ++look) {
        delay.advance(30);
        settle();
    }
    EXPECT_FALSE(Vault::isSealed(clip));
    Vault::setSealingEnabled(true);
    delay.advance(30);
    settle();
    EXPECT_TRUE(Vault::isSealed(clip));
    EXPECT_EQ(sealedLines(), QStringList{"1 KEPT CLIP SEALED"});
}

// A recording whose writes meet a full disk ends there, with nobody
// stopping it: REC goes off and the log says so at once. It keeps, listed
// with its poster, what was written whole before, and the log says it was
// cut short; one with nothing whole yet is named lost. Either way the cause
// is named.
TEST_F(WaitingClips, ARecordingThatMeetsAFullDiskIsKeptShortOrNamedLost)
{
    struct Row
    {
        const char *what;
        int framesBefore; // a key frame, closing a fragment, every 60 (two seconds)
        const char *line;
    };
    const Row rows[] = {
        {"two whole fragments written", 130, "CLIP CUT SHORT — NO SPACE LEFT ON THE DISK: "},
        {"nothing whole written", 0, "CLIP LOST — NO SPACE LEFT ON THE DISK: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        make();
        sealingOn();
        const QString clip = recordPorch();
        ASSERT_FALSE(clip.isEmpty());
        CameraFeed *porch = manager->feeds().first();
        const auto pump = [&](int frames) {
            for (int i = 0; i < frames; ++i) {
                porch->setLatestFrame(pattern(i % 50, 320, 240));
                manager->recorder()->pumpNow(1);
            }
        };
        pump(row.framesBefore);
        {
            FileSizeLimit full(rlim_t(QFileInfo(clip).size()));
            ASSERT_TRUE(full.active());
            pump(70);
            ASSERT_TRUE(waitUntil([&] { return !manager->recording(); }));
            EXPECT_FALSE(manager->recorder()->isRecording());
            settle();
        }
        const QString name = QFileInfo(clip).fileName();
        EXPECT_TRUE(logLine(row.line + name)) << logTexts().join('\n').toStdString();
        EXPECT_EQ(logLine(row.line + name) ? logLine(row.line + name)->level : LogEntry::Level::info, LogEntry::Level::alert);
        if (row.framesBefore == 0) {
            EXPECT_FALSE(QFileInfo::exists(clip));
            EXPECT_TRUE(manager->clips().isEmpty());
        } else {
            ASSERT_EQ(manager->clips().size(), 1);
            EXPECT_EQ(manager->clips().first().url, clip);
            EXPECT_FALSE(manager->clips().first().poster.isNull());
            EXPECT_NEAR(manager->clips().first().duration, 4.0, 0.001);
            // The full disk had no room for its sealed copy either: kept as any clip is.
            EXPECT_TRUE(logLine("CLIP KEPT UNSEALED — SEALING FAILED: " + name));
            EXPECT_EQ(manager->keptClips()->waiting(), QStringList{clip});
        }
        manager.reset();
        QFile::remove(clip);
    }
}

// A recording whose file cannot even be made starts nothing, and the log
// names the clip it would have been and why; the cause comes from what the
// system answered.
TEST_F(WaitingClips, ARecordingThatCannotMakeItsFileNamesItAndTheCause)
{
    struct Row
    {
        const char *what;
        int openError;     // 0: none made up
        bool readOnlyDisk; // the folder on a read-only file system, for real
        const char *cause;
    };
    const Row rows[] = {
        {"no space for the new file", ENOSPC, false, "NO SPACE LEFT ON THE DISK"},
        {"the user's quota used up", EDQUOT, false, "NO SPACE LEFT ON THE DISK"},
        {"the disk fails the new file", EIO, false, "THE DISK FAILED A WRITE"},
        {"the folder refuses this user", EACCES, false, "THE CLIPS FOLDER CANNOT BE WRITTEN"},
        {"the folder on a read-only file system", 0, true, "THE CLIPS FOLDER CANNOT BE WRITTEN"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        make();
        std::optional<SmallDisk> readOnly;
        if (row.readOnlyDisk) {
            readOnly.emplace(places.clipsDir(), 1, MS_RDONLY);
            if (!readOnly->active) {
                manager.reset();
                continue; // this runner cannot mount a file system
            }
        }
        H264Writer::Disk disk;
        if (row.openError)
            disk.open = [error = row.openError](const char *, int, mode_t) {
                errno = error;
                return -1;
            };
        manager->recorder()->setDisk(disk);
        EXPECT_EQ(recordPorch(), QString());
        EXPECT_FALSE(manager->recording());
        const LogEntry *line = logLine(QStringLiteral("CLIP NOT RECORDED — %1: kestrel-").arg(row.cause));
        ASSERT_TRUE(line) << logTexts().join('\n').toStdString();
        EXPECT_TRUE(line->text.endsWith(".mp4"));
        EXPECT_EQ(line->level, LogEntry::Level::alert);
        EXPECT_FALSE(logLine("RECORDING STARTED"));
        EXPECT_EQ(QDir(places.clipsDir()).entryList(QDir::Files), QStringList());
        manager.reset();
    }
}

// On a small disk of its own: a clip kept for want of space, larger than
// what is free, is not copied by the looks while a recording beside it
// runs, so the recording meets no full disk and is whole; with room made,
// the next look seals the kept clip.
TEST_F(WaitingClips, OnASmallDiskTheLooksLeaveARecordingBesideThemItsRoom)
{
    const QString folder = places.clipsDir();
    SmallDisk disk(folder, 64);
    if (!disk.active)
        GTEST_SKIP() << "this runner cannot mount a small file system";
    manager->keptClips()->setSpaceSource(&KeptClips::diskSpace);
    sealingOn();
    // 20 MB kept, 15 MB free: a copy would fill the disk.
    const QString kept = clipNamed("kestrel-cam-01-20260314-110000.mp4");
    ASSERT_TRUE(writeNoise(kept, 20 << 20));
    Vault::markForSealing(kept);
    const QString filler = folder + "/filler";
    const std::optional<KeptClips::Space> empty = KeptClips::diskSpace(folder);
    ASSERT_TRUE(empty);
    ASSERT_TRUE(writeNoise(filler, qint64(empty->free) - (15 << 20)));
    manager->registerClip(kept, "CAM-01", "AUTO");
    ASSERT_TRUE(waitUntil([&] { return logLine("CLIP KEPT UNSEALED") != nullptr; }));

    // A look that had begun a copy is held once the disk is all but full,
    // while the recording writes its next fragments.
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    std::atomic<bool> held = false;
    std::atomic<int> writes = 0;
    Vault::onProgress([&] {
        ++writes;
        if (held || KeptClips::diskSpace(folder).value_or(KeptClips::Space{}).free > (3 << 20))
            return;
        held = true;
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return release; });
    });
    const QString clip = recordPorch();
    ASSERT_FALSE(clip.isEmpty());
    CameraFeed *porch = manager->feeds().first();
    int recordedFrames = 0;
    const auto pump = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            porch->setLatestFrame(noise(320, 240));
            recordedFrames = manager->recorder()->pumpNow(1);
        }
    };
    pump(30);
    delay.advance(30);
    EXPECT_TRUE(waitUntil([&] { return held || QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    pump(100);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    wake.notify_all();
    settle();
    Vault::onProgress({});
    EXPECT_EQ(writes.load(), 0) << "the look wrote nothing";
    manager->toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->clips().size() == 2; }));
    settle();
    EXPECT_FALSE(logLine("CLIP CUT SHORT")) << logTexts().join('\n').toStdString();
    EXPECT_EQ(manager->clips().first().url, clip);
    EXPECT_NEAR(manager->clips().first().duration, recordedFrames / 30.0, 0.001) << "recorded to the end";
    EXPECT_FALSE(Vault::isSealed(kept));
    // Its own seal would eat into the same room: it waits beside the other.
    EXPECT_TRUE(logLine("CLIP KEPT UNSEALED — SEALING FAILED: " + QFileInfo(clip).fileName()));
    EXPECT_FALSE(Vault::isSealed(clip));

    ASSERT_TRUE(QFile::remove(filler));
    delay.advance(30);
    settle();
    EXPECT_TRUE(Vault::isSealed(kept));
    // The replaced clip's blocks are let go a moment after its seal, so the
    // recording's clip may find its room only at the next look.
    const quint64 needed = quint64(QFileInfo(clip).size()) + 32 + KeptClips::reserve(empty->total);
    ASSERT_TRUE(waitUntil([&] { return KeptClips::diskSpace(folder).value_or(KeptClips::Space{}).free >= needed; }));
    if (!Vault::isSealed(clip)) {
        delay.advance(30);
        settle();
    }
    EXPECT_TRUE(Vault::isSealed(clip));
    int sealed = 0;
    for (const QString &line : sealedLines())
        sealed += line.section(' ', 0, 0).toInt();
    EXPECT_EQ(sealed, 2) << sealedLines().join('\n').toStdString();
}

// A new clip's own seal keeps the same room for live recording as a look
// at the kept clips: with room for its sealed copy but not for that copy
// and the reserve, not a byte is written and it waits, said, like any
// clip kept for space, so two seals at once cannot fill the disk.
TEST_F(WaitingClips, ANewClipsSealLeavesRecordingItsRoom)
{
    sealingOn();
    const QString name = "kestrel-cam-01-20260314-120000.mp4";
    const QString clip = recorded(name);
    std::atomic<int> writes = 0;
    Vault::onProgress([&] { ++writes; });
    freeBytes->store(roomToSeal(clip) - 1);
    manager->registerClip(clip, "CAM-01", "AUTO");
    ASSERT_TRUE(waitUntil([&] { return logLine("CLIP KEPT UNSEALED — SEALING FAILED: " + name) != nullptr; }));
    EXPECT_TRUE(logLine("CLIP KEPT UNSEALED")->text.endsWith("NO SPACE LEFT ON THE DISK — SEALED WHEN THERE IS SPACE"));
    EXPECT_EQ(writes.load(), 0);
    EXPECT_FALSE(Vault::isSealed(clip));
    ASSERT_EQ(manager->clips().size(), 1);
    EXPECT_EQ(manager->keptClips()->waiting(), QStringList{clip});

    freeBytes->store(roomToSeal(clip));
    delay.advance(30);
    settle();
    EXPECT_TRUE(Vault::isSealed(clip));
    EXPECT_EQ(sealedLines(), QStringList{"1 KEPT CLIP SEALED"});
}

// An automatic clip the disk stops ends at once, with one line, and is not
// tried again while the motion that started it goes on, not even for a
// person seen meanwhile; the next motion gets one try and one line.
TEST_F(WaitingClips, AnAutomaticClipTheDiskStopsIsTriedOncePerMotion)
{
    CameraFeed *porch = liveWall({"Porch"}).first();
    porch->setLatestFrame(pattern(0, 320, 240));
    manager->setPrimaryID(porch->id());
    manager->ops()->setAutoClips(true);
    // The disk fills once the clip has begun.
    auto full = std::make_shared<std::atomic<bool>>(false);
    H264Writer::Disk disk;
    disk.write = [full](int fd, const void *bytes, size_t size) -> ssize_t {
        if (!*full)
            return ::write(fd, bytes, size);
        errno = ENOSPC;
        return -1;
    };
    manager->recorder()->setDisk(disk);
    const QRegularExpression failed("^CLIP (LOST|CUT SHORT|NOT RECORDED) — NO SPACE LEFT ON THE DISK: ");
    const auto failures = [&] { return logTexts().filter(failed).size(); };
    // Until the clip under way, if any, meets the full disk.
    const auto writeOn = [&] {
        for (int i = 0; i < 70 && manager->recorder()->isRecording(); ++i)
            manager->recorder()->pumpNow(1);
        ASSERT_TRUE(waitUntil([&] { return !manager->recording(); }));
    };

    set(porch, 0.5, 0.3);
    step();
    ASSERT_EQ(countLog("MOTION DETECTED"), 1);
    ASSERT_TRUE(manager->recorder()->isRecording());
    const QString first = manager->recorder()->url().value_or(QString());
    *full = true;
    writeOn();
    EXPECT_EQ(failures(), 1) << logTexts().join('\n').toStdString();
    EXPECT_TRUE(logLine("CLIP LOST — NO SPACE LEFT ON THE DISK: " + QFileInfo(first).fileName()));

    // The same motion, and a person seen in it.
    step(3);
    manager->onPresenceDetected(porch->shortCode());
    ASSERT_TRUE(waitUntil([&] { return countActivity("A person entered the frame") == 1; }));
    step();
    EXPECT_FALSE(manager->recorder()->isRecording());
    EXPECT_EQ(failures(), 1) << logTexts().join('\n').toStdString();

    // It settles; the next motion tries once.
    set(porch, 0.5, 0.0);
    step(9);
    ASSERT_EQ(countActivity("settled"), 1);
    set(porch, 0.5, 0.3);
    step();
    ASSERT_EQ(countLog("MOTION DETECTED"), 2);
    writeOn();
    step(3);
    EXPECT_FALSE(manager->recorder()->isRecording());
    EXPECT_EQ(failures(), 2) << logTexts().join('\n').toStdString();
}

// A clip a crash ended before anything of it was whole would seal into a
// file that opens to nothing: the next start removes it, mark and all, and
// names it; only a clip with a whole fragment is sealed and counted.
TEST_F(WaitingClips, AClipACrashLeftWithNothingWholeIsRemovedAtTheNextStart)
{
    // A clip of two fragments, as the recorder writes it.
    const QString source = places.clipsDir() + "/source.mp4";
    {
        H264Writer::Settings settings;
        settings.size = QSize(160, 96);
        auto writer = H264Writer::create(source, settings);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 90; ++i) {
            QImage picture(160, 96, QImage::Format_RGB32);
            picture.fill(QColor(i * 2, 90, 200 - i * 2));
            ASSERT_TRUE(writer->append(picture, i));
        }
        ASSERT_TRUE(writer->finish());
    }
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    in.close();
    QFile::remove(source);
    // Where each top-level box begins, by type, in order.
    QList<std::pair<QByteArray, qsizetype>> boxes;
    for (qsizetype at = 0; at + 8 <= whole.size();) {
        const auto *p = reinterpret_cast<const uchar *>(whole.constData() + at);
        const quint32 size = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
        ASSERT_GE(size, 8u);
        boxes.append({whole.mid(at + 4, 4), at});
        at += size;
    }
    const auto nth = [&](const char *type, int n) {
        for (const auto &[t, at] : std::as_const(boxes))
            if (t == type && n-- == 0)
                return at;
        return qsizetype(-1);
    };
    ASSERT_GE(nth("mdat", 1), 0) << "two fragments";

    struct Row
    {
        const char *what;
        qsizetype length; // of the clip as the crash left it
        bool whole;
    };
    const Row rows[] = {
        {"nothing written", 0, false},
        {"its file type alone", nth("moov", 0), false},
        {"its index and half its first pictures", (nth("mdat", 0) + nth("moof", 1)) / 2, false},
        {"a whole fragment and half the next", (nth("mdat", 1) + whole.size()) / 2, true},
    };
    sealingOn();
    QStringList names;
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const QString name = QStringLiteral("kestrel-cam-01-20260314-12%100.mp4").arg(i, 2, 10, QChar('0'));
        QFile clip(clipNamed(name));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        ASSERT_EQ(clip.write(whole.left(rows[i].length)), rows[i].length);
        clip.close();
        Vault::markForSealing(clip.fileName());
        names << name;
    }
    make();
    auto booting = manager->boot();
    ASSERT_TRUE(waitUntil([&] { return booting.isReady(); }));
    ASSERT_TRUE(waitUntil([&] { return !sealedLines().isEmpty(); })) << logTexts().join('\n').toStdString();
    settle();
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].what);
        const QString clip = clipNamed(names[i]);
        const QString lost = "CLIP LOST — THE LAST RUN ENDED BEFORE ANY OF IT WAS WRITTEN WHOLE: " + names[i];
        EXPECT_EQ(logTexts().count(lost), rows[i].whole ? 0 : 1);
        if (!rows[i].whole) {
            EXPECT_FALSE(QFileInfo::exists(clip));
            EXPECT_EQ(logLine(lost) ? logLine(lost)->level : LogEntry::Level::info, LogEntry::Level::alert);
            continue;
        }
        EXPECT_TRUE(Vault::isSealed(clip));
        EXPECT_EQ(Vault::decryptedData(clip), whole.left(rows[i].length));
    }
    EXPECT_EQ(sealedLines(), QStringList{"1 KEPT CLIP SEALED"});
    EXPECT_FALSE(logLine("CLIPS KEPT UNSEALED")) << logTexts().join('\n').toStdString();
    EXPECT_TRUE(QDir(places.clipsDir()).entryList({".*.seal"}, QDir::Files | QDir::Hidden).isEmpty());
}

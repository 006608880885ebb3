/*
 * Exercises Vault against real files: sealing and opening in memory and in place, the life of the
 * key file, plain temporary copies, clip marks and progress reports. Vault is called without an
 * instance, so its state is shared by the whole process; the fixture configures it before each
 * test and resets it afterwards, and restart() repeats the configuration to imitate a later run.
 * Alerts gather in a list that the tests wait on, and work handed to the global thread pool is
 * awaited before its results are checked. Failures are provoked with real limits on file size and
 * descriptors, by damaging bytes on disk, and through hooks that Vault calls while it works.
 */
#include "fakes/TestEnv.h"
#include "DescriptorsExhausted.h"
#include "FileSizeLimit.h"
#include "fakes/Printers.h"
#include "ops/Vault.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray randomBytes(qsizetype n)
{
    // The generator fills whole 32-bit words, so the buffer is rounded up to a multiple of 4 and
    // cut back afterwards. For n = 5 it holds 8 bytes, two words are filled, and 5 bytes remain.
    QByteArray b((n + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(b.data()), b.size() / 4);
    b.truncate(n);
    return b;
}

// Replaces whatever the file held. A short write counts as failure, and the file is closed when f
// goes out of scope, before the caller goes on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, just like a file with no bytes, so an empty result
// alone does not prove that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    // lstat does not follow links, so a link reports its own mode. The struct starts zeroed: a
    // path that does not exist yields 0 and fails a comparison with 0600 or 0700.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: a regular
    // file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

} // namespace

class VaultTest : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        // The alert callback captures this fixture, so it must not stay installed once the fixture
        // is destroyed; TearDown replaces the configuration for that reason.
        Vault::configure(platform, [this](const QString &line) { alerts << line; });
    }
    void TearDown() override
    {
        // Runs before the base class tears down, so that Vault is reconfigured while the test
        // environment still stands.
        Vault::configure(Platform{});
        TestEnv::TearDown();
    }
    // Sealing is off when a test begins. Once turned on, the setting survives restart(), which the
    // descriptor test relies on.
    void sealingOn() { Vault::setSealingEnabled(true); }
    QString evidence(const QString &name) const { return places.evidenceDir() + "/" + name; }
    QString keyFile() const { return places.configDir() + "/evidence.key"; }
    // A later start of the console: same files, key loaded afresh.
    void restart() { Vault::configure(platform, [this](const QString &line) { alerts << line; }); }
    // Hidden entries are asked for because QDir otherwise skips names that begin with a dot. The
    // filter matches ".part" anywhere in the name, not just at its end.
    QStringList partFiles(const QString &dir) const
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(".part");
    }

    // Filled by the callback given to Vault::configure. Tests that expect an alert wait for it
    // with waitUntil instead of reading the list straight after the call.
    QStringList alerts;
};

TEST_F(VaultTest, SealingOffPassesDataThroughAndNeverMakesAKey)
{
    const QByteArray data = "plain evidence";
    EXPECT_FALSE(Vault::sealingEnabled());
    EXPECT_EQ(Vault::seal(data), data);
    EXPECT_EQ(Vault::open(data), data);
    // An optional without a value never equals a QByteArray, so this also proves that opening
    // empty input succeeds and does not merely return nothing.
    EXPECT_EQ(Vault::open(QByteArray()), QByteArray());

    const QString file = evidence("kestrel-cam-01-20260314-120000-motion.jpg");
    ASSERT_TRUE(writeFile(file, data));
    Vault::encryptInPlace(file);
    EXPECT_EQ(readFile(file), data);
    EXPECT_FALSE(Vault::isSealed(file));
    EXPECT_EQ(Vault::decryptedData(file), data);
    EXPECT_FALSE(QFileInfo::exists(keyFile())) << "the key is made only when something is sealed";
}

TEST_F(VaultTest, SealedLayoutFreshNonceAndRoundTrip)
{
    sealingOn();
    const QByteArray plain = randomBytes(100);
    const auto a = Vault::seal(plain);
    const auto b = Vault::seal(plain);
    ASSERT_TRUE(a && b);
    // The overhead is 32 bytes: 4 of magic, 12 of nonce and 16 of tag. With 100 bytes of plain
    // data that makes 132.
    EXPECT_EQ(a->size(), 132);
    EXPECT_TRUE(a->startsWith("KSV1"));
    EXPECT_NE(a->mid(4, 12), b->mid(4, 12)) << "every sealing draws a new nonce";
    EXPECT_NE(*a, *b);
    EXPECT_EQ(Vault::open(*a), plain);
    EXPECT_EQ(Vault::open(*b), plain);

    const auto empty = Vault::seal(QByteArray());
    ASSERT_TRUE(empty);
    // Nothing to encrypt still yields the full 32 bytes of overhead, so an empty input remains
    // recognisable as sealed and can be authenticated.
    EXPECT_EQ(empty->size(), 32);
    EXPECT_EQ(Vault::open(*empty), QByteArray());

    // The key file is the raw 32 bytes, owner-only, in an owner-only folder.
    EXPECT_EQ(QFileInfo(keyFile()).size(), 32);
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(modeOf(places.configDir()), 0700u);

    // A later run reads the same key back.
    restart();
    EXPECT_EQ(Vault::open(*a), plain);
}

TEST_F(VaultTest, FilesSealAndUnsealInPlaceAcrossChunkBoundaries)
{
    sealingOn();
    const qsizetype chunk = 1024 * 1024;
    // The sizes sit on and around multiples of 1 MiB, where a mistake at the edge of a chunk would
    // show, along with empty and tiny files. The largest is 19 * 1048576 + 3 = 19922947 bytes and
    // must grow to 19922979 when sealed.
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(100), chunk - 1, chunk, chunk + 1, 2 * chunk + 1,
                           3 * chunk + 7, 19 * chunk + 3}) {
        SCOPED_TRACE(size);
        const QString file = evidence(QStringLiteral("clip-%1.mp4").arg(size));
        const QByteArray plain = randomBytes(size);
        ASSERT_TRUE(writeFile(file, plain));
        ::chmod(QFile::encodeName(file).constData(), 0640);

        Vault::encryptInPlace(file);
        const QByteArray sealed = readFile(file);
        EXPECT_EQ(sealed.size(), size + 32);
        EXPECT_TRUE(Vault::isSealed(file));
        EXPECT_EQ(modeOf(file), 0640u) << "sealing keeps the file's permissions";
        EXPECT_EQ(Vault::open(sealed), plain) << "file and memory sealing share one format";
        EXPECT_EQ(Vault::decryptedData(file), plain);

        Vault::encryptInPlace(file);
        // Comparing the bytes is enough to catch a second sealing, since that would draw a new
        // nonce and add another 32 bytes.
        EXPECT_EQ(readFile(file), sealed) << "a sealed file is never sealed twice";

        EXPECT_TRUE(Vault::decryptInPlace(file));
        EXPECT_EQ(readFile(file), plain);
        EXPECT_FALSE(Vault::decryptInPlace(file)) << "a plain file has nothing to restore";
    }
    // Checked once after the loop: working files left behind by any of the sizes would still be in
    // the folder.
    EXPECT_TRUE(partFiles(places.evidenceDir()).isEmpty());
}

TEST_F(VaultTest, SealingReplacesTheFileRatherThanOverwritingIt)
{
    sealingOn();
    const QString file = evidence("frame.jpg");
    const QByteArray plain = randomBytes(4000);
    ASSERT_TRUE(writeFile(file, plain));
    // Opened before sealing and read only afterwards. On Unix an open descriptor keeps referring
    // to the old file even after another one is renamed over its path.
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));

    Vault::encryptInPlace(file);
    ASSERT_TRUE(Vault::isSealed(file));
    // A reader that had the old file open still sees it whole: the sealed
    // bytes went to a new file that was moved into place.
    EXPECT_EQ(before.readAll(), plain);
}

TEST_F(VaultTest, FailedWriteLeavesThePlainFileAndNoDebris)
{
    sealingOn();
    // Makes and loads the key before any cap applies, so that creating the key plays no part in
    // the failures below.
    ASSERT_TRUE(Vault::seal("warm the key up"));
    // One small file, and one large enough to be streamed in many chunks.
    for (const auto &[size, cap] : {std::pair{600 * 1024, 300 * 1024}, std::pair{13 * 1024 * 1024, 5 * 1024 * 1024}}) {
        SCOPED_TRACE(size);
        const QString file = evidence("big.mp4");
        const QByteArray plain = randomBytes(size);
        ASSERT_TRUE(writeFile(file, plain));

        {
            // The sealed copy fails half-way, as on a full disk.
            FileSizeLimit limit(cap);
            // Without the cap in force the file would simply be sealed. The cap ends with this
            // block, which the next round needs in order to write its 13 MiB plain file.
            ASSERT_TRUE(limit.active());
            Vault::encryptInPlace(file);
        }

        EXPECT_EQ(readFile(file), plain);
        EXPECT_TRUE(partFiles(places.evidenceDir()).isEmpty());
    }
}

TEST_F(VaultTest, DamageAnywhereInALargeSealedFileLeavesItSealed)
{
    sealingOn();
    const QString file = evidence("long.mp4");
    const QByteArray plain = randomBytes(11 * 1024 * 1024 + 5);
    ASSERT_TRUE(writeFile(file, plain));
    Vault::encryptInPlace(file);
    const QByteArray sealed = readFile(file);
    ASSERT_EQ(sealed.size(), plain.size() + 32);
    // The first 16 bytes are magic and nonce, so offset 20 lies just past them. The others fall in
    // the middle, at 5767186 of 11534373 bytes, and near the end, where damage must still leave
    // the sealed file as it was, however much was already processed.
    for (qsizetype at : {qsizetype(20), sealed.size() / 2, sealed.size() - 20, sealed.size() - 1}) {
        SCOPED_TRACE(at);
        QByteArray damaged = sealed;
        // Flipping one bit guarantees a changed byte; storing a fixed value could happen to match
        // what was there.
        damaged[at] = char(damaged[at] ^ 0x04);
        ASSERT_TRUE(writeFile(file, damaged));
        EXPECT_FALSE(Vault::decryptInPlace(file));
        EXPECT_EQ(readFile(file), damaged);
        EXPECT_FALSE(Vault::decryptToTemp(file));
    }
    EXPECT_TRUE(partFiles(places.evidenceDir()).isEmpty());
}

TEST_F(VaultTest, DamagedSealedDataOpensToNothing)
{
    sealingOn();
    const QByteArray plain = randomBytes(20);
    const QByteArray sealed = *Vault::seal(plain);

    // 4 + 27 = 31 bytes, one less than the smallest possible box of 32.
    EXPECT_FALSE(Vault::open("KSV1" + QByteArray(27, 'x'))) << "shorter than nonce plus tag";
    EXPECT_FALSE(Vault::open("KSV1"));
    EXPECT_FALSE(Vault::open(sealed.left(sealed.size() - 1)));
    // Starts after the magic, because a changed magic makes the data count as plain and open()
    // would hand it back unchanged. The loop covers bytes 4 to 51 of the 52, so nonce, encrypted
    // data and tag are each hit.
    for (qsizetype i = 4; i < sealed.size(); ++i) {
        QByteArray tampered = sealed;
        tampered[i] = char(tampered[i] ^ 0x01);
        EXPECT_FALSE(Vault::open(tampered)) << "flipped byte " << i;
    }
    EXPECT_EQ(Vault::open("KSV"), QByteArray("KSV")) << "no magic, no sealing";

    // The same damage on disk: nothing decrypts, nothing is rewritten, and
    // no plaintext copy is left anywhere.
    QByteArray flipped = sealed;
    // Byte 40 exists because 20 plain bytes seal to 52.
    flipped[40] = char(flipped[40] ^ 0x80);
    const struct { const char *name; QByteArray bytes; } files[] = {
        {"truncated.jpg", sealed.left(sealed.size() - 5)},
        {"tampered.jpg", flipped},
        {"short.jpg", "KSV1" + QByteArray(10, 'z')},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const QString path = evidence(f.name);
        ASSERT_TRUE(writeFile(path, f.bytes));
        // isSealed goes by the magic alone, so damaged and far too short files still count as
        // sealed. The false from decryptInPlace below therefore means that opening failed, not
        // that the file was plain.
        EXPECT_TRUE(Vault::isSealed(path));
        EXPECT_FALSE(Vault::decryptInPlace(path));
        EXPECT_EQ(readFile(path), f.bytes);
        EXPECT_FALSE(Vault::decryptedData(path));
        EXPECT_FALSE(Vault::decryptToTemp(path));
    }
    // A folder that was never created also lists as empty, so this holds whether or not an attempt
    // got as far as making it.
    EXPECT_TRUE(QDir(places.privateTempDir() + "/kestrel-vault").entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(partFiles(places.evidenceDir()).isEmpty());
}

TEST_F(VaultTest, OnlyFilesStartingWithTheMagicCountAsSealed)
{
    const QString dir = places.evidenceDir();
    writeFile(dir + "/empty", "");
    writeFile(dir + "/three", "KSV");
    writeFile(dir + "/plain", "KSX1 and more");
    writeFile(dir + "/bare-magic", "KSV1");
    QDir(dir).mkdir("folder");
    const struct { const char *name; bool sealed; } rows[] = {
        {"empty", false}, {"three", false}, {"plain", false}, {"missing", false}, {"folder", false}, {"bare-magic", true},
    };
    // A missing path and a folder must answer false like any plain file, so callers need no check
    // of their own beforehand.
    for (const auto &r : rows)
        EXPECT_EQ(Vault::isSealed(dir + "/" + r.name), r.sealed) << r.name;

    sealingOn();
    // The file begins with the magic, so it is taken as sealed already and its 4 bytes stay
    // untouched.
    Vault::encryptInPlace(dir + "/bare-magic");
    EXPECT_EQ(readFile(dir + "/bare-magic"), "KSV1");
}

TEST_F(VaultTest, BadKeyFileIsSetAsideNeverOverwrittenAndAFreshKeySeals)
{
    struct Row { const char *what; std::function<void(const QString &)> make; };
    // Each made readable by others: what is set aside keeps old key bytes.
    const auto loose = [](const QString &p, const QByteArray &bytes) {
        writeFile(p, bytes);
        ::chmod(QFile::encodeName(p).constData(), 0644);
    };
    // 31 and 33 bytes bracket the one accepted length of 32. The link points at a path that is
    // never created, so it dangles.
    const Row rows[] = {
        {"31 bytes", [&](const QString &p) { loose(p, QByteArray(31, 'k')); }},
        {"33 bytes", [&](const QString &p) { loose(p, QByteArray(33, 'k')); }},
        {"a folder", [](const QString &p) { QDir().mkpath(p); ::chmod(QFile::encodeName(p).constData(), 0755); }},
        {"a link", [](const QString &p) { QFile::link(p + ".elsewhere", p); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The order matters. Emptying the folder removes the previous row's key and set-aside
        // file, restart() forgets the loaded key, and the bad key is laid down before the first
        // use, which is when the key gets read.
        QDir(places.configDir()).removeRecursively();
        restart();
        alerts.clear();
        row.make(keyFile());
        sealingOn();

        const QByteArray plain = "frame bytes";
        const auto sealed = Vault::seal(plain);
        ASSERT_TRUE(sealed) << "a fresh key seals from the first call";
        EXPECT_FALSE(Vault::sealingRefused());
        EXPECT_EQ(QFileInfo(keyFile()).size(), 32);
        EXPECT_FALSE(QFileInfo(keyFile()).isSymLink());
        EXPECT_EQ(modeOf(keyFile()), 0600u);

        // QDir::System is needed to list the dangling link; without it QDir leaves broken links
        // out and that row would find nothing.
        const QStringList aside = QDir(places.configDir()).entryList({"evidence.key.rejected-*"},
                                                                      QDir::AllEntries | QDir::Hidden | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
        EXPECT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith("EVIDENCE KEY UNREADABLE — MOVED TO evidence.key.rejected-"));
        EXPECT_TRUE(alerts.first().endsWith("A NEW KEY SEALS FROM NOW ON"));

        // The next run keeps the new key; the set-aside file stays for the owner.
        const QFileInfo old(places.configDir() + "/" + aside.first());
        // A link has a mode of its own that says nothing about key bytes, so it is skipped. A
        // folder keeps the owner's execute bit, hence 0700 where a file has 0600.
        if (!old.isSymLink()) {
            EXPECT_EQ(modeOf(old.absoluteFilePath()), old.isDir() ? 0700u : 0600u) << "set aside owner-only";
        }
        restart();
        EXPECT_EQ(Vault::open(*sealed), plain);
        // exists() follows links and is false for the dangling one, so the link is recognised by
        // isSymLink() instead.
        EXPECT_TRUE(old.exists() || old.isSymLink());
    }
}

// Errors that say nothing about the key file itself never retire it: what it
// sealed must keep opening. Sealing waits, says why once, and heals by itself.
TEST_F(VaultTest, AKeyThatCannotBeReadForAPassingReasonStaysAndItsEvidenceOpens)
{
    sealingOn();
    const QString file = evidence("kestrel-cam-01-20260314-120000-person.jpg");
    const QByteArray plain = randomBytes(3000);
    ASSERT_TRUE(writeFile(file, plain));
    Vault::encryptInPlace(file);
    ASSERT_TRUE(Vault::isSealed(file));
    const QByteArray key = readFile(keyFile());
    ASSERT_EQ(key.size(), 32);

    restart(); // the key is read afresh at the next use
    {
        DescriptorsExhausted exhausted;
        // If a descriptor were still free, the key could be read and the refusals below would not
        // be tested.
        ASSERT_TRUE(exhausted.active());
        EXPECT_FALSE(Vault::seal("frame one")) << "nothing sealed, and no plain bytes either";
        EXPECT_FALSE(Vault::seal("frame two"));
        EXPECT_TRUE(Vault::sealingRefused());
    }
    // Read only after the block has ended, because readFile needs a descriptor itself.
    EXPECT_EQ(readFile(keyFile()), key) << "the key stays where it is";
    // The pattern requires a further dot after "key", so it finds set-aside or half-written files
    // but not evidence.key itself.
    EXPECT_TRUE(QDir(places.configDir()).entryList({"evidence.key.*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_TRUE(Vault::sealingEnabled()) << "the setting is the user's";

    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    // Delivers whatever is still queued, so that a second alert from the second refused frame
    // would be counted here.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.size(), 1) << alerts.join("\n").toStdString();
    EXPECT_EQ(alerts.first(), "EVIDENCE KEY COULD NOT BE READ — " + keyFile()
                                  + ": TOO MANY OPEN FILES — NO FRAME IS SAVED AND CLIPS ARE KEPT UNSEALED WHILE SEALING IS ON");

    // The descriptors are back: the next use reads the same key, no restart.
    const auto sealed = Vault::seal("frame three");
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(Vault::sealingRefused());
    EXPECT_EQ(Vault::decryptedData(file), plain);
    const auto copy = Vault::decryptToTemp(file);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readFile(*copy), plain);
    Vault::discardTemp(*copy);
    // Loading the key from disk again shows that "frame three" was sealed under the stored key and
    // not under one held only in memory.
    restart();
    EXPECT_EQ(Vault::open(*sealed), "frame three");
}

// A bad key set aside while no new one can be written: the alert says where
// the old key went, and a later use makes the new key once it can.
TEST_F(VaultTest, ASetAsideKeyIsNamedWhenNoNewKeyCanBeMade)
{
    // One byte short of a valid key, so it is rejected for its length.
    ASSERT_TRUE(writeFile(keyFile(), QByteArray(31, 'k')));
    sealingOn();
    {
        FileSizeLimit full(16); // the new key's 32 bytes do not fit
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(Vault::seal("frame"));
        EXPECT_FALSE(Vault::seal("frame"));
    }
    const QStringList aside = QDir(places.configDir()).entryList({"evidence.key.rejected-*"}, QDir::Files);
    // Two refused calls leave one set-aside file: after the first the bad key is gone from its
    // place, so the second has nothing to move.
    ASSERT_EQ(aside.size(), 1);
    // The old key's 31 bytes exceed the 16-byte cap in force at the time, so they cannot have been
    // written out anew; the file itself was moved.
    EXPECT_EQ(readFile(places.configDir() + "/" + aside.first()), QByteArray(31, 'k'));
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.size(), 1) << alerts.join("\n").toStdString();
    EXPECT_EQ(alerts.first(), "EVIDENCE KEY COULD NOT BE MADE — CANNOT WRITE " + keyFile() + ": FILE TOO LARGE — OLD KEY MOVED TO "
                                  + aside.first() + " — NO FRAME IS SAVED AND CLIPS ARE KEPT UNSEALED WHILE SEALING IS ON");

    const auto sealed = Vault::seal("frame");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(QFileInfo(keyFile()).size(), 32);
    // The notice that a new key is sealing comes only once that key exists, and it still names the
    // file set aside during the earlier failure.
    ASSERT_TRUE(waitUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts.last(), "EVIDENCE KEY UNREADABLE — MOVED TO " + aside.first() + " — A NEW KEY SEALS FROM NOW ON");
}

// The vault's working copies go beside their target, whatever the folder is called.
TEST_F(VaultTest, AFolderNamedLikeAPlaceholderKeepsItsFilesInPlace)
{
    sealingOn();
    // "%1" and "%2" are what QString::arg replaces. A working path built by calling arg() on text
    // that already contains this folder name would end up pointing somewhere else.
    const QString dir = home() + "/evidence %1 %2";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + "/frame.jpg";
    const QByteArray plain = randomBytes(500);
    ASSERT_TRUE(writeFile(file, plain));

    Vault::encryptInPlace(file);
    EXPECT_TRUE(Vault::isSealed(file));
    EXPECT_TRUE(Vault::decryptInPlace(file));
    EXPECT_EQ(readFile(file), plain);
    EXPECT_TRUE(Vault::writeSecret(dir + "/openrouter.key", "sk-secret"));
    EXPECT_EQ(readFile(dir + "/openrouter.key"), "sk-secret");
    // The whole folder is listed, hidden entries included, so a leftover working file from either
    // sealing or writeSecret would show.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"frame.jpg", "openrouter.key"}));
}

TEST_F(VaultTest, SealedUnderAnotherKeyStaysSealed)
{
    sealingOn();
    const QByteArray sealed = *Vault::seal("under the old key");
    // The file has to go before restart(); otherwise the same key would be loaded again and the
    // data would open.
    QFile::remove(keyFile());
    restart();
    EXPECT_FALSE(Vault::open(sealed));
    EXPECT_EQ(QFileInfo(keyFile()).size(), 32) << "opening a well-formed box makes the missing key";
    // A missing key is an ordinary first start, unlike an unreadable one, and raises no alert.
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(VaultTest, PlainCopiesLiveInAPrivateFolderAndAreRemoved)
{
    sealingOn();
    const QByteArray plain = randomBytes(5000);
    const QString sealedFile = evidence("kestrel-net-02-20250314-210503.mp4");
    const QString plainFile = evidence("notes.json");
    writeFile(sealedFile, plain);
    Vault::encryptInPlace(sealedFile);
    writeFile(plainFile, "{}");

    const QString dir = places.privateTempDir() + "/kestrel-vault";
    // Makes sure the private folder lies inside the test's own home before copies are placed in it
    // and cleared from it.
    ASSERT_TRUE(places.privateTempDir().startsWith(home() + "/run/"));
    const auto copy = Vault::decryptToTemp(sealedFile);
    // A file that is not sealed gets a copy too, so a caller can use and discard the result the
    // same way in both cases.
    const auto plainCopy = Vault::decryptToTemp(plainFile);
    ASSERT_TRUE(copy && plainCopy);
    EXPECT_EQ(QFileInfo(*copy).absolutePath(), dir);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(*copy), 0600u);
    // The UUID in front keeps copies of equally named files apart, while the original name and
    // extension stay at the end.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-kestrel-net-02-20250314-210503\\.mp4$")
                    .match(QFileInfo(*copy).fileName()).hasMatch());
    EXPECT_EQ(readFile(*copy), plain);
    EXPECT_EQ(readFile(*plainCopy), "{}");
    EXPECT_TRUE(Vault::isSealed(sealedFile)) << "the original stays sealed";

    Vault::discardTemp(*copy);
    EXPECT_FALSE(QFileInfo::exists(*copy));
    Vault::discardTemp(plainFile);
    EXPECT_TRUE(QFileInfo::exists(plainFile)) << "only copies are ever discarded";

    // Copies a crash left behind go at the next start.
    restart();
    // This copy was deliberately not discarded above, so that restart() has a leftover to clear.
    EXPECT_FALSE(QFileInfo::exists(*plainCopy));
}

TEST_F(VaultTest, LibraryRestoreCountsOnTheMainThread)
{
    sealingOn();
    const QString pics = places.evidenceDir();
    const QString clips = places.clipsDir();
    writeFile(pics + "/a.jpg", "frame a");
    writeFile(clips + "/b.mp4", "clip b");
    writeFile(pics + "/c.json", "{\"plain\":true}");
    writeFile(pics + "/.hidden.jpg", "hidden");
    QDir(pics).mkdir("sub");
    writeFile(pics + "/sub/d.jpg", "inside");
    for (const QString &f : {pics + "/a.jpg", clips + "/b.mp4", pics + "/.hidden.jpg", pics + "/sub/d.jpg"})
        Vault::encryptInPlace(f);
    // Restoring the library must work with sealing already off, since sealed files may remain from
    // before.
    Vault::setSealingEnabled(false);

    // Starts at -1 because 0 is a valid result; the wait below ends at the first count that is not
    // negative.
    int count = -1;
    QThread *ranOn = nullptr;
    // The callback refers to local variables, so the test must wait for it before leaving this
    // scope.
    Vault::unsealLibrary([&](int n) {
        count = n;
        ranOn = QThread::currentThread();
    });
    ASSERT_TRUE(waitUntil([&] { return count >= 0; }));
    // a.jpg, b.mp4 and .hidden.jpg. c.json was never sealed and sub/d.jpg lies in a subfolder, so
    // neither counts.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(readFile(pics + "/a.jpg"), "frame a");
    EXPECT_EQ(readFile(clips + "/b.mp4"), "clip b");
    EXPECT_EQ(readFile(pics + "/.hidden.jpg"), "hidden");
    EXPECT_EQ(readFile(pics + "/c.json"), "{\"plain\":true}");
    EXPECT_TRUE(Vault::isSealed(pics + "/sub/d.jpg")) << "subfolders are not entered";

    count = -1;
    Vault::unsealLibrary([&](int n) { count = n; });
    ASSERT_TRUE(waitUntil([&] { return count >= 0; }));
    EXPECT_EQ(count, 0);
}

// A clip is marked as it starts and the mark goes once it is sealed; a start
// after a run that ended first seals what was marked, and only that.
TEST_F(VaultTest, AMarkedClipLeftPlainIsSealedAtTheNextStart)
{
    sealingOn();
    const QString clips = places.clipsDir();
    const QString leftPlain = clips + "/kestrel-net-01-a.mp4", sealedInTime = clips + "/kestrel-net-01-b.mp4",
                  removed = clips + "/kestrel-net-01-c.mp4", neverMarked = clips + "/kestrel-timelapse-d.mp4",
                  startedLater = clips + "/kestrel-net-01-e.mp4";
    for (const QString &clip : {leftPlain, sealedInTime, removed}) {
        ASSERT_TRUE(writeFile(clip, "clip"));
        Vault::markForSealing(clip);
    }
    ASSERT_TRUE(writeFile(neverMarked, "movie"));
    Vault::encryptInPlace(sealedInTime);
    EXPECT_FALSE(QFile::exists(clips + "/.kestrel-net-01-b.mp4.seal")) << "sealed: its mark is gone";
    // The clip goes but its mark stays, which leaves sealMarked a mark with no file behind it.
    QFile::remove(removed);
    // Stopped here; the next start.
    Vault::sealMarked(clips);
    // Written while the pool may still be at work, so sealMarked has to settle which marks it will
    // handle before it returns. If it looked later, it could seal a clip still being recorded.
    ASSERT_TRUE(writeFile(startedLater, "clip"));
    Vault::markForSealing(startedLater);
    QThreadPool::globalInstance()->waitForDone();

    EXPECT_TRUE(Vault::isSealed(leftPlain));
    EXPECT_EQ(Vault::decryptedData(leftPlain), QByteArray("clip"));
    EXPECT_TRUE(Vault::isSealed(sealedInTime));
    EXPECT_FALSE(Vault::isSealed(neverMarked)) << "a file never marked is left as it is";
    EXPECT_FALSE(Vault::isSealed(startedLater)) << "a clip begun after the start is not sealed under its writer";
    QStringList marks = QDir(clips).entryList({".*.seal"}, QDir::Files | QDir::Hidden);
    // The marks for a, b and c are gone, whether the clip was sealed at this start, sealed earlier
    // or removed. Only the clip begun later keeps its mark.
    EXPECT_EQ(marks, QStringList{".kestrel-net-01-e.mp4.seal"});

    // Sealing turned off meanwhile: the clip stays plain and its mark goes.
    Vault::setSealingEnabled(false);
    Vault::sealMarked(clips);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(Vault::isSealed(startedLater));
    EXPECT_TRUE(QDir(clips).entryList({".*.seal"}, QDir::Files | QDir::Hidden).isEmpty());
    Vault::markForSealing(startedLater);
    EXPECT_FALSE(QFile::exists(clips + "/.kestrel-net-01-e.mp4.seal")) << "nothing is marked with sealing off";
}

// A marked clip that is a link (the clip moved to another disk and linked
// back): the file it names is sealed where it is and the link stays, and the
// library repair opens that file the same way. A link that leads nowhere is
// left alone.
TEST_F(VaultTest, AMarkedLinkIsSealedWhereItPointsNeverReplaced)
{
    sealingOn();
    const QString clips = places.clipsDir();
    const QString elsewhere = home() + "/archive";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString target = elsewhere + "/kestrel-net-01-a.mp4", link = clips + "/kestrel-net-01-a.mp4";
    const QString dangling = clips + "/kestrel-net-01-b.mp4";
    ASSERT_TRUE(writeFile(target, "clip"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QFile::link(elsewhere + "/gone.mp4", dangling));
    Vault::markForSealing(link);
    Vault::markForSealing(dangling);
    Vault::sealMarked(clips);
    QThreadPool::globalInstance()->waitForDone();

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_TRUE(Vault::isSealed(target)) << "the file the link names is sealed";
    EXPECT_EQ(Vault::decryptedData(link), QByteArray("clip"));
    EXPECT_FALSE(QFile::exists(clips + "/.kestrel-net-01-a.mp4.seal"));
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_TRUE(partFiles(clips).isEmpty());
    // Both folders are checked, as a working file could be left beside the link or beside the file
    // it names.
    EXPECT_TRUE(partFiles(elsewhere).isEmpty());

    bool done = false;
    Vault::unsealLibrary([&](int) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("clip")) << "opened where it is";
}

// A file deleted while it is being sealed or opened, by the console or from
// outside it, is not put back by the rename that ends the work; one put in
// its place meanwhile is left as it is. Nothing half-made is left either.
TEST_F(VaultTest, AFileDeletedWhileBeingSealedOrOpenedStaysDeleted)
{
    sealingOn();
    const QString clips = places.clipsDir();
    enum class Work { seal, sealMarked, open };
    enum class Meanwhile { consoleDeletes, deletedOutside, replacedOutside };
    struct Row
    {
        const char *what;
        Work work;
        Meanwhile meanwhile;
    };
    const Row rows[] = {
        {"sealed after recording, deleted by the console", Work::seal, Meanwhile::consoleDeletes},
        {"sealed after recording, deleted outside", Work::seal, Meanwhile::deletedOutside},
        {"sealed at start, deleted by the console", Work::sealMarked, Meanwhile::consoleDeletes},
        {"sealed at start, deleted outside", Work::sealMarked, Meanwhile::deletedOutside},
        {"sealed at start, another file put in its place", Work::sealMarked, Meanwhile::replacedOutside},
        {"opened by the library restore, deleted by the console", Work::open, Meanwhile::consoleDeletes},
        {"opened by the library restore, another file put in its place", Work::open, Meanwhile::replacedOutside},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString clip = clips + QStringLiteral("/kestrel-net-01-%1.mp4").arg(n++);
        // The mark is a hidden file next to the clip: for kestrel-net-01-0.mp4 it is
        // .kestrel-net-01-0.mp4.seal.
        const QString mark = QFileInfo(clip).absolutePath() + "/." + QFileInfo(clip).fileName() + ".seal";
        const QByteArray recorded = randomBytes(5 * 1024 * 1024 + 7); // several parts
        ASSERT_TRUE(writeFile(clip, recorded));
        Vault::markForSealing(clip);
        if (row.work == Work::open) {
            Vault::encryptInPlace(clip);
            ASSERT_TRUE(Vault::isSealed(clip));
        }
        int replacing = 0;
        // The hook runs just before the finished copy takes the file's place, the last moment at
        // which a deletion can slip in. It is installed after the encryptInPlace above, which
        // would otherwise trigger it too early.
        Vault::beforeReplacing([&](const QString &name) {
            if (name != clip)
                return;
            ++replacing;
            switch (row.meanwhile) {
            // Vault::remove is called from inside the vault's own work here, so it must be able to
            // finish without waiting for that work to end.
            case Meanwhile::consoleDeletes: EXPECT_TRUE(Vault::remove(clip)); break;
            case Meanwhile::deletedOutside: ::unlink(QFile::encodeName(clip).constData()); break;
            case Meanwhile::replacedOutside:
                ::unlink(QFile::encodeName(clip).constData());
                writeFile(clip, "theirs");
                break;
            }
        });
        switch (row.work) {
        case Work::seal: EXPECT_EQ(Vault::sealClip(clip), Vault::Kept::gone); break;
        case Work::sealMarked:
            Vault::sealMarked(clips);
            QThreadPool::globalInstance()->waitForDone();
            break;
        case Work::open: EXPECT_FALSE(Vault::decryptInPlace(clip)); break;
        }
        // The hook holds references to this round's variables and must be cleared before they go
        // out of scope.
        Vault::beforeReplacing({});
        // Proves that the deletion really happened during the work; had the hook never run, the
        // checks below would say nothing about the race. In the sealMarked rows it is read after
        // waitForDone, once the pool has finished.
        EXPECT_EQ(replacing, 1);
        if (row.meanwhile == Meanwhile::replacedOutside)
            EXPECT_EQ(readFile(clip), QByteArray("theirs"));
        else
            EXPECT_FALSE(QFileInfo::exists(clip)) << "deleted, and back";
        EXPECT_TRUE(partFiles(clips).isEmpty());
        if (row.work == Work::sealMarked && row.meanwhile != Meanwhile::replacedOutside) {
            EXPECT_FALSE(QFile::exists(mark)) << "the mark of a clip gone goes too";
        }
        // Clears what this row left, so that a later row's sealMarked does not pick up an old
        // mark.
        QFile::remove(clip);
        QFile::remove(mark);
    }
}

// The quitting console's sign of progress comes from the sealing itself: each
// piece of at most 256 KB that reaches the disk, and the file done, so a slow
// disk that still moves is never taken for a stuck one.
TEST_F(VaultTest, SealingReportsProgressAsEachPieceIsWritten)
{
    sealingOn();
    for (const int size : {1536 * 1024, 5 * 1024 * 1024}) { // one chunk, and three
        SCOPED_TRACE(size);
        const QString clip = places.clipsDir() + "/kestrel-net-01-a.mp4";
        ASSERT_TRUE(writeFile(clip, randomBytes(size)));
        // Atomic, so the count stays correct whichever thread reports the progress.
        std::atomic<int> steps = 0;
        Vault::onProgress([&] { ++steps; });
        Vault::encryptInPlace(clip);
        // A snapshot between the two operations, so that sealing and opening are each held to the
        // minimum separately.
        const int sealing = steps;
        Vault::decryptInPlace(clip);
        // Removes the callback before the counter it refers to goes out of scope.
        Vault::onProgress({});
        EXPECT_TRUE(QFileInfo::exists(clip));
        // 1536 KiB gives 6 pieces and so at least 7 steps with the finished file; 5 MiB gives 20
        // and at least 21. These are lower bounds, because smaller pieces would mean more reports.
        const int pieces = size / (256 * 1024);
        EXPECT_GE(sealing, pieces + 1) << "each piece and the file";
        EXPECT_GE(steps - sealing, pieces + 1);
        QFile::remove(clip);
    }
}

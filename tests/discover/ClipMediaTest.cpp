#include "fakes/ClipFixtures.h"
#include "core/ClipMedia.h"
#include "fakes/TestEnv.h"
#include <QFile>
#include <QFutureWatcher>
#include <QThread>
#include <cmath>

TEST(ClipMedia, PosterMomentIsHalfTheLengthButAtMostHalfASecond)
{
    EXPECT_DOUBLE_EQ(ClipMedia::posterTime(0.3), 0.15);
    EXPECT_DOUBLE_EQ(ClipMedia::posterTime(10), 0.5);
    EXPECT_DOUBLE_EQ(ClipMedia::posterTime(0), 0);
    EXPECT_DOUBLE_EQ(ClipMedia::posterTime(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(ClipMedia::posterTime(INFINITY), 0);
}

TEST(ClipMedia, PostersFitWithin320AndLengthsAreRead)
{
    // Luma rises 300 levels a second: ~45 at 0.15 s, ~150 at 0.5 s, 255 from 0.85 s.
    const struct { const char *name; QString path; double duration; QSize poster; int grayLow, grayHigh; } cases[] = {
        {"10 s landscape", ClipFixtures::landscape10s(), 10.0, {320, 180}, 130, 175},
        {"0.3 s landscape", ClipFixtures::landscapeShort(), 0.3, {320, 180}, 30, 75},
        {"portrait", ClipFixtures::portrait(), 1.0, {180, 320}, 130, 175},
        {"small is not enlarged", ClipFixtures::tiny(), 1.0, {160, 90}, 130, 175},
        {"display rotation applied", ClipFixtures::rotated(), 10.0, {180, 320}, 130, 175},
    };
    for (const auto &c : cases) {
        const ClipMeta meta = ClipMedia::read(c.path);
        EXPECT_NEAR(meta.duration, c.duration, 0.05) << c.name;
        ASSERT_FALSE(meta.poster.isNull()) << c.name;
        EXPECT_EQ(meta.poster.size(), c.poster) << c.name;
        const int gray = ClipFixtures::centreGray(meta.poster);
        EXPECT_GE(gray, c.grayLow) << c.name;
        EXPECT_LE(gray, c.grayHigh) << c.name;
    }
}

class ClipMediaFiles : public TestEnv
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = home() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QByteArray sealedBytes() { return QByteArrayLiteral("KSV1") + QByteArray(64, '\x5a'); }
};

TEST_F(ClipMediaFiles, UnreadableFilesGiveNoPosterAndNoLength)
{
    for (const QString &path : {write("text.mp4", "not a movie at all"), write("empty.mp4", ""), home() + "/missing.mp4"}) {
        const ClipMeta meta = ClipMedia::read(path);
        EXPECT_TRUE(meta.poster.isNull()) << path.toStdString();
        EXPECT_EQ(meta.duration, 0) << path.toStdString();
    }
}

TEST_F(ClipMediaFiles, SealedClipIsReadThroughATemporaryCopyThatIsRemoved)
{
    const QString sealed = write("kestrel-cam-01-20260314-120000.mp4", sealedBytes());
    QStringList asked, copies;
    const ClipMedia::DecryptToTemp decrypt = [&](QString path) -> std::optional<QString> {
        asked << path;
        const QString copy = places.privateTempDir() + "/kestrel-plain-copy.mp4";
        if (!QFile::copy(ClipFixtures::landscapeShort(), copy))
            return std::nullopt;
        copies << copy;
        return copy;
    };
    const ClipMeta meta = ClipMedia::readSecure(sealed, decrypt);
    EXPECT_EQ(asked, QStringList{sealed});
    EXPECT_NEAR(meta.duration, 0.3, 0.05);
    EXPECT_EQ(meta.poster.size(), QSize(320, 180));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_FALSE(QFile::exists(copies[0]));
    EXPECT_TRUE(QFile::exists(sealed));
}

TEST_F(ClipMediaFiles, SealedClipThatCannotBeOpenedAndPlainClipsSkipTheHook)
{
    int calls = 0;
    const ClipMedia::DecryptToTemp refuse = [&](QString) -> std::optional<QString> { ++calls; return std::nullopt; };
    const ClipMeta none = ClipMedia::readSecure(write("sealed.mp4", sealedBytes()), refuse);
    EXPECT_TRUE(none.poster.isNull());
    EXPECT_EQ(none.duration, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ClipMedia::readSecure(write("no-hook.mp4", sealedBytes()), {}).poster.isNull());

    const ClipMeta plain = ClipMedia::readSecure(ClipFixtures::tiny(), refuse);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(plain.poster.isNull());
    // Three bytes of the magic are not a seal.
    EXPECT_FALSE(ClipMedia::isSealed(write("short.mp4", "KSV")));
}

TEST_F(ClipMediaFiles, AsyncReadRunsOffTheCallingThread)
{
    QThread *reader = nullptr;
    const ClipMedia::DecryptToTemp spy = [&](QString path) -> std::optional<QString> {
        reader = QThread::currentThread();
        const QString copy = places.privateTempDir() + "/copy.mp4";
        QFile::copy(ClipFixtures::tiny(), copy);
        return copy;
    };
    QFuture<ClipMeta> future = ClipMedia::readAsync(write("sealed.mp4", sealedBytes()), spy);
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    EXPECT_NE(reader, QThread::currentThread());
    EXPECT_NEAR(future.result().duration, 1.0, 0.05);
}

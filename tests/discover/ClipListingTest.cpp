#include "fakes/ClipFixtures.h"
#include "core/ClipListing.h"
#include "core/StorageMeter.h"
#include "fakes/TestEnv.h"
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>

namespace {
const QDateTime base(QDate(2026, 3, 14), QTime(8, 0, 0));

void touch(const QString &path, const QDateTime &modified, const QByteArray &bytes = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QStringList names(const QList<QFileInfo> &list)
{
    QStringList out;
    for (const QFileInfo &info : list)
        out << info.fileName();
    return out;
}
} // namespace

TEST(ClipListing, CodeAndStampFromTheFileName)
{
    const struct { QString name; QString code; QDateTime stamp; } cases[] = {
        {"kestrel-net-02-20260314-093015.mp4", "NET-02", QDateTime(QDate(2026, 3, 14), QTime(9, 30, 15))},
        {"kestrel-cam-01-20251231-235959.mp4", "CAM-01", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))},
        {"holiday.mp4", "CLIP", {}},
        {"kestrel-cam.mp4", "CLIP", {}},
        {"kestrel--cam--07-x.mp4", "CAM-07", {}},        // empty pieces dropped
        {"my.trip-to-sea.mp4", "TO-SEA", {}},            // only the last extension goes
        {"kestrel-cam-01-20261399-000000.mp4", "CAM-01", {}}, // no such day
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ClipListing::codeFromName(c.name), c.code) << c.name.toStdString();
        EXPECT_EQ(ClipListing::stampFromName(c.name).value_or(QDateTime()), c.stamp) << c.name.toStdString();
    }
}

class Listing : public TestEnv
{
protected:
    QString clips() { return places.clipsDir(); }
};

TEST_F(Listing, NewestFirstKeepsTiesInOrderAndPutsUnreadableDatesLast)
{
    touch(clips() + "/b.mp4", base);
    touch(clips() + "/a.mp4", base);
    touch(clips() + "/new.mp4", base.addSecs(60));
    ASSERT_TRUE(QFile::link(clips() + "/gone.mp4", clips() + "/dangling.mp4"));
    const QList<QFileInfo> input = {QFileInfo(clips() + "/dangling.mp4"), QFileInfo(clips() + "/b.mp4"),
                                    QFileInfo(clips() + "/a.mp4"), QFileInfo(clips() + "/new.mp4")};
    EXPECT_EQ(names(ClipListing::newestFirst(input)), QStringList({"new.mp4", "b.mp4", "a.mp4", "dangling.mp4"}));
}

TEST_F(Listing, StartupListsTheNewest24ClipsWithCodesAndPosters)
{
    // 30 clips a minute apart; the newest is a real movie, the rest are empty files.
    for (int i = 0; i < 30; ++i)
        touch(clips() + QStringLiteral("/kestrel-cam-%1-20260314-0800%2.mp4").arg(i % 3 + 1, 2, 10, QChar('0')).arg(i, 2, 10, QChar('0')),
              base.addSecs(60 * i));
    const QString newest = clips() + "/kestrel-net-02-20260314-090000.mp4";
    ASSERT_TRUE(QFile::copy(ClipFixtures::tiny(), newest));
    touch(clips() + "/.hidden-holiday.mp4", base.addSecs(60 * 40));
    {
        QFile f(newest);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(60 * 50), QFileDevice::FileModificationTime));
    }
    touch(clips() + "/shouting.MP4", base.addSecs(60 * 60));
    touch(clips() + "/frame.jpg", base.addSecs(60 * 60));

    const auto listed = ClipListing::scan(clips(), {});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 24);
    const Clip &first = listed->at(0);
    EXPECT_EQ(first.url, newest);
    EXPECT_EQ(first.code, "NET-02");
    EXPECT_EQ(first.trigger, "CLIP");
    EXPECT_EQ(first.date, base.addSecs(60 * 50));
    EXPECT_NEAR(first.duration, 1.0, 0.05);
    EXPECT_EQ(first.poster.size(), QSize(160, 90));

    EXPECT_EQ(QFileInfo(listed->at(1).url).fileName(), ".hidden-holiday.mp4");
    EXPECT_EQ(listed->at(1).code, "CLIP");
    // Then the empty files from the newest (i = 29) down to i = 8.
    for (int k = 2; k < 24; ++k) {
        const int i = 31 - k;
        EXPECT_EQ(listed->at(k).date, base.addSecs(60 * i)) << k;
        EXPECT_EQ(listed->at(k).code, QStringLiteral("CAM-%1").arg(i % 3 + 1, 2, 10, QChar('0'))) << k;
        EXPECT_TRUE(listed->at(k).poster.isNull()) << k;
        EXPECT_EQ(listed->at(k).duration, 0) << k;
    }
}

TEST_F(Listing, AFolderThatCannotBeListedGivesNothing)
{
    EXPECT_FALSE(ClipListing::scan(home() + "/no-such-folder", {}));
    EXPECT_FALSE(ClipListing::entries(home() + "/no-such-folder", ClipListing::isMp4));
    const auto empty = ClipListing::scan(clips(), {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(Listing, AsyncScanHandsBackOnTheContextThreadAndIsDroppedWithIt)
{
    touch(clips() + "/kestrel-cam-01-20260314-080000.mp4", base);
    auto context = std::make_unique<QObject>();
    int delivered = 0;
    ClipListing::scanAsync(clips(), {}).then(context.get(), [&](const std::optional<QList<Clip>> &clips) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ASSERT_TRUE(clips);
        EXPECT_EQ(clips->size(), 1);
        ++delivered;
    });
    ASSERT_TRUE(waitUntil([&] { return delivered == 1; }, 10000));

    // The second scan is held on a sealed clip until its context is gone, so it cannot finish first.
    touch(clips() + "/kestrel-cam-01-20260314-090000.mp4", base, QByteArrayLiteral("KSV1sealed"));
    QSemaphore gate;
    auto held = [&gate](const QString &) -> std::optional<QString> {
        gate.acquire();
        return std::nullopt;
    };
    QFuture<void> second =
        ClipListing::scanAsync(clips(), held).then(context.get(), [&](const std::optional<QList<Clip>> &) { ++delivered; });
    context.reset();
    gate.release();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(delivered, 1);
}

TEST_F(Listing, StorageCountsDirectFilesOfBothFoldersOnly)
{
    const QString evidence = places.evidenceDir();
    touch(evidence + "/kestrel-cam-01-20260314-080000-motion-12.jpg", base, QByteArray(100, 'j'));
    touch(evidence + "/kestrel-cam-01-20260314-080000-motion-12.json", base, QByteArray(20, 's'));
    touch(evidence + "/activity-20260314.log", base, QByteArray(30, 'l'));
    touch(evidence + "/stray.mp4", base, QByteArray(5, 'm'));
    QDir().mkpath(evidence + "/sub");
    touch(evidence + "/sub/inside.mp4", base, QByteArray(1000, 'x'));
    touch(clips() + "/a.mp4", base, QByteArray(50, 'a'));
    touch(clips() + "/b.mp4", base, QByteArray(50, 'b'));
    touch(clips() + "/c.MP4", base, QByteArray(10, 'c'));

    const StorageTotals totals = StorageMeter::measure({evidence, clips(), home() + "/missing"});
    EXPECT_EQ(totals.bytes, 100 + 20 + 30 + 5 + 50 + 50 + 10);
    EXPECT_EQ(totals.clipCount, 3);

    QFuture<StorageTotals> later = StorageMeter::measureAsync({evidence, clips()});
    ASSERT_TRUE(waitUntil([&] { return later.isFinished(); }));
    EXPECT_EQ(later.result().bytes, totals.bytes);
}

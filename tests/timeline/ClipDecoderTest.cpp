/*
 * Makes short H.264 clips with the ffmpeg command line tool and checks ClipDecoder on them:
 * picture count, picture times, seeking and refusal of bad input. ClipPlayer is then started,
 * paused, sought and destroyed in quick turns, and once played to its end. Each clip lies in a
 * QTemporaryDir that deletes it on leaving scope, so the directory is declared ahead of the
 * decoder or player that reads from it.
 */
#include "ui/screens/ClipDecoder.h"
#include "ui/screens/ClipPlayer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The decoder and its thread on their own, so they can also run under
// AddressSanitizer: pictures are written through FFmpeg's strides into ours.
namespace {

// An empty return means ffmpeg did not start, ran past 60 seconds or failed; callers assert on it
// before opening the path. `extra` stands before the output path because ffmpeg applies output
// options to the file that follows them.
QString makeClip(const QTemporaryDir &dir, const QString &name, const QString &size, double seconds,
                 const QStringList &extra = {})
{
    const QString out = dir.path() + "/" + name;
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30", "-t",
                                  QString::number(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p"}
                          + extra + QStringList{out});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return out;
}

bool pump(const std::function<bool()> &pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds passes without handling
    // any event.
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

TEST(ClipDecoder, ReadsEveryPictureOfOddSizesAndSeeks)
{
    QTemporaryDir dir;
    // 162 and 98 are no multiples of 16 (10 * 16 + 2, 6 * 16 + 2), so decoded rows can carry
    // padding that a copy must skip.
    for (const QString size : {"162x90", "98x66", "640x360"}) {
        SCOPED_TRACE(size.toStdString());
        const QString file = makeClip(dir, size + ".mp4", size, 1);
        ASSERT_FALSE(file.isEmpty());
        ClipDecoder d;
        ASSERT_TRUE(d.open(file));
        EXPECT_NEAR(d.duration(), 1.0, 0.05);
        int n = 0;
        // Below zero, so that a first picture at time 0 passes the strictly-later check.
        double last = -1;
        while (auto p = d.next()) {
            EXPECT_EQ(p->image.size(), d.size());
            EXPECT_GT(p->seconds, last);
            last = p->seconds;
            ++n;
        }
        EXPECT_EQ(n, 30);
        // The last of 30 pictures starts at 29/30 = 0.9667 s, where a seek to 99 must land;
        // negative and NaN targets give the first picture. The 0.02 tolerance is under one
        // picture's 0.033 s, so a neighbouring picture fails.
        const struct { double to; double at; } seeks[] = {{0.5, 0.5}, {0, 0}, {-4, 0}, {99, 0.9667}, {NAN, 0}};
        for (const auto &s : seeks) {
            const auto p = d.seek(s.to);
            ASSERT_TRUE(p) << s.to;
            EXPECT_NEAR(p->seconds, s.at, 0.02) << s.to;
        }
    }
}

TEST(ClipDecoder, RefusesWhatIsNoVideo)
{
    QTemporaryDir dir;
    QFile f(dir.path() + "/x.mp4");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("KSV1") + QByteArray(300, '\x11'));
    f.close();
    ClipDecoder d;
    EXPECT_FALSE(d.open(f.fileName()));
    EXPECT_FALSE(d.open(dir.path() + "/missing.mp4"));
    // After a failed open, reading and seeking must come back empty.
    EXPECT_FALSE(d.next());
    EXPECT_FALSE(d.seek(0.5));
    ClipPlayer player;
    EXPECT_FALSE(player.open(f.fileName()));
    EXPECT_FALSE(player.isPlaying());
}

TEST(ClipPlayer, StartsStopsAndSeeksWithoutRacing)
{
    QTemporaryDir dir;
    const QString file = makeClip(dir, "c.mp4", "320x180", 1);
    ASSERT_FALSE(file.isEmpty());
    // Players torn down mid-play, mid-seek and mid-pause, over and over.
    for (int i = 0; i < 30; ++i) {
        auto player = std::make_unique<ClipPlayer>();
        ASSERT_TRUE(player->open(file, i % 2 == 0));
        // i % 2 and i % 3 together repeat every six rounds, so each action runs with both values
        // of open's second argument.
        switch (i % 3) {
        case 0: player->seek(0.1 * (i % 10)); break;
        case 1: player->pause(); player->play(); break;
        default: break;
        }
        QCoreApplication::processEvents();
        if (i % 5 == 0)
            player->stop();
    }
    ClipPlayer player;
    ASSERT_TRUE(player.open(file));
    // Reaching the end must stop playback yet keep the position and the last picture; the seek
    // below then starts from that ended state.
    ASSERT_TRUE(pump([&] { return !player.isPlaying() && player.position() > 0.9; }));
    EXPECT_FALSE(player.frame().isNull());
    player.seek(0.5);
    ASSERT_TRUE(pump([&] { return std::abs(player.position() - 0.5) < 0.02; }));
}

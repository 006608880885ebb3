#include "platform/AudioOutput.h"
#include "speech/SpeechEnv.h"
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QStandardPaths>

// The device path against a private PulseAudio server whose only output is a
// null sink: it consumes samples at the real rate without a sound card.
class AudioDevice : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        startServer();
    }
    void TearDown() override
    {
        stopServer();
        TestEnv::TearDown();
    }
    void startServer()
    {
        const QString pulse = QStandardPaths::findExecutable("pulseaudio");
        if (pulse.isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed";
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(pulse, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                             "-L", "module-null-sink sink_name=kestrel_test", "-L", "module-native-protocol-unix"});
        ASSERT_TRUE(server.waitForStarted(60000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(home() + "/run/pulse/native"); }, 60000));
    }
    void stopServer()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }
    QProcess server;
};

TEST_F(AudioDevice, VoicesEndWhenTheSinkHasPlayedThem)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    ASSERT_FALSE(device.isNull()) << "the null sink is the default output";
    AudioOutput out(&clock, &delay, device);
    ASSERT_TRUE(out.hasDevice());
    QSignalSpy finished(&out, &AudioOutput::finished);

    const AudioClip clip = AudioClip::fromSamples(std::vector<float>(AudioClip::rate / 2, 0.25f));
    QElapsedTimer since;
    since.start();
    const quint64 id = out.play(clip);
    // Rendering half a second into the sink takes no time at all; being
    // heard does. The voice plays until the sink has drained it.
    waitUntil([&] { return since.elapsed() >= 300; });
    EXPECT_TRUE(out.isPlaying(id));
    EXPECT_TRUE(finished.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 20000));
    EXPECT_GE(since.elapsed(), 450) << "not before the sink played it";
    EXPECT_EQ(finished[0][0].toULongLong(), id);
    EXPECT_FALSE(out.isPlaying(id));
    delay.advance(10);
    EXPECT_EQ(finished.size(), 1) << "the fake clock does not end device voices";
}

// The sound server goes and another takes its place: the sound system still
// holds the first, so a new output's sink fails as it starts. The output
// goes on without it, its voices timed on the clock.
TEST_F(AudioDevice, AnOutputWhoseSinkFailsAsItStartsKeepsTimeOnTheClock)
{
    {
        AudioOutput first(&clock, &delay, QMediaDevices::defaultAudioOutput());
        ASSERT_TRUE(first.hasDevice());
    }
    stopServer();
    QFile::remove(home() + "/run/pulse/native");
    startServer();
    AudioOutput out(&clock, &delay, QMediaDevices::defaultAudioOutput());
    QSignalSpy finished(&out, &AudioOutput::finished);
    out.play(AudioClip::fromSamples(std::vector<float>(AudioClip::rate / 2, 0.25f)));
    EXPECT_TRUE(waitUntil([&] {
        delay.advance(0.1);
        return !finished.isEmpty();
    }, 20000));
}

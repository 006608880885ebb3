#include "fakes/FakeCameraBackend.h"
#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "feeds/LocalCapture.h"
#include <QSignalSpy>
#include <condition_variable>
#include <thread>

namespace {
const QString webcamId = QStringLiteral("/dev/v4l/by-id/usb-046d_HD_Pro_Webcam_C920_A1B2C3-video-index0");

CameraDevice webcam()
{
    return CameraDevice{webcamId, QStringLiteral("HD Pro Webcam C920"), QStringLiteral("/dev/video2"),
                        {CameraFormat{QSize(1920, 1080), {{5, 30, 0}}}, CameraFormat{QSize(640, 480), {{5, 30, 1}}}}};
}
} // namespace

class CaptureFixture : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        backend.cameraList = {webcam()};
        backend.microphoneList = {{"mic", "USB Audio Device Analog Stereo"}};
    }

    std::unique_ptr<CameraFeed> makeFeed(int index = 0)
    {
        const CameraDevice d = backend.cameraList.first();
        auto feed = std::make_unique<CameraFeed>(CaptureDevice{d.id, d.name, d.node}, index, &clock);
        feed->attachCapture(&backend, &delay);
        return feed;
    }
    FakeCameraSession *session() { return backend.sessions.value(webcamId); }

    FakeCameraBackend backend;
};

TEST_F(CaptureFixture, ConfigureSetsFormatMicrophoneAndResolutionBeforeReturning)
{
    auto feed = makeFeed();
    ASSERT_TRUE(feed->configure(backend.microphoneList.first()));
    EXPECT_EQ(feed->resolution(), "1920x1080");
    EXPECT_TRUE(feed->hasAudio()) << "the caller announces +AUDIO right after configuring";
    ASSERT_TRUE(session()->applied.has_value());
    EXPECT_EQ(session()->applied->frameRate, 30);
    EXPECT_TRUE(session()->autoControls);
    EXPECT_EQ(feed->status(), CameraFeed::Status::standby);
    EXPECT_EQ(session()->starts, 0) << "configuring does not start";
}

TEST_F(CaptureFixture, MicrophoneAbsentOrRefusedLeavesTheFeedSilentButWorking)
{
    {
        auto feed = makeFeed();
        ASSERT_TRUE(feed->configure(std::nullopt));
        EXPECT_FALSE(feed->hasAudio());
        EXPECT_FALSE(session()->audioDevice.has_value()) << "no microphone was asked for";
    }
    backend.scripts[webcamId].refuseAudio = true;
    auto feed = makeFeed();
    ASSERT_TRUE(feed->configure(backend.microphoneList.first()));
    EXPECT_FALSE(feed->hasAudio());
    EXPECT_EQ(feed->resolution(), "1920x1080");
}

TEST_F(CaptureFixture, ConfigureFailuresCarryTheirTexts)
{
    struct Row
    {
        const char *what;
        std::function<void()> arrange;
        QString text;
    };
    const Row rows[] = {
        {"the device cannot be opened: the platform's own text",
         [&] { backend.openErrors[webcamId] = "Failed to create GstDevice for camera"; },
         "Failed to create GstDevice for camera"},
        {"input refused", [&] { backend.scripts[webcamId].refuseVideoInput = true; }, "video input rejected"},
        {"output refused", [&] { backend.scripts[webcamId].refuseVideoOutput = true; }, "video output rejected"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        backend.openErrors.clear();
        backend.scripts.clear();
        r.arrange();
        auto feed = makeFeed();
        QSignalSpy failed(feed.get(), &CameraFeed::configureFailed);
        EXPECT_FALSE(feed->configure(backend.microphoneList.first()));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first().first().toString(), r.text);
        EXPECT_FALSE(feed->hasAudio());
        EXPECT_EQ(feed->resolution(), "----x----");
        // A feed that was never configured cannot pretend to run.
        feed->start();
        EXPECT_EQ(feed->status(), CameraFeed::Status::fault);
    }

    CameraFeed unbacked(CaptureDevice{"x", "X", "/dev/video9"}, 0, &clock);
    QSignalSpy failed(&unbacked, &CameraFeed::configureFailed);
    EXPECT_FALSE(unbacked.configure(std::nullopt));
    EXPECT_EQ(failed.size(), 1);
}

TEST_F(CaptureFixture, StartGoesLiveOrFaultsAndARestartRecovers)
{
    backend.scripts[webcamId].start = FakeCameraSession::Start::fails;
    auto feed = makeFeed();
    ASSERT_TRUE(feed->configure(std::nullopt));
    QSignalSpy faults(feed.get(), &CameraFeed::captureFault);

    feed->start();
    EXPECT_EQ(feed->status(), CameraFeed::Status::fault);
    ASSERT_EQ(faults.size(), 1);
    EXPECT_EQ(faults.first().first().toString(), "device busy");
    EXPECT_GE(session()->stops, 1) << "a failed start is torn down so a restart begins afresh";

    feed->stop();
    EXPECT_EQ(feed->status(), CameraFeed::Status::fault) << "stop keeps the last status";
    session()->script.start = FakeCameraSession::Start::runs;
    feed->start();
    EXPECT_EQ(feed->status(), CameraFeed::Status::live);

    // Errors after a stop belong to nobody.
    feed->stop();
    emit session()->errorOccurred("late");
    EXPECT_EQ(feed->status(), CameraFeed::Status::live);
}

TEST_F(CaptureFixture, AStartThatNeverAnswersTimesOut)
{
    backend.scripts[webcamId].start = FakeCameraSession::Start::hangs;
    auto feed = makeFeed();
    ASSERT_TRUE(feed->configure(std::nullopt));
    feed->start();
    delay.advance(LocalCapture::startTimeout - 0.5);
    EXPECT_EQ(feed->status(), CameraFeed::Status::standby);
    delay.advance(1);
    EXPECT_EQ(feed->status(), CameraFeed::Status::fault);

    // A timer left over from an earlier start must not fault a later one that ran.
    feed->stop();
    feed->start();              // hangs again: its own timer is armed
    feed->stop();
    session()->script.start = FakeCameraSession::Start::runs;
    feed->start();
    EXPECT_EQ(feed->status(), CameraFeed::Status::live);
    delay.advance(LocalCapture::startTimeout * 2);
    EXPECT_EQ(feed->status(), CameraFeed::Status::live);

    // Stopped before the time-out: nothing to report.
    backend.scripts[webcamId].start = FakeCameraSession::Start::hangs;
    auto other = makeFeed(1);
    ASSERT_TRUE(other->configure(std::nullopt));
    QSignalSpy faults(other.get(), &CameraFeed::captureFault);
    other->start();
    other->stop();
    delay.advance(LocalCapture::startTimeout * 2);
    EXPECT_EQ(other->status(), CameraFeed::Status::standby);
    EXPECT_TRUE(faults.isEmpty());
}

TEST_F(CaptureFixture, FramesReachTheFeedOnItsOwnThread)
{
    auto feed = makeFeed(3);
    ASSERT_TRUE(feed->configure(std::nullopt));
    feed->start();
    std::thread streaming([s = session()] {
        s->pushFrame(makeVideoFrame(QVideoFrameFormat::Format_NV12, QSize(64, 48), 90));
    });
    streaming.join();
    ASSERT_TRUE(waitUntil([&] { return feed->latestFrame() != nullptr; }));
    const FramePtr frame = feed->latestFrame();
    EXPECT_EQ(frame->format(), Frame::Format::NV12);
    EXPECT_EQ(frame->width(), 64);
    EXPECT_EQ(frame->plane(0)[0], 90);
    EXPECT_EQ(feed->capture()->feedThread()->objectName(), "kestrel.feed.3");
}

TEST_F(CaptureFixture, HandOffKeepsOnlyTheNewestWhileOneIsInFlight)
{
    LocalCapture capture(&backend, &delay, webcamId, 4);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<int> seen;
    QString threadName;
    capture.setFrameConsumer([&](const FramePtr &f) {
        std::unique_lock lock(m);
        seen.push_back(f->plane(0)[0]);
        threadName = QThread::currentThread()->objectName();
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    QList<int> audioSizes;
    capture.setAudioConsumer([&](const QAudioBuffer &b) {
        std::lock_guard lock(m);
        audioSizes.append(int(b.byteCount()));
    });
    ASSERT_TRUE(capture.configure(AudioDevice{"mic", "USB"}));
    capture.start();

    FakeCameraSession *s = session();
    s->pushFrame(makeVideoFrame(QVideoFrameFormat::Format_NV12, QSize(32, 16), 1));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
    }
    // The consumer is stuck on frame 1; the capture side must go on unhindered.
    for (int level = 2; level <= 5; ++level)
        s->pushFrame(makeVideoFrame(QVideoFrameFormat::Format_NV12, QSize(32, 16), uint8_t(level)));
    {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return seen.size() >= 2;
    }));
    QThread::msleep(50);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(seen, (std::vector<int>{1, 5}));
        EXPECT_EQ(threadName, "kestrel.feed.4");
    }
    EXPECT_EQ(capture.droppedFrames(), 3u);

    QAudioFormat af;
    af.setSampleRate(48000);
    af.setChannelCount(1);
    af.setSampleFormat(QAudioFormat::Int16);
    s->pushAudio(QAudioBuffer(QByteArray(960, 0), af));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return !audioSizes.isEmpty();
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(audioSizes.first(), 960);
}

TEST(FrameMapping, LayoutsWeReadAreWrappedOthersCopiedToBGRA)
{
    struct Row
    {
        QVideoFrameFormat::PixelFormat qt;
        Frame::Format ours;
        int planes;
    };
    const Row rows[] = {
        {QVideoFrameFormat::Format_NV12, Frame::Format::NV12, 2},
        {QVideoFrameFormat::Format_YUV420P, Frame::Format::I420, 3},
        {QVideoFrameFormat::Format_YUYV, Frame::Format::YUYV, 1},
        {QVideoFrameFormat::Format_BGRA8888, Frame::Format::BGRA, 1},
        {QVideoFrameFormat::Format_BGRX8888, Frame::Format::BGRA, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(int(r.qt));
        FramePtr frame;
        {
            QVideoFrame source = makeVideoFrame(r.qt, QSize(40, 30), 77);
            frame = LocalCapture::toFrame(source);
        } // the Qt frame is gone; ours still holds the mapping
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->format(), r.ours);
        EXPECT_EQ(frame->planeCount(), r.planes);
        EXPECT_EQ(frame->width(), 40);
        EXPECT_EQ(frame->height(), 30);
        EXPECT_TRUE(frame->isValid());
        EXPECT_EQ(frame->plane(0)[frame->stride(0) * 29], 77) << "last row readable";
    }

    // RGBA is not ours to read: converted once, channels in B, G, R order.
    QVideoFrame rgba(QVideoFrameFormat(QSize(4, 2), QVideoFrameFormat::Format_RGBA8888));
    ASSERT_TRUE(rgba.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < 2; ++y) {
        uint8_t *row = rgba.bits(0) + y * rgba.bytesPerLine(0);
        for (int x = 0; x < 4; ++x) {
            row[x * 4 + 0] = 200; // R
            row[x * 4 + 1] = 100; // G
            row[x * 4 + 2] = 10;  // B
            row[x * 4 + 3] = 255;
        }
    }
    rgba.unmap();
    const FramePtr bgra = LocalCapture::toFrame(rgba);
    ASSERT_TRUE(bgra);
    EXPECT_EQ(bgra->format(), Frame::Format::BGRA);
    EXPECT_EQ(bgra->plane(0)[0], 10);
    EXPECT_EQ(bgra->plane(0)[1], 100);
    EXPECT_EQ(bgra->plane(0)[2], 200);

    EXPECT_EQ(LocalCapture::toFrame(QVideoFrame()), nullptr);
}

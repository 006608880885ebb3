#include "fakes/TestEnv.h"
#include "feeds/CameraFeed.h"
#include "platform/QtCameraBackend.h"
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <iostream>

TEST(QtCameraBackendIds, ByIdLinkNamesTheCameraWhenOneResolvesToItsNode)
{
    QTemporaryDir dir;
    const QString devDir = dir.path() + "/dev";
    const QString byId = devDir + "/v4l/by-id";
    ASSERT_TRUE(QDir().mkpath(byId));
    for (const char *node : {"video0", "video1", "video2"}) {
        QFile f(devDir + "/" + node);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // udev's links are relative, as on a real system.
    ASSERT_TRUE(QFile::link("../../video2", byId + "/usb-046d_HD_Pro_Webcam_C920_A1B2C3-video-index0"));
    ASSERT_TRUE(QFile::link("../../video0", byId + "/usb-0c45_USB_Camera_SN01-video-index0"));

    EXPECT_EQ(QtCameraBackend::stableCameraId(devDir + "/video2", byId),
              byId + "/usb-046d_HD_Pro_Webcam_C920_A1B2C3-video-index0");
    EXPECT_EQ(QtCameraBackend::stableCameraId(devDir + "/video0", byId),
              byId + "/usb-0c45_USB_Camera_SN01-video-index0");
    // No link (a built-in or virtual camera): the node is all there is.
    EXPECT_EQ(QtCameraBackend::stableCameraId(devDir + "/video1", byId), devDir + "/video1");
    EXPECT_EQ(QtCameraBackend::stableCameraId(devDir + "/video7", byId), devDir + "/video7");
    EXPECT_EQ(QtCameraBackend::stableCameraId(devDir + "/video2", dir.path() + "/missing"), devDir + "/video2");
}

class QtCameraBackendSmoke : public TestEnv {};

// Runs against whatever this machine has. Without a camera it checks that
// the absence is reported plainly; with one it brings the first camera up.
TEST_F(QtCameraBackendSmoke, ListsDevicesAndOpensWhatIsThere)
{
    QtCameraBackend backend;
    const QList<CameraDevice> cameras = backend.cameras();
    const QList<AudioDevice> microphones = backend.microphones();
    std::cout << "cameras: " << cameras.size() << ", microphones: " << microphones.size() << std::endl;
    for (const CameraDevice &c : cameras) {
        std::cout << "  " << qPrintable(c.name) << " id " << qPrintable(c.id) << " node " << qPrintable(c.node)
                  << ", " << c.formats.size() << " sizes" << std::endl;
        EXPECT_FALSE(c.id.isEmpty());
    }

    QString error;
    EXPECT_EQ(backend.openSession("/dev/video-that-is-not-there", &error), nullptr);
    EXPECT_EQ(error, "camera not present");

    if (cameras.isEmpty()) {
        std::cout << "no camera found on this machine" << std::endl;
        CameraFeed feed(CaptureDevice{"/dev/video0", "Absent", "/dev/video0"}, 0, &clock);
        feed.attachCapture(&backend, &delay);
        QSignalSpy failed(&feed, &CameraFeed::configureFailed);
        EXPECT_FALSE(feed.configure(std::nullopt));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first().first().toString(), "camera not present");
        return;
    }

    const CameraDevice first = cameras.first();
    TimerDelay realDelay;
    CameraFeed feed(CaptureDevice{first.id, first.name, first.node}, 0, &clock);
    feed.attachCapture(&backend, &realDelay);
    ASSERT_TRUE(feed.configure(backend.defaultMicrophone()));
    std::cout << "configured " << qPrintable(feed.resolution()) << (feed.hasAudio() ? " +AUDIO" : "") << std::endl;
    feed.start();
    EXPECT_TRUE(waitUntil([&] { return feed.status() != CameraFeed::Status::standby; }, 15000));
    std::cout << "status " << qPrintable(CameraFeed::statusText(feed.status())) << std::endl;
    if (feed.status() == CameraFeed::Status::live) {
        EXPECT_TRUE(waitUntil([&] { return feed.latestFrame() != nullptr; }, 5000));
    }
    feed.stop();
}

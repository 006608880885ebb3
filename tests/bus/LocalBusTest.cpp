/*
 * Drives the controller through discovery, hot-plug, removal and disabling of local cameras, and
 * checks the wall, the log, the activity feed and the saved defaults. A test usually arranges the
 * backend's lists and the defaults first, then builds a controller with make() and calls
 * discover(). Hot-plug tests also call observeHotplug() before plugging or unplugging. Starts and
 * hot-plug results are awaited with waitUntil(), since they need not be complete when the call
 * returns.
 */
#include "bus/BusEnv.h"
#include "platform/Defaults.h"

namespace {
const QString webcamId = QStringLiteral("usb-046d_C920_A1B2C3-video-index0");
const QString porchId = QStringLiteral("usb-0c45_Porch_77-video-index0");
} // namespace

class LocalBus : public BusEnv
{
protected:
    void SetUp() override
    {
        // The base must run first, as it installs the backend that is filled here. List order
        // matters: the webcam is found first and becomes CAM-01, the porch camera CAM-02.
        BusEnv::SetUp();
        backend.cameraList = {camera(webcamId, "HD Pro Webcam C920"), camera(porchId, "Porch Cam")};
        // One microphone serves both cameras, which is why both are expected to be logged with
        // +AUDIO.
        backend.microphoneList = {{"usb-mic", "USB Audio Device Analog Stereo"}};
    }
};

TEST_F(LocalBus, DiscoveryAnnouncesEachCameraThenStartsItAndASecondPassAddsNothing)
{
    make().discover();
    ASSERT_EQ(codes(), (QStringList{"CAM-01", "CAM-02"}));
    EXPECT_EQ(logTexts(), (QStringList{"TARGET ACQUIRED CAM-01: HD PRO WEBCAM C920 [1920x1080] +AUDIO",
                                       "TARGET ACQUIRED CAM-02: PORCH CAM [1920x1080] +AUDIO"}));
    EXPECT_EQ(levelOf(logTexts().first()), LogEntry::Level::ok);
    const auto said = narrated("Camera connected: HD Pro Webcam C920 (with microphone).");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->level, LogEntry::Level::ok);
    EXPECT_EQ(said->source, "CAM-01");
    // Discovery returns before the feed is live, so the status is polled.
    EXPECT_TRUE(waitUntil([&] { return feed(porchId)->status() == CameraFeed::Status::live; }));
    EXPECT_EQ(manager->primaryID(), webcamId);

    manager->discover();
    EXPECT_EQ(codes(), (QStringList{"CAM-01", "CAM-02"}));
    EXPECT_EQ(logTexts().size(), 2);
    // Still one start after two passes: a camera already on the wall is not started again.
    EXPECT_EQ(backend.sessions.value(webcamId)->starts, 1);
}

TEST_F(LocalBus, MicrophoneIsChosenByTheCameraName)
{
    const AudioDevice phoneMic{"m1", "iPhone Microphone"};
    const AudioDevice usbMic{"m2", "USB Audio Device"};
    const AudioDevice systemMic{"m0", "Built-in Audio Analog Stereo"};
    struct Row
    {
        QString camera;
        QList<AudioDevice> microphones;
        std::optional<AudioDevice> systemDefault;
        std::optional<AudioDevice> expected;
    };
    // A phone camera takes the phone microphone even when it is listed second, and goes without
    // sound rather than borrow another. The desk view gets none although a phone microphone is
    // present. Other cameras take the USB microphone, pass over the phone's, and fall back to the
    // system default, which may itself be absent.
    const Row rows[] = {
        {"iPhone Camera", {usbMic, phoneMic}, systemMic, phoneMic},
        {"iPhone Camera", {usbMic}, systemMic, std::nullopt},
        {"iPhone Desk View Camera", {phoneMic, usbMic}, systemMic, std::nullopt},
        {"USB Webcam", {phoneMic, usbMic}, systemMic, usbMic},
        {"USB Webcam", {phoneMic}, systemMic, systemMic},
        {"USB Webcam", {}, systemMic, systemMic},
        {"USB Webcam", {}, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.camera.toStdString() + " with " + std::to_string(row.microphones.size()) + " microphones");
        backend.cameraList = {camera("cam", row.camera)};
        backend.microphoneList = row.microphones;
        backend.systemDefault = row.systemDefault;
        make().discover();
        // Each row makes a new controller, so exactly one feed shows that nothing from the row
        // before is carried over.
        ASSERT_EQ(manager->feeds().size(), 1);
        // The session's device, the feed's flag and the log suffix must agree on whether there is
        // sound.
        EXPECT_EQ(backend.sessions.value("cam")->audioDevice, row.expected);
        EXPECT_EQ(manager->feeds().first()->hasAudio(), row.expected.has_value());
        EXPECT_EQ(logTexts().first().endsWith(" +AUDIO"), row.expected.has_value());
    }
}

TEST_F(LocalBus, ConfigureFailureIsLoggedOncePerPassAndTheCameraNeverReachesTheWall)
{
    struct Row
    {
        const char *what;
        std::function<void()> arrange;
        QString line;
    };
    // The first row fails while the camera is being opened. The other two open it, but the session
    // then refuses an input or an output. All three must end the same way, differing only in the
    // text after the name.
    const Row rows[] = {
        {"cannot be opened", [&] { backend.openErrors[webcamId] = "Failed to create GstDevice"; },
         "FAULT HD PRO WEBCAM C920: Failed to create GstDevice"},
        {"input refused", [&] { backend.scripts[webcamId].refuseVideoInput = true; },
         "FAULT HD PRO WEBCAM C920: video input rejected"},
        {"output refused", [&] { backend.scripts[webcamId].refuseVideoOutput = true; },
         "FAULT HD PRO WEBCAM C920: video output rejected"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Both maps are cleared because a row sets just one of them, and a failure left from the
        // previous row would hide the one under test.
        backend.openErrors.clear();
        backend.scripts.clear();
        row.arrange();
        make().discover();
        EXPECT_EQ(ids(), QStringList{porchId}) << "the rest of the scan goes on";
        // A camera that fails uses up no number: the porch camera is second in the scan but still
        // gets CAM-01.
        EXPECT_EQ(codes(), QStringList{"CAM-01"});
        EXPECT_EQ(logTexts().first(), row.line);
        EXPECT_EQ(levelOf(row.line), LogEntry::Level::alert);
        EXPECT_EQ(manager->primaryID(), porchId);

        manager->discover();
        EXPECT_EQ(logTexts().count(row.line), 2) << "tried again, reported again";
        EXPECT_EQ(ids(), QStringList{porchId});
    }
    // Once the camera can be opened, the next pass brings it in.
    backend.scripts.clear();
    backend.openErrors.clear();
    manager->discover();
    // The recovered camera joins at the end, although it comes first in the backend's list.
    EXPECT_EQ(ids(), (QStringList{porchId, webcamId}));
}

TEST_F(LocalBus, CameraThatFaultsOnStartStaysOnTheWallAndComesLiveOnRestart)
{
    // Unlike a refused input or output, a failed start happens once the feed is on the wall, so
    // the feed stays and shows the fault.
    backend.scripts[webcamId].start = FakeCameraSession::Start::fails;
    make().discover();
    CameraFeed *webcam = feed(webcamId);
    ASSERT_TRUE(webcam);
    EXPECT_TRUE(waitUntil([&] { return webcam->status() == CameraFeed::Status::fault; }));

    // The script is changed on the session that already exists, because the restart is of the same
    // feed and not a new discovery.
    backend.sessions.value(webcamId)->script.start = FakeCameraSession::Start::runs;
    webcam->stop();
    webcam->start();
    EXPECT_TRUE(waitUntil([&] { return webcam->status() == CameraFeed::Status::live; }));
}

TEST_F(LocalBus, SavedNamesTransformsAndOrderApplyToDiscoveredCameras)
{
    // The defaults are written before discovery so that they are in place when the feeds are
    // created.
    defaults->set("feedNames", QVariantMap{{porchId, "Front Door"}});
    defaults->set("feedTransforms", QVariantMap{{porchId, QVariantList{180, 1, 0}}});
    defaults->set("feedOrder", QStringList{porchId, webcamId});
    make().discover();
    EXPECT_EQ(ids(), (QStringList{porchId, webcamId}));
    // The saved list {180, 1, 0} reads back as a rotation of 180 and a horizontal flip.
    EXPECT_EQ(feed(porchId)->rotation(), 180);
    EXPECT_TRUE(feed(porchId)->flipH());
    // Short codes follow the order of discovery, not the saved wall order: the porch camera stands
    // first but is still CAM-02.
    EXPECT_TRUE(logTexts().contains("TARGET ACQUIRED CAM-02: FRONT DOOR [1920x1080] +AUDIO"));
    EXPECT_TRUE(narrated("Camera connected: Front Door (with microphone)."));
    EXPECT_EQ(manager->primaryID(), porchId) << "the first feed in wall order";
}

TEST_F(LocalBus, PrimaryPrefersAPhoneCameraButNotItsDeskView)
{
    struct Row
    {
        QStringList names;
        QString primary;
    };
    // In the first row the phone camera wins from last place. In the second the desk view earns no
    // preference, so the first feed is primary. With no cameras there is no primary.
    const Row rows[] = {
        {{"USB Webcam", "iPhone Desk View Camera", "iPhone Camera"}, "iPhone Camera"},
        {{"USB Webcam", "iPhone Desk View Camera"}, "USB Webcam"},
        {{}, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.names.join(", ").toStdString());
        backend.cameraList.clear();
        for (const QString &n : row.names)
            backend.cameraList << camera(n, n);
        make().discover();
        EXPECT_EQ(manager->primaryID().value_or(QString()), row.primary);
    }
}

TEST_F(LocalBus, PrimaryMovesToTheFirstRemainingFeedAndIsNilOnAnEmptyWall)
{
    make().discover();
    // Moves the primary off the first feed, so that removing the webcam tests a primary that
    // should be left alone.
    manager->setPrimaryID(porchId);
    manager->removeFeed(feed(webcamId));
    EXPECT_EQ(manager->primaryID(), porchId) << "a primary that stays is kept";
    EXPECT_TRUE(logTexts().contains("CAMERA REMOVED: HD PRO WEBCAM C920"));

    // Plain removal is not remembered, so the next pass brings the webcam back, now behind the
    // porch camera.
    manager->discover();
    ASSERT_EQ(ids(), (QStringList{porchId, webcamId}));
    manager->removeFeed(feed(porchId));
    EXPECT_EQ(manager->primaryID(), webcamId);
    manager->disableFeed(feed(webcamId));
    EXPECT_EQ(manager->primaryID(), std::nullopt);
    EXPECT_TRUE(manager->feeds().isEmpty());
}

TEST_F(LocalBus, RemovingAFeedThatIsNotOnTheWallDoesNothing)
{
    make().discover();
    // This feed was never given to the manager. Removing it must neither write a log line nor stop
    // it.
    CameraFeed stray(CaptureDevice{"elsewhere", "Elsewhere", "/dev/video9"}, 5, &clock);
    const int lines = int(manager->log().size());
    manager->removeFeed(&stray);
    EXPECT_EQ(manager->log().size(), lines);
    EXPECT_FALSE(stray.isStopped());
    EXPECT_EQ(manager->feeds().size(), 2);
}

TEST_F(LocalBus, DisabledCameraIsRememberedSkippedAndRestored)
{
    make().discover();
    CameraFeed *webcam = feed(webcamId);
    // Fetched while the feed is still on the wall, so that its stop count can be read after the
    // feed has gone.
    FakeCameraSession *session = backend.sessions.value(webcamId);
    manager->disableFeed(webcam);

    EXPECT_EQ(ids(), QStringList{porchId});
    EXPECT_GE(session->stops, 1);
    EXPECT_EQ(manager->disabledOpticsCount(), 1);
    EXPECT_EQ(defaults->stringList("disabledOptics"), QStringList{webcamId});
    EXPECT_EQ(logTexts().last(), "CAMERA REMOVED: HD PRO WEBCAM C920");
    EXPECT_EQ(levelOf("CAMERA REMOVED: HD PRO WEBCAM C920"), LogEntry::Level::warn);
    const auto said = narrated("Stopped watching the HD Pro Webcam C920. Re-enable it from the System tab.");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->level, LogEntry::Level::warn);
    EXPECT_EQ(said->source, "CAM-01");
    EXPECT_EQ(manager->primaryID(), porchId);

    // Still disabled after a restart, and when it is plugged in again.
    reopenDefaults();
    make().discover();
    EXPECT_EQ(ids(), QStringList{porchId});
    manager->observeHotplug();
    backend.unplug(webcamId);
    backend.plug(camera(webcamId, "HD Pro Webcam C920"));
    ASSERT_TRUE(waitUntil([&] { return logTexts().contains("CAMERA FOUND: HD PRO WEBCAM C920"); }));
    // Runs whatever is still queued after the log line, so that a feed wrongly added late would
    // show up in the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(levelOf("CAMERA FOUND: HD PRO WEBCAM C920"), LogEntry::Level::warn);
    EXPECT_EQ(ids(), QStringList{porchId});

    manager->resetDisabledOptics();
    EXPECT_EQ(defaults->stringList("disabledOptics"), QStringList{});
    EXPECT_EQ(manager->disabledOpticsCount(), 0);
    EXPECT_TRUE(logTexts().contains("HIDDEN CAMERAS RESTORED — LOOKING AGAIN"));
    // The reset looks for cameras itself: the webcam is back without a call to discover(). It
    // takes CAM-02, because the porch camera was alone in this controller's first pass and holds
    // CAM-01.
    EXPECT_EQ(ids(), (QStringList{porchId, webcamId}));
    EXPECT_EQ(codes(), (QStringList{"CAM-01", "CAM-02"}));
}

TEST_F(LocalBus, HotPlugAddsFoundCamerasAndTakesLostOnesOff)
{
    backend.cameraList = {camera(webcamId, "HD Pro Webcam C920")};
    make().discover();
    manager->observeHotplug();
    manager->observeHotplug(); // a second call must not double the handling

    backend.plug(camera(porchId, "Porch Cam"));
    ASSERT_TRUE(waitUntil([&] { return feed(porchId) != nullptr; }));
    // Exact counts, because handling the plug event twice would log these lines twice.
    EXPECT_EQ(logTexts().count("CAMERA FOUND: PORCH CAM"), 1);
    EXPECT_EQ(logTexts().count("TARGET ACQUIRED CAM-02: PORCH CAM [1920x1080] +AUDIO"), 1);
    EXPECT_TRUE(waitUntil([&] { return feed(porchId)->status() == CameraFeed::Status::live; }));

    backend.unplug(webcamId);
    ASSERT_TRUE(waitUntil([&] { return feed(webcamId) == nullptr; }));
    EXPECT_EQ(levelOf("SIGNAL LOST: HD PRO WEBCAM C920"), LogEntry::Level::alert);
    const auto said = narrated("Camera disconnected: HD Pro Webcam C920.");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->level, LogEntry::Level::alert);
    // The message about the loss still carries the code the feed had on the wall.
    EXPECT_EQ(said->source, "CAM-01");
    EXPECT_EQ(manager->primaryID(), porchId);

    // A device the wall does not show (a microphone, say) changes nothing.
    const int lines = int(manager->log().size());
    // The signal is emitted directly with an id that no feed has. Events are then processed so
    // that any queued handler has run before the log is compared.
    emit backend.cameraDisconnected(CameraDevice{"usb-mic", "USB Audio Device", "", {}});
    emit backend.microphonesChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->log().size(), lines);
    EXPECT_EQ(ids(), QStringList{porchId});
}

TEST_F(LocalBus, ACameraThatComesBackNeverSharesAShortCodeWithOneStillOnTheWall)
{
    make().discover();
    manager->observeHotplug();
    ASSERT_EQ(codes(), (QStringList{"CAM-01", "CAM-02"}));

    // Counting local feeds would number the newcomer CAM-02 again.
    backend.unplug(webcamId);
    ASSERT_TRUE(waitUntil([&] { return manager->feeds().size() == 1; }));
    backend.plug(camera("usb-side", "Side Cam"));
    ASSERT_TRUE(waitUntil([&] { return manager->feeds().size() == 2; }));
    // With CAM-02 still in use, the newcomer takes the free number 1, where one remaining feed
    // plus one would have given 2.
    EXPECT_EQ(feed("usb-side")->shortCode(), "CAM-01");
    EXPECT_EQ(feed(porchId)->shortCode(), "CAM-02");

    backend.plug(camera(webcamId, "HD Pro Webcam C920"));
    ASSERT_TRUE(waitUntil([&] { return manager->feeds().size() == 3; }));
    // A returning camera has no claim to its old code: 1 and 2 are both taken now, so the webcam
    // gets 3.
    EXPECT_EQ(feed(webcamId)->shortCode(), "CAM-03");
}

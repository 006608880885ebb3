// Every setting the console writes, written the way the console writes it,
// then the settings file's tail damaged: the repair keeps only the keys it
// knows as the console's own, so a setting missing from its list would be
// lost at the next start.
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "links/AndroidBridge.h"
#include "links/RendezvousClient.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include "ops/Vault.h"
#include "ui/kit/AnimationClock.h"
#include "ui/panels/MiniTelemetryFooter.h"
#include "ui/shell/OnboardingView.h"
#include "ui/shell/RootView.h"
#include "ui/wall/FeedStage.h"
#include <QAbstractButton>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <functional>
#include <map>

namespace {

// Gives the test a console on its own settings file and a way to see what has reached the disk,
// apart from what is held in memory.
class SettingsRepair : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        AnimationClock::shared().setManual(true);
        make();
    }
    void TearDown() override
    {
        // Vault is set up through static calls and the clock is shared, so both are put back for
        // the tests that follow.
        Vault::configure(Platform{});
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }
    // The settings file as the next start reads it: from a copy, since this
    // process's settings objects share what they parsed per path.
    std::map<QString, QVariant> onDisk()
    {
        // The counter gives each read a fresh path, read-1.ini, then read-2.ini. A reused name
        // would fail twice over: QFile::copy does not overwrite, and QSettings would hand back
        // what it had parsed before.
        const QString copy = home() + QStringLiteral("/read-%1.ini").arg(++reads);
        if (!QFile::copy(places.configFile("settings.ini"), copy))
            return {}; // not written yet
        QSettings read(copy, QSettings::IniFormat);
        std::map<QString, QVariant> values;
        for (const QString &key : read.allKeys())
            values[key] = read.value(key);
        // Asked after the values are read. A file that does not parse fails the test here, yet the
        // values found are still returned.
        EXPECT_EQ(read.status(), QSettings::NoError);
        return values;
    }
    int reads = 0;
};

} // namespace

// Runs in three stages: each writer must add its key to the file, the complete file is saved as a
// reference, then its tail is damaged and the repaired file must match that reference key by key.
TEST_F(SettingsRepair, EverySettingTheConsoleWritesSurvivesADamagedTail)
{
    QList<CameraFeed *> feeds = wall({"A", "B"});
    OpsEngine *ops = manager->ops();
    ASSERT_TRUE(SoundKit::shared);
    // Declared outside the writers because the last one builds the window and it must outlive that
    // call; it is reset before the manager it points to.
    std::unique_ptr<RootView> root;
    struct Writer
    {
        const char *key; // the key, or the group its keys are under
        std::function<void()> write;
    };
    // The writers run in this order on one console, and each must create a key that is not there
    // yet. A new row must therefore not rely on a key that an earlier row has already written.
    const std::vector<Writer> writers = {
        {"narration", [&] { manager->setNarration(DeviceManager::Narration::hindi); }},
        {"aiMode",
         [&] {
             using Mode = DeviceManager::AIMode;
             manager->setAIMode(manager->aiMode() == Mode::local ? Mode::cloud : Mode::local);
         }},
        {"runMode", [&] { manager->setRunMode(DeviceManager::RunMode::alwaysOn); }},
        {"networkFeeds", [&] { manager->addNetworkFeed("GATE", "http://127.0.0.1:9/gate"); }},
        {"feedOrder", [&] { manager->moveFeed(idOf("B"), idOf("A")); }},
        {"feedNames", [&] { manager->rename(feeds[0], "PORCH"); }},
        {"feedTransforms", [&] { manager->saveTransform(feeds[0]); }},
        {"voiceAlerts", [&] { ops->setVoiceAlerts(!ops->voiceAlerts()); }},
        {"autoClips", [&] { ops->setAutoClips(!ops->autoClips()); }},
        {"voiceMuted", [&] { ops->toggleVoice(OpsEngine::VoiceCategory::ai); }},
        {"loiterEnabled", [&] { ops->setLoiterEnabled(!ops->loiterEnabled()); }},
        {"noiseEnabled", [&] { ops->setNoiseEnabled(!ops->noiseEnabled()); }},
        {"scheduleEnabled", [&] { ops->setScheduleEnabled(!ops->scheduleEnabled()); }},
        {"ocrEnabled", [&] { ops->setOcrEnabled(!ops->ocrEnabled()); }},
        {"timelapseSeconds", [&] { ops->setTimelapseSeconds(12); }},
        {"sfxEnabled", [&] { SoundKit::shared->setSfxEnabled(!SoundKit::shared->sfxEnabled()); }},
        {"bootSoundEnabled", [&] { SoundKit::shared->setBootSoundEnabled(!SoundKit::shared->bootSoundEnabled()); }},
        {"vaultSealing", [&] { Vault::setSealingEnabled(true); }},
        {"rendezvousPairCode", [&] { manager->rendezvous()->pairCode(); }},
        {"disabledOptics",
         [&] {
             // Disabling a camera with a device path is recorded under disabledOptics, while
             // disabling the wall feed in the next row goes under suppressedPhoneStreams.
             auto *desk = new CameraFeed(CaptureDevice{"usb-cam-9", "Desk Cam", "/dev/null"}, 3, &clock, manager.get());
             manager->setFeeds(QList<CameraFeed *>(manager->feeds()) << desk);
             manager->disableFeed(desk);
         }},
        {"suppressedPhoneStreams", [&] { manager->disableFeed(feeds[1]); }},
        // Written by the bridge once a phone is linked over adb; the bridge's own key here.
        {"knownPrismPhones", [&] { defaults->set(AndroidBridge::knownPhonesKey, QVariantMap{{"127.0.0.42", "Pixel"}}); }},
        {"footerExpanded", [&] { MiniTelemetryFooter(manager.get()).toggle(); }},
        {"spotlightStripFraction", [&] { FeedStage(manager.get()).setStripFraction(0.3); }},
        {"onboarded",
         [&] {
             root = std::make_unique<RootView>(manager.get());
             // Keeps the skip button from starting the controller; the boot happens once, further
             // down.
             root->startupHooks().bootController = [] {};
             root->startupHooks().sounds = {};
             root->resize(1440, 900);
             root->show();
             // A failure here leaves only this lambda, and the count of written keys then fails as
             // well.
             ASSERT_TRUE(root->onboarding());
             QTest::mouseClick(root->onboarding()->skipButton(), Qt::LeftButton);
         }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.key);
        const std::map<QString, QVariant> before = onDisk();
        w.write();
        // Pushes the change to the file, since onDisk() reads nothing else.
        defaults->sync();
        // Counts new keys only, either the key itself or one below it. For "feedNames",
        // "feedNames/x" counts and "feedNamesOld" does not; a changed value under an old key does
        // not count either.
        int written = 0;
        for (const auto &[key, value] : onDisk())
            if ((key == w.key || key.startsWith(QLatin1String(w.key) + "/")) && before.count(key) == 0)
                ++written;
        EXPECT_GT(written, 0) << "the console wrote it";
    }
    root.reset();
    // The console's own switch of the library repair, written at its start.
    auto booting = manager->boot();
    ASSERT_TRUE(waitUntil([&] { return booting.isReady(); }));
    defaults->sync();
    const std::map<QString, QVariant> saved = onDisk();
    EXPECT_EQ(saved.count("vaultUnsealed"), 1u);

    // Both holders of the settings go before the file is damaged, so that neither writes over the
    // damage and the reopening has to load it.
    manager.reset();
    defaults.reset();
    ASSERT_FALSE(damageSettingsFile(places.configFile("settings.ini")).isEmpty());
    reopenDefaults();
    // Without this the comparison could pass on a file whose damage went unnoticed.
    ASSERT_TRUE(defaults->takeLoadProblem()) << "the damage was seen";
    const std::map<QString, QVariant> repaired = onDisk();
    for (const auto &[key, value] : saved) {
        SCOPED_TRACE(key.toStdString());
        // Fatal, as at() throws on a key that is not there.
        ASSERT_EQ(repaired.count(key), 1u) << "lost by the repair";
        EXPECT_EQ(repaired.at(key), value);
    }
    // With every saved key found above, equal sizes mean that the repair added none of its own.
    EXPECT_EQ(repaired.size(), saved.size());
}

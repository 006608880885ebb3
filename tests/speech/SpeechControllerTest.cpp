#include "core/ControllerEnv.h"
#include "ops/Notifier.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include "speech/SpeechEnv.h"
#include <QSignalSpy>

// Speech and cues under one controller, as the console runs them.
class SpeechAndCues : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        server.hang = true; // lines stay pending: the request never returns
        QDir().mkpath(places.configDir());
        QFile key(places.configFile("elevenlabs.key"));
        key.open(QIODevice::WriteOnly);
        key.write("k");
        key.close();
        defaults->set("cloudVoiceURL", server.base());
        make();
        ASSERT_TRUE(SoundKit::shared);
        played = std::make_unique<QSignalSpy>(SoundKit::shared.data(), &SoundKit::played);
    }
    void TearDown() override
    {
        played.reset();
        ControllerEnv::TearDown();
    }
    int tones() const { return int(played->size()); }

    CloudVoiceServer server;
    std::unique_ptr<QSignalSpy> played;
};

TEST_F(SpeechAndCues, TonesWaitForPendingSpeechButTheSirenDoesNot)
{
    OpsEngine *ops = manager->ops();
    ops->speakNow("A person entered the frame on the Porch.");
    ASSERT_TRUE(ops->isSpeakingNow());
    ASSERT_TRUE(waitUntil([&] { return !server.requests.empty(); }, 15000));

    SoundKit::shared->play(Tone::info);
    EXPECT_EQ(tones(), 0) << "a tone waits while the cloud request is in flight";

    // The notification's own chime stays behind speech ...
    Notifier::shared->boot();
    Notifier::shared->push("Kestrel — CAM-01", "A person entered the frame on the Porch.", "alert-CAM-01");
    EXPECT_EQ(bus.shown.size(), 1u);
    EXPECT_EQ(tones(), 0);

    // ... the siren is not silenced by the line that announces its event.
    manager->setSirenOn(true);
    manager->fireSiren();
    ASSERT_EQ(tones(), 1);
    EXPECT_EQ((*played)[0][0].value<Tone>(), Tone::alert);

    // Blips and the music bed are never held back by speech.
    SoundKit::shared->startBootBed();
    EXPECT_TRUE(SoundKit::shared->bedPlayer());
    SoundKit::shared->blip(Blip::confirm);
    EXPECT_EQ(audio->laneFrames(0), 1984);
}

TEST_F(SpeechAndCues, HindiNarrationPicksTheHindiVoices)
{
    const QString bin = home() + "/bin";
    writeEdgeTts(bin, "exit 1");
    QFile::remove(places.configFile("elevenlabs.key"));
    struct Row
    {
        DeviceManager::Narration narration;
        const char *voice;
    };
    for (const Row r : {Row{DeviceManager::Narration::english, "en-IN-NeerjaNeural"},
                        Row{DeviceManager::Narration::hindi, "hi-IN-SwaraNeural"}}) {
        make();
        manager->setNarration(r.narration);
        manager->ops()->manager = manager.get(); // as start-up does
        manager->ops()->setEdgePlaces({bin + "/edge-tts"});
        QFile::remove(bin + "/args.txt");
        manager->ops()->speakNow("Loud noise detected.");
        // A started program can take seconds on a loaded machine.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(bin + "/args.txt"); }, 20000));
        // Read afresh each time: the program may still be writing when the file appears.
        QStringList lines;
        ASSERT_TRUE(waitUntil([&] {
            QFile args(bin + "/args.txt");
            lines = args.open(QIODevice::ReadOnly) ? QString::fromUtf8(args.readAll()).split('\n') : QStringList();
            return lines.size() > 2; // two whole lines
        }, 20000));
        EXPECT_EQ(lines.value(1), r.voice);
    }
}

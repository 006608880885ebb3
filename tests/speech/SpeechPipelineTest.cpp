/*
 * Follows spoken lines through the speech engine: which voice takes a line, what happens when that
 * voice fails, and when lines wait, sound, end or are dropped. engine() sets up the key file, the
 * server address and the edge-tts script, then builds an engine whose speechStarted signal the spy
 * records as line and voice. Requests, programs and rendering take real time and are awaited with
 * waitUntil(), while playback, timeouts and gaps follow the fake time of delay.advance(). A test
 * therefore often has to wait for a line to be ready before it moves the clock, or do both in
 * turn.
 */
#include "fakes/Printers.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include "speech/SpeechEnv.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using Voice = OpsEngine::SpeechVoice;

class SpeechPipeline : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        voiceMp3 = makeMp3(home(), 1.0);
        // Without this check a missing ffmpeg would show up later as a cloud voice that fails to
        // decode.
        ASSERT_FALSE(voiceMp3.isEmpty());
        server.body = voiceMp3;
    }

    // A fresh engine: the key and the program are looked up once per engine.
    OpsEngine &engine(bool cloud, const QString &edgeBody = {})
    {
        // The key file's object goes out of scope at the end of the block, which writes the key to
        // disk before the engine is built.
        if (cloud) {
            QDir().mkpath(places.configDir());
            QFile key(places.configFile("elevenlabs.key"));
            key.open(QIODevice::WriteOnly);
            key.write("  sk-test-key\n");
        } else {
            QFile::remove(places.configFile("elevenlabs.key"));
        }
        defaults->set("cloudVoiceURL", server.base());
        // Cleared each time, so a script from an earlier call cannot serve an engine that is meant
        // to have no program.
        QFile::remove(binDir() + "/edge-tts");
        if (!edgeBody.isEmpty())
            writeEdgeTts(binDir(), edgeBody);
        // The spy watches the engine about to be replaced, so it goes first. This also restarts
        // the count: started(1) refers to the new engine alone.
        spy.reset();
        ops = std::make_unique<OpsEngine>(platform);
        // The first place does not exist, so the engine has to go on to the second to find the
        // program.
        ops->setEdgePlaces({home() + "/nowhere/edge-tts", binDir() + "/edge-tts"});
        ops->setVoiceAlerts(true);
        spy = std::make_unique<QSignalSpy>(ops.get(), &OpsEngine::speechStarted);
        return *ops;
    }
    QString binDir() const { return home() + "/bin"; }
    // True once at least n lines have begun since engine() was last called; ms is real time.
    bool started(int n, int ms = 20000) { return waitUntil([&] { return spy->size() >= n; }, ms); }
    Voice voiceOf(int i) const { return (*spy)[i][1].value<Voice>(); }
    QString lineOf(int i) const { return (*spy)[i][0].toString(); }
    QStringList ttsFiles() const
    {
        return QDir(places.privateTempDir()).entryList({"kestrel-tts-*"}, QDir::Files);
    }
    // Plays out whatever is sounding, a step at a time.
    void playOut(double seconds = 8)
    {
        // Small steps with event processing in between let a finished line hand over to the next,
        // which one big jump of the clock would not.
        for (double t = 0; t < seconds; t += 0.25) {
            delay.advance(0.25);
            QCoreApplication::processEvents();
        }
    }

    QByteArray voiceMp3;
    CloudVoiceServer server;
    std::unique_ptr<OpsEngine> ops;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(SpeechPipeline, VoicesInOrder)
{
    const QString copyVoice = QString("cp '%1' \"$out\"").arg(home() + "/voice.mp3");
    QFile mp3(home() + "/voice.mp3");
    mp3.open(QIODevice::WriteOnly);
    mp3.write(voiceMp3);
    // Closed so that the script's cp finds the whole file.
    mp3.close();

    struct Row
    {
        const char *name;
        bool cloud;
        bool edge;
        Voice voice;
    };
    const Row rows[] = {
        {"key and program", true, true, Voice::cloud},
        {"key only", true, false, Voice::cloud},
        {"program only", false, true, Voice::edge},
        {"neither", false, false, Voice::system},
    };
    for (const Row &r : rows) {
        engine(r.cloud, r.edge ? copyVoice : QString()).speakNow("-5 degrees outside.");
        ASSERT_TRUE(started(1)) << r.name;
        EXPECT_EQ(voiceOf(0), r.voice) << r.name;
        EXPECT_EQ(lineOf(0), "-5 degrees outside.");
        EXPECT_TRUE(ttsFiles().isEmpty()) << r.name << ": the speech file is gone once read";
    }

    // What the cloud voice was asked.
    ASSERT_EQ(server.requests.size(), 2u);
    const CloudVoiceServer::Request &req = server.requests[0];
    EXPECT_EQ(req.target, "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM?output_format=mp3_44100_128");
    EXPECT_EQ(req.headers.value("xi-api-key"), "sk-test-key") << "trimmed";
    EXPECT_EQ(req.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(req.body).object();
    EXPECT_EQ(body["text"].toString(), "-5 degrees outside.");
    EXPECT_EQ(body["model_id"].toString(), "eleven_turbo_v2_5");
    EXPECT_EQ(body["voice_settings"].toObject()["stability"].toDouble(), 0.5);
    EXPECT_EQ(body["voice_settings"].toObject()["similarity_boost"].toDouble(), 0.8);

    // What `edge-tts` was given: a line starting with "-" is not an option.
    QFile args(binDir() + "/args.txt");
    // args.txt comes from "program only": in the first row the cloud voice answered and the
    // program was not needed.
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList argv = QString::fromUtf8(args.readAll()).trimmed().split('\n');
    // The script writes one argument to a line, so five lines mean that the spoken line, spaces
    // included, went through as a single argument.
    ASSERT_EQ(argv.size(), 5) << argv.join(" ").toStdString();
    EXPECT_EQ(argv[0], "--voice");
    EXPECT_EQ(argv[1], "en-IN-NeerjaNeural");
    EXPECT_EQ(argv[2], "--text=-5 degrees outside.");
    EXPECT_EQ(argv[3], "--write-media");
    EXPECT_TRUE(argv[4].startsWith(places.privateTempDir() + "/kestrel-tts-")) << argv[4].toStdString();
    EXPECT_TRUE(argv[4].endsWith(".mp3"));
}

TEST_F(SpeechPipeline, FailedVoicesFallBackToTheSystemVoice)
{
    // Rows with cloud set fail by the server's status and body; the others fail by the script in
    // edge, where status and body play no part. A null edge means no program is installed, which
    // leaves the system voice as the only way on.
    struct Row
    {
        const char *name;
        bool cloud;
        int status;
        QByteArray body;
        const char *edge;
        bool hangs;
    };
    // In the last row exec makes the sleep take the shell's place, so ending the started program
    // ends the sleep as well.
    const Row rows[] = {
        {"401", true, 401, "{\"detail\":\"invalid key\"}", nullptr, false},
        {"empty body", true, 200, "", nullptr, false},
        {"undecodable body", true, 200, "<html>not audio</html>", nullptr, false},
        {"non-zero exit", false, 0, {}, "echo partial > \"$out\"; exit 3", false},
        {"empty file", false, 0, {}, ": > \"$out\"", false},
        {"no file", false, 0, {}, "exit 0", false},
        {"garbage file", false, 0, {}, "echo not-mp3 > \"$out\"", false},
        {"hangs", false, 0, {}, "echo partial > \"$out\"; exec sleep 120", true},
    };
    for (const Row &r : rows) {
        server.status = r.status;
        server.body = r.body;
        engine(r.cloud, r.edge ? QString(r.edge) : QString()).speakNow("Loud noise detected.");
        if (r.hangs) {
            // Waits in real time until the program has started and left a partial file, so the
            // check that the file is removed has something to prove.
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(binDir() + "/args.txt") && !ttsFiles().isEmpty(); }));
            // One second short of the timeout the line is still pending; the last second brings
            // the fallback.
            delay.advance(OpsEngine::edgeTimeout - 1);
            QCoreApplication::processEvents();
            EXPECT_EQ(spy->size(), 0) << "still waiting for the program";
            EXPECT_TRUE(ops->isSpeakingNow());
            delay.advance(1);
        }
        ASSERT_TRUE(started(1)) << r.name;
        EXPECT_EQ(voiceOf(0), Voice::system) << r.name;
        EXPECT_TRUE(ttsFiles().isEmpty()) << r.name << ": removed whether or not it was written";
        // The system voice's line has to play to its end before pending can return to 0.
        playOut();
        EXPECT_EQ(ops->speechTracker().pending, 0) << r.name;
        EXPECT_FALSE(ops->isSpeakingNow()) << r.name;
        // Otherwise the "hangs" row could take an earlier row's args.txt as a sign that its own
        // program had started.
        QFile::remove(binDir() + "/args.txt");
    }
}

TEST_F(SpeechPipeline, SpeakingAndTaintFollowTheSound)
{
    server.hang = true;
    OpsEngine &o = engine(true);
    EXPECT_FALSE(o.audioTainted()) << "nothing has been said since start-up";
    o.speakNow("Panic activated.");
    EXPECT_TRUE(o.isSpeakingNow()) << "from the moment the line is accepted";
    ASSERT_TRUE(waitUntil([&] { return !server.requests.empty(); }, 15000));
    EXPECT_TRUE(o.isSpeakingNow()) << "while the request is in flight";
    EXPECT_FALSE(o.audioTainted()) << "nothing is audible yet";

    // The same, with sound: a 1 s line.
    server.hang = false;
    OpsEngine &p = engine(true);
    p.speakNow("Panic activated.");
    ASSERT_TRUE(started(1));
    EXPECT_TRUE(p.audioTainted());
    delay.advance(0.9);
    EXPECT_TRUE(p.isSpeakingNow());
    // 1.2 s after the start, past the latest end of the 1 s line, padding included.
    delay.advance(0.3);
    ASSERT_FALSE(p.speechTracker().playing);
    // The exact end varies, so the next step is worked out from it. If the line ended at 1.05 s
    // and it is now 1.2 s, 0.15 s have passed; advancing 1.5 - 0.15 - 0.05 = 1.3 s lands 1.45 s
    // after the end, and the 0.1 s that follows goes past the limit.
    const qint64 end = p.speechTracker().lastEndMs;
    EXPECT_FALSE(p.isSpeakingNow());
    // The line ended between 1.0 and 1.1 s after it started (padding of the encoder).
    delay.advance(1.5 - (clock.steadyMs() - end) / 1000.0 - 0.05);
    EXPECT_TRUE(p.audioTainted()) << "less than 1.5 s after the end";
    delay.advance(0.1);
    EXPECT_FALSE(p.audioTainted()) << "1.5 s after the end";
}

TEST_F(SpeechPipeline, AtMostThreeLinesInFlight)
{
    OpsEngine &o = engine(false);
    for (const char *line : {"One.", "Two.", "Three.", "Four."})
        o.speakNow(line);
    EXPECT_EQ(o.queuedSpeech(), QStringList({"One.", "Two.", "Three."})) << "the fourth is dropped";
    EXPECT_EQ(o.speechTracker().pending, 3);
    ASSERT_TRUE(started(1));
    EXPECT_EQ(lineOf(0), "One.");
    // Dropped for good, not kept for later: "Five." is missing from the final order too.
    o.speakNow("Five.");
    EXPECT_EQ(o.queuedSpeech().size(), 3) << "still three in flight while the first sounds";
    // Once the first has finished, a new line is taken.
    ASSERT_TRUE(waitUntil([&] {
        delay.advance(0.1);
        return o.speechTracker().pending < 3;
    }));
    o.speakNow("Six.");
    EXPECT_EQ(o.queuedSpeech().last(), "Six.");
    ASSERT_TRUE(waitUntil([&] {
        delay.advance(0.1);
        return o.speechTracker().pending == 0;
    }, 20000));
    QStringList order;
    for (int i = 0; i < spy->size(); ++i)
        order << lineOf(i);
    EXPECT_EQ(order, QStringList({"One.", "Two.", "Three.", "Six."})) << "one after another, in order";
    EXPECT_EQ(o.speechTracker().pending, 0);
}

// Overlapping recorded lines used to leave the count up for good: after three
// overlaps nothing was said and no tone played again.
TEST_F(SpeechPipeline, OverlappingRecordedLinesAllFinish)
{
    OpsEngine &o = engine(true);
    for (const char *line : {"Front door.", "Back door.", "Garage."})
        o.speakNow(line);
    // All three requests are out before any line has ended, so the recordings really do compete
    // for their turn.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 3; }, 15000));
    ASSERT_TRUE(started(1));
    // All three are ready before the first ends: they wait their turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy->size(), 1) << "never two lines at once";
    // Each line is made ready off the main thread: on a loaded machine the
    // next may not be ready when the fake clock has already run past the
    // last; play on until all three are said.
    waitUntil([&] {
        playOut(1);
        return spy->size() == 3 && o.speechTracker().pending == 0;
    }, 15000);
    ASSERT_EQ(spy->size(), 3);
    EXPECT_EQ(o.speechTracker().pending, 0);
    EXPECT_FALSE(o.isSpeakingNow());

    // Later lines are still taken and spoken.
    for (const char *line : {"Porch.", "Gate.", "Drive."})
        o.speakNow(line);
    // queuedSpeech() lists every line accepted so far: the first three count here although they
    // have finished.
    EXPECT_EQ(o.queuedSpeech().size(), 6);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 6; }, 15000));
    // The spy still holds the first three starts, so the fourth is the first of the new lines.
    ASSERT_TRUE(started(4));
    // The last replies may still be on their way in; play on until they are said.
    EXPECT_TRUE(waitUntil([&] {
        playOut(1);
        return spy->size() == 6 && o.speechTracker().pending == 0;
    }, 15000));
    EXPECT_EQ(spy->size(), 6);
    EXPECT_EQ(o.speechTracker().pending, 0);
}

TEST_F(SpeechPipeline, RecordedLinesWaitForCuesTheSystemVoiceOnlyBriefly)
{
    SoundKit kit(platform);
    // The engine is never handed this kit; SoundKit::shared is where the two meet, so it must be
    // this one.
    ASSERT_EQ(SoundKit::shared, &kit);

    // A recorded line waits until the cue has ended.
    OpsEngine &o = engine(true);
    kit.play(Tone::boot);
    ASSERT_TRUE(kit.busy());
    o.speakNow("Front door.");
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }, 15000));
    // Gives a reply that has come in the chance to start its line too early, which the next check
    // would catch.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy->size(), 0);
    // Steps of 0.1 s check the silence right up to the cue's end, not just at one moment.
    while (kit.busy()) {
        ASSERT_EQ(spy->size(), 0) << "not while the cue plays";
        delay.advance(0.1);
    }
    delay.advance(0.2);
    ASSERT_TRUE(started(1, 2000));

    // The system voice speaks 0.7 s later, cue or no cue.
    OpsEngine &s = engine(false);
    // Runs off timers left from the first half, so a rise above the count taken below means that
    // the new line has set its own delay.
    playOut(2);
    kit.play(Tone::boot);
    const QDateTime cueStart = clock.now();
    const int waits = delay.pending();
    s.speakNow("Back door.");
    // Once rendered, the line waits 0.7 s.
    ASSERT_TRUE(waitUntil([&] { return delay.pending() > waits; }));
    EXPECT_EQ(spy->size(), 0);
    // 0.69 s is just short of the 0.7 s wait, and the next 0.02 s passes it. At 0.71 s the 0.9 s
    // cue is still sounding, which shows that the system voice does not wait for it.
    delay.advance(0.69);
    EXPECT_EQ(spy->size(), 0);
    delay.advance(0.02);
    ASSERT_EQ(spy->size(), 1);
    EXPECT_TRUE(kit.busy()) << "the cue (0.9 s) is still playing";
    // Confirms that the fake clock stayed within the cue's length, so the overlap above is a real
    // one.
    EXPECT_LT(cueStart.msecsTo(clock.now()), 900);
}

TEST_F(SpeechPipeline, DroppedRepeatsDoNotRefreshTheirTime)
{
    platform.audio = nullptr; // lines end at once: only the gates count here
    OpsEngine o(platform);
    o.setVoiceAlerts(true);
    // A line every 100 s is spoken at 0, 200 and 400 s.
    for (int i = 0; i < 5; ++i) {
        // The repeats at 100 and 300 s are dropped. Had the one at 100 s restarted the gap, the
        // line at 200 s would be only 100 s after it and be dropped as well, and so on, leaving
        // one spoken line instead of three.
        o.speak("Camera 2 offline.", OpsEngine::VoiceCategory::system);
        clock.advance(100);
    }
    EXPECT_EQ(o.queuedSpeech().size(), 3);
    // A line that cleans to nothing is neither spoken nor recorded.
    o.speak("(only an aside)");
    // speakNow() is tried too, as it must refuse an empty result just as speak() does.
    o.speakNow("(only an aside)");
    EXPECT_EQ(o.queuedSpeech().size(), 3);
}

TEST_F(SpeechPipeline, CloudVoiceNeedsTlsOrThisComputer)
{
    // With https any host will do; plain http is taken for the loopback address only, and another
    // scheme is refused even there. A slash at the end of the base does not double: "/base/" gives
    // "/base/v1/...".
    struct Row
    {
        const char *base;
        const char *endpoint; // empty: refused
    };
    const Row rows[] = {
        {"https://api.elevenlabs.io", "https://api.elevenlabs.io/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM?output_format=mp3_44100_128"},
        {"https://speech.example/base/", "https://speech.example/base/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM?output_format=mp3_44100_128"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM?output_format=mp3_44100_128"},
        {"http://speech.example", ""},
        {"ftp://127.0.0.1", ""},
        {"not a url", ""},
    };
    for (const Row &r : rows) {
        defaults->set("cloudVoiceURL", QString(r.base));
        // A new engine for each row, so each reads the setting just stored. A refused base gives
        // an empty URL, which turns into an empty string.
        EXPECT_EQ(OpsEngine(platform).cloudVoiceEndpoint().toString(), QString(r.endpoint)) << r.base;
    }
    // With no setting stored, the engine falls back to its built-in address.
    defaults->remove("cloudVoiceURL");
    EXPECT_EQ(OpsEngine(platform).cloudVoiceEndpoint().host(), "api.elevenlabs.io");
}

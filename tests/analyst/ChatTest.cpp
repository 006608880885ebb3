/*
 * Checks the chat from question to answer: the context text built from the controller's state, the
 * filtered activity log, the request sent, the retries, and the evidence cited in the reply.
 * Questions go in through ask and answers are read from the transcript, where each exchange adds
 * two entries. The fake server repeats its last queued answer, so one queued answer can serve many
 * requests. Retries and time-outs move only when a test advances the fake delays.
 */
#include "analyst/AnalystEnv.h"
#include "missions/ChatText.h"
#include <sys/stat.h>

namespace {
class Chat : public AnalystEnv
{
protected:
    // The key file goes in after the base set-up. No boot is needed, as the chat looks for the key
    // when a question is asked.
    void SetUp() override
    {
        AnalystEnv::SetUp();
        writeKey("sk-chat");
    }
    ChatEngine &chat() const { return *manager->chat(); }
    // Asks and waits for the answer.
    void askAndWait(const QString &question)
    {
        // One entry for the question and one for the answer, so the wait ends when the transcript
        // has grown by exactly two.
        const qsizetype before = chat().messages().size();
        ASSERT_TRUE(chat().ask(question));
        ASSERT_TRUE(waitUntil([&] { return chat().messages().size() == before + 2; }));
    }
    QString lastAnswer() const { return chat().messages().last().text; }
    // The minute tells the frames apart: 58 gives 11:58:05, the time the evidence list prints.
    static Snapshot shot(int minute, const QString &code, const QString &trigger)
    {
        return Snapshot(QDateTime(QDate(2026, 3, 14), QTime(11, minute, 5)), "/x.jpg", QImage(), "cam", code, trigger);
    }
    void writeLog(const QByteArray &bytes)
    {
        QDir().mkpath(places.evidenceDir());
        QFile f(places.evidenceDir() + "/activity-20260314.log");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Each request leaves its time-out waiting; one more is the pause before a retry.
    bool retryWaiting() const { return delay.pending() == cloud.requests.size() + 1; }
    // The system message is the first of the request; it carries the prompt and the whole context.
    QString systemMessage(int request = 0) const
    {
        return cloud.requests[request].json().value("messages").toArray()[0].toObject().value("content").toString();
    }
};
} // namespace

// Pins the context word for word, since the model sees exactly this text. Sections with nothing to
// say are checked afterwards, with an emptied state.
TEST_F(Chat, GoldenContext)
{
    QList<CameraFeed *> feeds = wall({"Porch", "Hall"});
    feeds[0]->setStatus(CameraFeed::Status::live);
    CameraFeed::Window w;
    // This value, the motion and the audio level below are cut, not rounded: 0.999 shows as 99%,
    // 0.037 as 3% and -52.7 as -52dB.
    w.luma = 0.999;
    w.resolution = "1920x1080";
    feeds[0]->publishWindow(w);
    feeds[0]->publishMotion({0.037, {}, {}});
    feeds[0]->setHasAudio(true);
    feeds[0]->publishAudio(-52.7);
    // The second camera never publishes a window, so its size prints as dashes and its light as
    // 0%.
    feeds[1]->setNightOn(true);
    manager->setArmed(false);
    manager->setClipCount(3);
    IntelEngine::Results seen;
    seen.humanPresent = true;
    seen.humanCount = 2;
    seen.animals = {"CAT"};
    // Seven labels go in and the context names the first five; LAMP is the last of them.
    for (const char *name : {"PORCH", "STEPS", "DOOR", "PLANT", "LAMP", "SKY", "ROOF"}) {
        SceneLabel l;
        l.name = name;
        seen.labels << l;
    }
    manager->intel()->publish(seen);
    // Applying a reply directly sets the latest scene read without a request; its priority 7
    // becomes the threat in the text.
    analyst().apply(reply("Two people chat.", "NONE", false, "", 0, 7), "NET-01", false);
    manager->mission()->record(true, "parcel", 0, 6, "NET-01", std::nullopt);
    // The numbers follow the order of this list: the first frame is E1, whatever its time.
    const QList<Snapshot> library = {shot(58, "NET-01", "PERSON"), shot(30, "NET-02", "MANUAL")};

    EXPECT_EQ(chat().buildContext(library, "line one\nline two"),
              "CURRENT TIME: Sat 14 Mar, 12:00:00\n"
              "CAMERAS (2):\n"
              "  - NET-01 \"Porch\": LIVE, 1920x1080, motion 3%, light 99%, audio -52dB\n"
              "  - NET-02 \"Hall\": STANDBY, ----x----, motion 0%, light 0%, night-vision ON\n"
              "OCCUPANCY: now 0, peak 0. Auto-save STANDBY. Evidence on disk: 0 frames, 3 clips.\n"
              "VISION: 2 person(s) in view. Animals: CAT. \n"
              "ACTIVE MISSION: \"General Watch\" — the operator told Kestrel to watch for: " +
                  manager->mission()->directive() +
                  "\n"
                  "RECENT MISSION MATCHES:\n"
                  "  12:00:00 NET-01 — parcel (P6)\n"
                  "Scene reads as: PORCH, STEPS, DOOR, PLANT, LAMP.\n"
                  "LATEST AI SCENE READ: Two people chat. (threat 7/10)\n"
                  "\nEVIDENCE LIBRARY (saved frames you may cite; most recent first):\n"
                  "  [E1] 11:58:05 NET-01 PERSON\n"
                  "  [E2] 11:30:05 NET-02 MANUAL\n"
                  "\nACTIVITY LOG (most recent last):\n"
                  "line one\nline two");

    // Nobody in view and no scene read: the first call empties the vision results, the second
    // drops the analyst's report.
    manager->intel()->publish({});
    analyst().missionChanged();
    const QString bare = chat().buildContext({}, "");
    EXPECT_TRUE(bare.contains("3 clips.\n\nACTIVE MISSION")) << "an empty line when nobody is in view";
    EXPECT_FALSE(bare.contains("EVIDENCE LIBRARY"));
    EXPECT_FALSE(bare.contains("LATEST AI SCENE READ"));
    // Without a controller there is no state to describe, so the text is empty even though a
    // library and a log are given.
    chat().manager = nullptr;
    EXPECT_EQ(chat().buildContext(library, "x"), "");
}

// Runs a large log through the whole path, then checks the filter's finer rules on keptLog
// directly.
TEST_F(Chat, TheLogFilterKeepsTheNewest900MarkedLinesOffTheMainThread)
{
    QByteArray log;
    for (int i = 0; i < 100'000; ++i) {
        // Of every three lines two carry a mark and one is quiet. The blank line after each must
        // not count towards the 900.
        const char *kind = i % 3 == 0 ? "[ACTIVITY] [info] Line" : i % 3 == 1 ? "[SYSTEM] [info] MOTION DETECTED"
                                                                             : "[SYSTEM] [info] quiet";
        log += "[11:00:00] " + QByteArray(kind) + " #" + QByteArray::number(i) + "\n\n";
    }
    // Today's log is a pipe that yields nothing until this thread writes it:
    // a read on the main thread would hold the question (and this test) there.
    QDir().mkpath(places.evidenceDir());
    const QString path = places.evidenceDir() + "/activity-20260314.log";
    // Opening a pipe to read waits until somebody opens it to write, so the reader is stuck until
    // the test gets there.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    cloud.answerContent("Noted.");
    ASSERT_TRUE(chat().ask("What happened?"));
    // The condition is never met, so this is a plain pause in which a request sent too early would
    // show up.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(chat().thinking());
    EXPECT_TRUE(cloud.requests.isEmpty()) << "the question waits for the log";
    QFile pipe(path);
    ASSERT_TRUE(pipe.open(QIODevice::WriteOnly));
    // The log is several megabytes, more than a pipe holds, so this write can finish only while
    // another thread reads.
    ASSERT_EQ(pipe.write(log), log.size());
    // Closing gives the reader its end of file; until then it would go on waiting.
    pipe.close();
    ASSERT_TRUE(waitUntil([&] { return !chat().thinking(); }));
    // The log is the last part of the context, so all that follows its heading is log lines.
    const QString sent = systemMessage().section("ACTIVITY LOG (most recent last):\n", 1);
    const QStringList lines = sent.split('\n');
    ASSERT_EQ(lines.size(), 900);
    EXPECT_EQ(lines.last(), "[11:00:00] [ACTIVITY] [info] Line #99999");
    EXPECT_EQ(lines.first(), "[11:00:00] [SYSTEM] [info] MOTION DETECTED #98650");
    EXPECT_TRUE(lines.filter("quiet").isEmpty());

    // A mark counts as a whole word: "AI y" stays while "AIR z" goes, along with the unmarked and
    // the blank line.
    const std::optional<QString> kept = ChatText::keptLog("a\n[ACTIVITY] x\nAI y\nAIR z\n\n", 900);
    EXPECT_EQ(kept, QString("[ACTIVITY] x\nAI y"));
    // These bytes are not valid UTF-8, which gives no result at all, as opposed to an empty log.
    EXPECT_EQ(ChatText::keptLog("\xff\xfe bad MOTION", 900), std::nullopt);
}

TEST_F(Chat, FixedTexts)
{
    // The first size counts UTF-16 units, the second UTF-8 bytes. Checking both also catches a
    // non-ASCII character replaced by an ASCII one, which leaves the first count alone. A
    // deliberate change of wording has to update these numbers.
    EXPECT_EQ(ChatEngine::systemPrompt.size(), 829);
    EXPECT_EQ(ChatEngine::systemPrompt.toUtf8().size(), 833);
    EXPECT_EQ(ChatEngine::hindiSuffix.size(), 204);
}

// With no log file the context falls back on the activity list: the newest 120 of 300 entries, so
// 180 to 299, oldest first.
TEST_F(Chat, WithoutALogTheNewestActivityStandsIn)
{
    for (int i = 0; i < 300; ++i)
        manager->narrate(QString("event %1").arg(i));
    QDir().mkpath(places.evidenceDir());
    // Flushed before the removal, so that no waiting line brings the file back.
    manager->flushDiskLog();
    QFile::remove(places.evidenceDir() + "/activity-20260314.log");
    cloud.answerContent("ok");
    askAndWait("Anything?");
    const QStringList lines = systemMessage().section("ACTIVITY LOG (most recent last):\n", 1).split('\n');
    ASSERT_EQ(lines.size(), 120);
    EXPECT_EQ(lines.first(), "event 180");
    EXPECT_EQ(lines.last(), "event 299");
}

// The frames are named T1 to T10 in library order, so a citation of E7 must return T7. The first
// case shows a repeated number and one past the end being skipped, the order of citation kept, and
// a stop after four frames, which is why E4 is missing.
TEST_F(Chat, EvidenceTable)
{
    QList<Snapshot> library;
    for (int i = 0; i < 10; ++i)
        library << shot(i, "NET-01", QString("T%1").arg(i + 1));
    struct Case
    {
        QString answer;
        QString text;
        QStringList triggers;
    };
    // A bullet and small letters are accepted, but a closing full stop, "none" or bold marks leave
    // the line as ordinary text. An answer made of nothing but the citation keeps its text, so
    // that the bubble is not empty. E0 and a number too long for 64 bits are skipped without
    // spoiling E10.
    const QList<Case> cases = {
        {"A courier came.\nEVIDENCE: E2, E2, E7, E99, E1, E3, E4", "A courier came.", {"T2", "T7", "T1", "T3"}},
        {"Seen.\n- evidence: e3", "Seen.", {"T3"}},
        {"EVIDENCE: E5", "EVIDENCE: E5", {"T5"}},
        {"Seen.\nEVIDENCE: E1, E3.", "Seen.\nEVIDENCE: E1, E3.", {}},
        {"Seen.\nEVIDENCE: none", "Seen.\nEVIDENCE: none", {}},
        {"Seen.\n**EVIDENCE:** E1", "Seen.\n**EVIDENCE:** E1", {}},
        {"Seen.\nEVIDENCE: E0, E99999999999999999999, E10", "Seen.", {"T10"}},
        {"No frames here.", "No frames here.", {}},
    };
    for (const Case &c : cases) {
        const auto [text, frames] = ChatEngine::extractEvidence(c.answer, library);
        EXPECT_EQ(text, c.text) << c.answer.toStdString();
        QStringList triggers;
        for (const Snapshot &s : frames)
            triggers << s.trigger;
        EXPECT_EQ(triggers, c.triggers) << c.answer.toStdString();
    }
}

// Follows one question through the request and back, then looks at how earlier turns are sent.
TEST_F(Chat, AskingSendsTheDayTheTurnsAndTheFrame)
{
    CameraFeed *feed = wall({"Porch"})[0];
    auto f = Frame::allocate(Frame::Format::BGRA, 1280, 720);
    // The fill covers stride times height, so padding at the end of a row is set as well.
    std::fill(f->mutablePlane(0), f->mutablePlane(0) + f->stride(0) * 720, uint8_t(128));
    feed->setLatestFrame(f);
    manager->setSnapshots({shot(1, "NET-01", "PERSON"), shot(2, "NET-01", "MOTION")});
    // Blanks around the answer and after the citation must not stop either from being recognised.
    cloud.answerContent("  A visitor at 11:01.\nEVIDENCE: E1  \n");
    askAndWait("  Who came?\t");
    ASSERT_EQ(cloud.requests.size(), 1);
    const QJsonObject body = cloud.requests[0].json();
    EXPECT_EQ(body.value("max_tokens").toInt(), 600);
    EXPECT_EQ(body.value("model").toString(), "google/gemini-3.7-flash");
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2) << "no earlier turns";
    EXPECT_TRUE(systemMessage().startsWith(ChatEngine::systemPrompt + "\n\nSYSTEM STATE & HISTORY:\nCURRENT TIME: "));
    const QJsonArray parts = messages[1].toObject().value("content").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("text").toString(), "Who came?");
    const QString url = parts[1].toObject().value("image_url").toObject().value("url").toString();
    // A JPEG starts with the bytes FF D8 FF, which are "/9j/" in base64.
    EXPECT_TRUE(url.startsWith("data:image/jpeg;base64,/9j/"));

    const ChatEngine::Msg &answer = chat().messages().last();
    EXPECT_EQ(answer.role, "assistant");
    EXPECT_EQ(answer.text, "A visitor at 11:01.");
    ASSERT_EQ(answer.evidence.size(), 1);
    EXPECT_EQ(answer.evidence[0].trigger, "PERSON");
    EXPECT_EQ(manager->ops()->queuedSpeech().last(), OpsEngine::speechClean("A visitor at 11:01."));

    // Twelve entries later, the nine before the question go as plain turns.
    for (int i = 0; i < 5; ++i)
        askAndWait(QString("q%1").arg(i));
    const QJsonArray later = cloud.requests.last().json().value("messages").toArray();
    // When q4 is asked, ten entries precede it. The newest nine go along, between the system
    // message and the question: 1 + 9 + 1 = 11. The very first question falls out, so the turns
    // begin with its answer.
    ASSERT_EQ(later.size(), 11);
    EXPECT_EQ(later[1].toObject(), (QJsonObject{{"role", "assistant"}, {"content", "A visitor at 11:01."}}));
    EXPECT_EQ(later[9].toObject().value("role").toString(), "assistant");
}

// A refused question leaves no trace in the transcript. Clearing while a question is out does not
// call it off: its answer still arrives, as the one entry in the emptied list.
TEST_F(Chat, AQuestionWhileThinkingIsNotTaken)
{
    cloud.setSilent(true);
    ASSERT_TRUE(chat().ask("First?"));
    EXPECT_FALSE(chat().ask("Second?")) << "the view keeps the text";
    EXPECT_FALSE(chat().ask("   \t")) << "blank";
    EXPECT_EQ(chat().messages().size(), 1);
    chat().clear();
    // The request must have arrived before time is advanced, so that its time-out is already
    // running.
    ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == 1; }));
    delay.advance(ChatEngine::timeoutSeconds);
    ASSERT_TRUE(waitUntil([&] { return !chat().thinking(); }));
    ASSERT_EQ(chat().messages().size(), 1) << "the answer lands in the cleared transcript";
    EXPECT_EQ(lastAnswer(), "Network error: The request timed out.");
}

// Without a key the answer is there when ask returns, so nothing is waited for; the question still
// counts as taken.
TEST_F(Chat, WithoutAKeyTheAnswerIsImmediate)
{
    QFile::remove(places.configFile("openrouter.key"));
    EXPECT_TRUE(chat().ask("Hello?"));
    EXPECT_FALSE(chat().thinking());
    ASSERT_EQ(chat().messages().size(), 2);
    EXPECT_EQ(lastAnswer(), ChatEngine::noKeyText);
    EXPECT_TRUE(manager->ops()->queuedSpeech().isEmpty()) << "nothing spoken";
    EXPECT_TRUE(cloud.requests.isEmpty());
    manager->setAIMode(DeviceManager::AIMode::local);
    writeKey("sk-chat");
    cloud.answerContent("Cloud answers.");
    askAndWait("And now?");
    EXPECT_EQ(lastAnswer(), "Cloud answers.") << "the chat uses the cloud whatever the analyst's mode";
}

TEST_F(Chat, RateLimitsAreRetriedAfterOneAndAHalfThenThreeSeconds)
{
    cloud.answer({429, "{}", {}});
    cloud.answer({429, "{}", {}});
    cloud.answerContent("Third time lucky.");
    ASSERT_TRUE(chat().ask("Busy?"));
    ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == 1 && retryWaiting(); }));
    // Stopping just short of 1.5 s shows that the retry does not come early; the last 0.01 s
    // releases it. The second pause is checked the same way at 3 s.
    delay.advance(1.49);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(cloud.requests.size(), 1);
    delay.advance(0.01);
    ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == 2 && retryWaiting(); }));
    delay.advance(2.99);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(cloud.requests.size(), 2);
    delay.advance(0.01);
    ASSERT_TRUE(waitUntil([&] { return !chat().thinking(); }));
    EXPECT_EQ(cloud.requests.size(), 3);
    EXPECT_EQ(lastAnswer(), "Third time lucky.");
    // A retry stays with the same model; three attempts are allowed before another one is tried.
    for (const FakeChatServer::Request &r : cloud.requests)
        EXPECT_EQ(r.json().value("model").toString(), "google/gemini-3.7-flash");
}

// Each model gets three attempts with two pauses between them, six requests in all.
TEST_F(Chat, RateLimitedOnBothModelsAfterFourWaits)
{
    cloud.answer({429, "{}", {}});
    ASSERT_TRUE(chat().ask("Busy?"));
    const QList<double> waits = {1.5, 3, 1.5, 3};
    for (int i = 0; i < waits.size(); ++i) {
        // The expected counts are 1, 2, 4 and 5. The step from 2 to 4 is the first model's last
        // attempt followed at once by the free model's first, with no pause between.
        ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == i + 1 + i / 2 && retryWaiting(); }));
        delay.advance(waits[i]);
    }
    ASSERT_TRUE(waitUntil([&] { return !chat().thinking(); }));
    EXPECT_EQ(cloud.requests.size(), 6);
    EXPECT_EQ(cloud.requests[3].json().value("model").toString(), "minimax/minimax-m3:free");
    EXPECT_EQ(lastAnswer(), "OpenRouter rate limit hit — wait a moment and try again.");
}

// Each row sets the model, the server's answers, the text shown to the operator and the number of
// requests. Running out of credits leads on to the free model, unless that is the one already
// asked.
TEST_F(Chat, FailureTexts)
{
    struct Case
    {
        QString model;
        QList<FakeChatServer::Answer> answers;
        QString text;
        int requests;
    };
    const QList<Case> cases = {
        {"google/gemini-3.7-flash", {{401, "{}", {}}}, "OpenRouter rejected the API key — update ~/.config/kestrel/openrouter.key.", 1},
        {"google/gemini-3.7-flash", {{500, R"({"error":{"message":"Upstream timeout"}})", {}}},
         "OpenRouter error (HTTP 500): Upstream timeout", 1},
        {"google/gemini-3.7-flash", {{418, "teapot", {}}}, "OpenRouter error (HTTP 418) — try again.", 1},
        {"google/gemini-3.7-flash", {{402, "{}", {}}, {200, R"({"choices":[{"message":{"content":"free"}}]})", {}}},
         "free", 2},
        {"minimax/minimax-m3:free", {{402, "{}", {}}}, "", 1},
        {"google/gemini-3.7-flash", {{200, R"({"error":{"message":"Provider hiccup"}})", {}}},
         "OpenRouter error: Provider hiccup", 1},
        {"google/gemini-3.7-flash", {{200, "nope", {}}}, "Couldn't reach the AI just now — try again.", 1},
    };
    for (const Case &c : cases) {
        // A new server for each case starts the request count at zero and leaves no answers over
        // from the case before.
        FakeChatServer server;
        ASSERT_TRUE(server.listen());
        defaults->set("openRouterURL", server.baseURL());
        for (const FakeChatServer::Answer &a : c.answers)
            server.answer(a);
        // The chat asks the model chosen as adjudicator, so this is how a case picks its model.
        manager->mission()->setAdjudicatorModel(c.model);
        askAndWait("Status?");
        // An empty text in the table stands for the credits message, which holds the server's
        // address and is known only at run time.
        const QString expected = c.text.isEmpty()
                                     ? "OpenRouter is out of credits — top up at " + server.baseURL() + "/settings/credits."
                                     : c.text;
        EXPECT_EQ(lastAnswer(), expected) << c.model.toStdString();
        EXPECT_EQ(server.requests.size(), c.requests) << expected.toStdString();
    }
    EXPECT_TRUE(manager->log().isEmpty()) << "the chat writes no log line";
}

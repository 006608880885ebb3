/*
 * Checks the cloud analyst from the key file to the spoken line. Some tests use call, which makes
 * one bare model request; others use analyze, which adds the pauses, the spend cap, the
 * adjudicator and the publishing of the result; others hand a reply to apply and need no server.
 * Status, log, activity list and each camera's history live on between steps of a test, so many
 * checks compare with a count taken just before. The wall clock rules pauses and repeats, while
 * the fake delays rule request time-outs.
 */
#include "analyst/AnalystEnv.h"
#include "fakes/WallSteps.h"
#include "feeds/Jpeg.h"

namespace {
using Answer = FakeChatServer::Answer;

// The message is pasted in as it is, so it must not hold quotes or backslashes.
QByteArray errorBody(const QByteArray &message) { return R"({"error":{"message":")" + message + R"("}})"; }
QByteArray contentBody(const QString &text, bool usage)
{
    QJsonObject body{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", text}}}}}}};
    // Without this part the reply carries no token counts, which is a case of its own for the
    // spend meter.
    if (usage)
        body.insert("usage", QJsonObject{{"prompt_tokens", 1000}, {"completion_tokens", 100}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

class Cloud : public AnalystEnv
{
protected:
    // The cameras come first because reads are kept with them, and the key file comes before boot,
    // which reads it. The quiet boot leaves the log empty for the tests.
    void SetUp() override
    {
        AnalystEnv::SetUp();
        localCameras(3);
        writeKey("sk-good\n");
        analyst().boot(true);
    }
    // Goes past the pauses and the key check of analyze: the key is handed over directly. No value
    // means that no model gave a usable answer.
    std::optional<QString> call(const QString &model = "z-ai/glm-5.3-flash")
    {
        std::optional<QString> out;
        auto task = analyst().call(model, "sk-good", "AAAA", "sys", "user");
        // The chained task ends after its callback, so the result is stored by the time finish
        // returns.
        finish(task.then([&](const std::optional<QString> &r) { out = r; }));
        return out;
    }
};
} // namespace

// Blanks at both ends of the key are dropped and the one inside is kept, as the header shows. A
// file of blanks alone counts as no key. The argument of boot decides whether a line is logged;
// the status is set either way.
TEST_F(Cloud, BootReadsTheKeyAndNamesTheWatcher)
{
    writeKey("  sk-spaced key \n");
    analyst().boot(false);
    EXPECT_TRUE(analyst().enabled());
    EXPECT_EQ(analyst().status(), "ONLINE · GLM 5.3 FLASH");
    EXPECT_EQ(logLines().last(), "AI ANALYST ONLINE — WATCHER GLM 5.3 FLASH");
    analyze();
    ASSERT_EQ(cloud.requests.size(), 1);
    EXPECT_EQ(cloud.requests[0].headers.value("authorization"), "Bearer sk-spaced key");

    writeKey(" \n\t");
    const qsizetype lines = manager->log().size();
    analyst().boot(true);
    EXPECT_FALSE(analyst().enabled());
    EXPECT_EQ(analyst().status(), "OFF · NO KEY — ADD ~/.config/kestrel/openrouter.key OR SWITCH TO LOCAL");
    EXPECT_EQ(manager->log().size(), lines) << "quiet";
    analyst().boot(false);
    EXPECT_EQ(logLines().last(), "CLOUD AI OFF — NO OPENROUTER KEY. ADD KEY FILE OR SWITCH TO LOCAL.");

    // Setting the same mode a second time must not announce it again.
    analyst().setMode(true);
    analyst().setMode(true);
    EXPECT_EQ(activityTexts().count("Local AI is on — every scene read runs on-device. Nothing leaves this computer."), 1);
    EXPECT_TRUE(analyst().enabled()) << "on-device needs no key";
}

// Each row is a chain of server answers and what must follow: requests made, text returned, log
// lines added and calls charged. A 402 or a 503 moves on to the free model, while a 401, a 500 or
// an unreadable 200 ends the call at once. After two failures just the last one is logged.
TEST_F(Cloud, StatusSequenceTable)
{
    struct Case
    {
        const char *name;
        QString model;
        QList<Answer> answers;
        int requests;
        std::optional<QString> result;
        QStringList newLines;
        int spendCalls;
    };
    // The text comes back untouched, blanks included, and a reply without usage is still charged
    // as one call. Content that is a number rather than text counts as unreadable, like an empty
    // list of choices.
    const QList<Case> cases = {
        {"402 then the free model", "z-ai/glm-5.3-flash", {{402, "{}", {}}, {200, contentBody("free says hi", true), {}}},
         2, "free says hi", {}, 1},
        {"401 never tries the free model", "z-ai/glm-5.3-flash", {{401, "{}", {}}}, 1, std::nullopt,
         {"AI ANALYST: API KEY REJECTED (401) — UPDATE KEY FILE"}, 0},
        {"500 with a message", "z-ai/glm-5.3-flash", {{500, errorBody("Upstream timeout"), {}}}, 1, std::nullopt,
         {"AI ANALYST HTTP 500: UPSTREAM TIMEOUT"}, 0},
        {"503 twice", "z-ai/glm-5.3-flash", {{503, errorBody("busy"), {}}, {503, errorBody("still busy"), {}}}, 2,
         std::nullopt, {"AI ANALYST HTTP 503: STILL BUSY"}, 0},
        {"200 without usage", "z-ai/glm-5.3-flash", {{200, contentBody(" as is \n", false), {}}}, 1, " as is \n", {}, 1},
        {"malformed 200", "z-ai/glm-5.3-flash", {{200, R"({"choices":[{"message":{"content":7}}]})", {}}}, 1,
         std::nullopt, {"AI ANALYST: UNPARSEABLE RESPONSE"}, 0},
        {"empty choices", "z-ai/glm-5.3-flash", {{200, R"({"choices":[]})", {}}}, 1, std::nullopt,
         {"AI ANALYST: UNPARSEABLE RESPONSE"}, 0},
        {"402 on a free model alone", "minimax/minimax-m3:free", {{402, "{}", {}}}, 1, std::nullopt,
         {"AI ANALYST: OPENROUTER OUT OF CREDITS (402)"}, 0},
    };
    for (const Case &c : cases) {
        FakeChatServer server;
        ASSERT_TRUE(server.listen());
        defaults->set("openRouterURL", server.baseURL());
        for (const Answer &a : c.answers)
            server.answer(a);
        // The log and the meter run on through all cases, so each case is measured from here.
        const qsizetype lines = manager->log().size();
        const int calls = manager->mission()->spend()->calls();
        std::optional<QString> out;
        auto task = analyst().call(c.model, "sk-good", "AAAA", "sys", "user");
        finish(task.then([&](const std::optional<QString> &r) { out = r; }));
        EXPECT_EQ(server.requests.size(), c.requests) << c.name;
        EXPECT_EQ(out, c.result) << c.name;
        EXPECT_EQ(logLines().mid(lines), c.newLines) << c.name;
        EXPECT_EQ(manager->mission()->spend()->calls() - calls, c.spendCalls) << c.name;
        if (c.requests == 2) {
            EXPECT_EQ(server.requests[1].json().value("model").toString(), "minimax/minimax-m3:free") << c.name;
        }
        // Only the first case has both a result and two requests. No call that costs anything has
        // run before it, so the session's total is its own price.
        if (c.result && c.requests == 2) {
            EXPECT_EQ(manager->mission()->spend()->sessionUSD(), 0.0) << "the free model is priced at nothing";
        }
    }
    // The case's server is gone with its loop, so the address goes back to the fixture's own.
    defaults->set("openRouterURL", cloud.baseURL());
}

// The pause is measured on the steady clock. Setting the wall clock forward must not end it early,
// nor setting it back stretch it.
TEST_F(Cloud, AStepOfTheWallClockNeitherCutsNorLengthensARateLimitsPause)
{
    std::optional<FakeChatServer> server;
    const std::vector<WallStepWait> waits = {
        {"the pause after every model was rate-limited", 90,
         [&] {
             // Every model gets this 429, and as it names no time the pause is 90 s. The good
             // reply is queued only once the pause has begun.
             server->answer({429, "{}", {}});
             analyze();
             ASSERT_EQ(analyst().status(), "RATE-LIMITED · AUTO-RESUME IN 90S");
             server->answerContent(reply("ok"));
         },
         [&] {
             // A request going out is the sign that the pause has ended; while it lasts, analyze
             // sends nothing.
             const qsizetype asked = server->requests.size();
             analyze();
             return server->requests.size() > asked;
         }},
    };
    expectWaitsKeepAcrossWallSteps(clock, waits, [&] {
        // A new server and a new controller, so no earlier pause is carried in. The new controller
        // needs its wiring, cameras and boot again.
        server.emplace();
        ASSERT_TRUE(server->listen());
        defaults->set("openRouterURL", server->baseURL());
        make();
        wire();
        localCameras(3);
        analyst().boot(true);
    });
    defaults->set("openRouterURL", cloud.baseURL());
}

TEST_F(Cloud, RetryAfterTable)
{
    const QList<std::pair<std::optional<QByteArray>, double>> cases = {
        {"5", 30}, {"1000", 300}, {"120.5", 120.5}, {"Wed, 21 Oct 2026 07:28:00 GMT", 90}, {std::nullopt, 90},
    };
    for (const auto &[header, pause] : cases) {
        FakeChatServer server;
        ASSERT_TRUE(server.listen());
        defaults->set("openRouterURL", server.baseURL());
        Answer a{429, "{}", {}};
        // Left out altogether for the last case, which is not the same as an empty header.
        if (header)
            a.headers.insert("Retry-After", *header);
        server.answer(a);
        // The bare call goes out even though the case before has left a pause running; that is
        // checked in analyze.
        call("minimax/minimax-m3:free");
        EXPECT_EQ(server.requests.size(), 1) << "a free model is tried alone";
        // The clock stands still during the call, so the difference is exact. The status shows
        // whole seconds, 120 for a pause of 120.5.
        EXPECT_EQ(analyst().rateLimitedUntilMs() - clock.steadyMs(), qint64(pause * 1000)) << pause;
        EXPECT_EQ(analyst().status(), QString("RATE-LIMITED · AUTO-RESUME IN %1S").arg(qint64(pause)));
    }
    defaults->set("openRouterURL", cloud.baseURL());
    // Five cases, one line: it comes from the first, hence the 30 s, and the later ones belong to
    // the same stretch.
    EXPECT_EQ(logLines().filter("RATE-LIMITED (429)"), QStringList({"AI ANALYST: ALL MODELS RATE-LIMITED (429) — "
                                                                     "PAUSING 30S, WILL AUTO-RESUME"}))
        << "one line per stretch of rate-limiting";

    // A success ends the stretch: the online line is back and the next 429 is logged again.
    cloud.answerContent(reply("ok"));
    EXPECT_TRUE(call().has_value());
    EXPECT_EQ(analyst().status(), "ONLINE · GLM 5.3 FLASH");
    cloud.answer({429, "{}", {}});
    call("minimax/minimax-m3:free");
    EXPECT_EQ(logLines().filter("RATE-LIMITED (429)").size(), 2);

    // While paused, cycles send nothing.
    const qsizetype sent = cloud.requests.size();
    analyze();
    EXPECT_EQ(cloud.requests.size(), sent);
    // This last 429 had no header, so its pause is 90 s and 91 s is just past it.
    clock.advance(91);
    cloud.answerContent(reply("back"));
    analyze();
    EXPECT_EQ(cloud.requests.size(), sent + 1);
}

// Pins the whole request, as the service sees it, for a first read with no earlier reports.
TEST_F(Cloud, RequestShape)
{
    cloud.answerContent(reply("A quiet yard."));
    analyze("MOTION");
    ASSERT_EQ(cloud.requests.size(), 1);
    const FakeChatServer::Request &r = cloud.requests[0];
    EXPECT_EQ(r.path, "/api/v1/chat/completions");
    EXPECT_EQ(r.headers.value("authorization"), "Bearer sk-good");
    const QJsonObject body = r.json();
    // QJsonObject lists its keys in alphabetical order, so this also shows that no other field is
    // sent.
    EXPECT_EQ(body.keys(), QStringList({"max_tokens", "messages", "model", "temperature"}));
    EXPECT_EQ(body.value("max_tokens").toInt(), 700);
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
    EXPECT_EQ(body.value("model").toString(), "z-ai/glm-5.3-flash");
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("content").toString(), analyst().systemPrompt(false, false));
    const QJsonArray parts = messages[1].toObject().value("content").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("text").toString(),
              "Camera: CAM-01. Local time: 12:00:00. Trigger: MOTION. Sensor context: Luma 40%. Previous reports "
              "(oldest first): .");
    const QString url = parts[1].toObject().value("image_url").toObject().value("url").toString();
    ASSERT_TRUE(url.startsWith("data:image/jpeg;base64,"));
    // The prefix checked above is 23 characters long; what follows is the picture itself.
    const FramePtr sent = Jpeg::decode(QByteArray::fromBase64(url.mid(23).toLatin1()));
    ASSERT_TRUE(sent);
    // The test picture is 640 wide and is sent at that width, not scaled.
    EXPECT_EQ(sent->width(), 640);
    EXPECT_EQ(analyst().lastTrigger(), "MOTION");
    EXPECT_EQ(analyst().lastTier(), "GLM 5.3 FLASH");
    EXPECT_FALSE(analyst().busy());
}

// The limit is 30 s in total. The test stops at 29.9 s to show that the read is still running,
// then adds the last 0.1 s.
TEST_F(Cloud, AServerThatNeverAnswersEndsAtTheTotalTimeOut)
{
    cloud.setSilent(true);
    bool done = false;
    auto task = analyst().analyze(frame(), "CAM-01", "c", "LIVE WATCH", false, false);
    auto then = task.then([&] { done = true; });
    // Time may advance only after the request has arrived, or the time-out might not have started.
    ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == 1; }));
    EXPECT_TRUE(analyst().busy());
    delay.advance(29.9);
    // Expected to run out: it gives a read that ends too early the time to show itself.
    waitUntil([&] { return done; }, 200);
    EXPECT_FALSE(done);
    delay.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(analyst().busy());
    EXPECT_EQ(logLines().last(), "AI ANALYST ERROR: THE REQUEST TIMED OUT.");
    EXPECT_EQ(cloud.requests.size(), 1) << "no other candidate after a failed transfer";
}

// A match or a count sends the picture on to the adjudicator, whose verdict then replaces the
// watcher's. If the adjudicator is switched off, is the same model or fails, the watcher's report
// stands. The arrow in the tier marks a verdict that came from the second model.
TEST_F(Cloud, EscalationMatrix)
{
    struct Case
    {
        const char *name;
        QString watcherReply;
        bool useAdjudicator;
        QString adjudicator;
        std::optional<Answer> adjudicatorAnswer;
        QStringList models;
        QString tier;
        QString report;
    };
    const QString flagged = reply("Watcher: a courier.", "A courier arrived.", true, "courier", 0, 6);
    // No match here, only a count of 2, so that the count is seen to be enough by itself.
    const QString counted = reply("Watcher: two cats.", "Cats.", false, "", 2, 3);
    const QString calm = reply("Watcher: calm.", "NONE", false, "", 0, 1);
    const Answer verdict{200, contentBody(reply("Judge: a neighbour, not a courier."), true), {}};
    const QString watcher = "z-ai/glm-5.3-flash", judge = "google/gemini-3.7-flash";
    const QList<Case> cases = {
        {"calm reply stays", calm, true, judge, std::nullopt, {watcher}, "GLM 5.3 FLASH", "Watcher: calm."},
        {"match escalates", flagged, true, judge, verdict, {watcher, judge}, "GEMINI 3.7 FLASH ⇧",
         "Judge: a neighbour, not a courier."},
        {"count escalates", counted, true, judge, verdict, {watcher, judge}, "GEMINI 3.7 FLASH ⇧",
         "Judge: a neighbour, not a courier."},
        {"adjudicator off", flagged, false, judge, std::nullopt, {watcher}, "GLM 5.3 FLASH", "Watcher: a courier."},
        {"same model", flagged, true, watcher, std::nullopt, {watcher}, "GLM 5.3 FLASH", "Watcher: a courier."},
        {"adjudicator fails", flagged, true, judge, Answer{500, "{}", {}}, {watcher, judge}, "GLM 5.3 FLASH",
         "Watcher: a courier."},
    };
    for (const Case &c : cases) {
        FakeChatServer server;
        ASSERT_TRUE(server.listen());
        defaults->set("openRouterURL", server.baseURL());
        manager->mission()->setUseAdjudicator(c.useAdjudicator);
        manager->mission()->setAdjudicatorModel(c.adjudicator);
        // Answers are served in the order queued: the watcher's first, then the adjudicator's.
        server.answer({200, contentBody(c.watcherReply, true), {}});
        if (c.adjudicatorAnswer)
            server.answer(*c.adjudicatorAnswer);
        analyze();
        QStringList models;
        for (const FakeChatServer::Request &r : server.requests)
            models << r.json().value("model").toString();
        // The list of models shows both who was asked and in what order, and that a failed
        // adjudicator is not followed by a third.
        EXPECT_EQ(models, c.models) << c.name;
        EXPECT_EQ(analyst().lastTier(), c.tier) << c.name;
        EXPECT_EQ(analyst().report(), c.report) << c.name;
        if (c.models.size() == 2) {
            EXPECT_TRUE(server.requests[1]
                            .json()
                            .value("messages")
                            .toArray()[0]
                            .toObject()
                            .value("content")
                            .toString()
                            .startsWith("You are KESTREL's ADJUDICATOR."))
                << c.name;
        }
    }
}

// Follows the prompts from a camera with five reports to a new mission that has none.
TEST_F(Cloud, PromptsCarryTheNewestThreeReportsAndTheMission)
{
    // Five reports for a limit of three, so the prompt must drop A and B and keep the others
    // oldest first.
    for (const char *o : {"A", "B", "C", "D", "E"})
        analyst().apply(reply(o), "CAM-01", false);
    EXPECT_EQ(analyst().userPrompt("CAM-01", "ctx", "MOTION"),
              "Camera: CAM-01. Local time: 12:00:00. Trigger: MOTION. Sensor context: ctx. Previous reports (oldest "
              "first): C | D | E.");

    MissionSpec counting;
    counting.name = "Deliveries";
    counting.directive = "  Tell me about parcels.  ";
    counting.readout = MissionSpec::Readout::count;
    counting.countLabel = "PARCELS";
    counting.countRule = "A parcel set down.";
    // The mission has to be stored before it can be activated by its id. Activating it also clears
    // the report and the threat, since they were judged against the old directive.
    manager->mission()->upsert(counting);
    manager->mission()->activate(counting.id);
    EXPECT_TRUE(analyst().history("CAM-01").isEmpty()) << "a new mission starts fresh";
    EXPECT_EQ(analyst().report(), std::nullopt);
    EXPECT_EQ(analyst().threat(), 0);
    // The tally line is there because this mission counts; the prompt above, under the default
    // mission, ends without one.
    EXPECT_EQ(analyst().userPrompt("CAM-01", "ctx", "LIVE WATCH"),
              "Camera: CAM-01. Local time: 12:00:00. Trigger: LIVE WATCH. Sensor context: ctx. Previous reports "
              "(oldest first): .\nRunning PARCELS tally so far today: 0.");

    const QString system = analyst().systemPrompt(false, false);
    // The directive is written with blanks around it and must stand trimmed between the quotes.
    EXPECT_TRUE(system.contains("\"\"\"\nTell me about parcels.\n\"\"\"\n\nReport against that directive."));
    EXPECT_TRUE(system.contains("\n        COUNTING — this mission keeps a tally called \"PARCELS\". A countable event "
                                "is: A parcel set down. Set \"count_delta\""));
    EXPECT_TRUE(system.endsWith("drawn from what you actually see\"]}\n"));
    // The first argument changes the end of the prompt: a language instruction follows, which
    // keeps the fields the program reads in English.
    EXPECT_TRUE(analyst().systemPrompt(true, false).endsWith("Keep \"subject\" and \"tags\" in English."));
}

// The cap is checked before anything is sent, so no request is made at all.
TEST_F(Cloud, SpendCapPausesWithOneLine)
{
    manager->mission()->spend()->setDailyCapUSD(0.5);
    // Recorded directly, this use is enough to pass the cap of $0.50 without a single call.
    manager->mission()->spend()->record("google/gemini-3.5-flash", 1'000'000, 0);
    analyze();
    analyze();
    EXPECT_TRUE(cloud.requests.isEmpty());
    EXPECT_EQ(analyst().status(), "PAUSED · DAILY SPEND CAP REACHED");
    EXPECT_EQ(logLines().filter("PAUSED"), QStringList({"AI ANALYST PAUSED — DAILY SPEND CAP $0.50 REACHED"}));
    // Booting puts another status in place of the pause. The line is tied to the change of status,
    // so the next read logs it again.
    analyst().boot(true);
    analyze();
    EXPECT_EQ(logLines().filter("PAUSED").size(), 2) << "a new pause after another status is logged again";
}

// The analyst remembers the key that was refused and stays off while the file still holds it.
// Without that, each quiet boot would turn it on and send the key again.
TEST_F(Cloud, ARejectedKeyIsNotResentUntilItChanges)
{
    cloud.answer({401, "{}", {}});
    analyze();
    ASSERT_EQ(cloud.requests.size(), 1);
    const QString rejected = "OFFLINE · KEY REJECTED — UPDATE ~/.config/kestrel/openrouter.key";
    EXPECT_EQ(analyst().status(), rejected);

    // The controller's request path boots quietly before every attempt.
    for (int i = 0; i < 3; ++i) {
        analyst().boot(true);
        analyze();
    }
    EXPECT_EQ(cloud.requests.size(), 1) << "the refused key is not sent again";
    EXPECT_EQ(analyst().status(), rejected) << "never claims ONLINE with a refused key";
    EXPECT_FALSE(analyst().enabled());
    // One line for the refusal, although three more boots and reads followed it.
    EXPECT_EQ(logLines().filter("REJECTED").size(), 1);

    writeKey("sk-new");
    cloud.answerContent(reply("fine"));
    analyst().boot(true);
    EXPECT_EQ(analyst().status(), "ONLINE · GLM 5.3 FLASH");
    analyze();
    ASSERT_EQ(cloud.requests.size(), 2);
    EXPECT_EQ(cloud.requests[1].headers.value("authorization"), "Bearer sk-new");

    // The operator starting afresh (a saved key, a mode switch) tries a refused key once more.
    writeKey("sk-good");
    // Going back to the first key after another one worked is a change, so it is sent again, as
    // the third request. Once refused it is held back, and the second read adds none.
    cloud.answer({401, "{}", {}});
    analyst().boot(true);
    analyze();
    analyst().boot(true);
    analyze();
    EXPECT_EQ(cloud.requests.size(), 3);
    // A boot that is not quiet forgets the refusal even with the file unchanged, which makes the
    // fourth request.
    analyst().boot(false);
    EXPECT_TRUE(analyst().enabled());
    analyze();
    EXPECT_EQ(cloud.requests.size(), 4);
}

// Follows one camera through a series of reads and counts what is written, logged and said after
// each. The order matters: every step builds on what the camera said before.
TEST_F(Cloud, AppliedReadsLogOneLineAndNarrateOnlyWhatIsNew)
{
    // The observation holds a line break and the tags mix their case, to show how each output
    // treats them.
    analyst().apply(reply("A man is at the door.\nHe holds a box.", "A man arrived.", true, "man with box", 2, 7,
                          {"door", "Person"}),
                    "CAM-01", false);
    const QStringList disk = diskLines();
    ASSERT_FALSE(disk.isEmpty());
    // A break left in the text would make a line without a time stamp.
    for (const QString &line : disk)
        EXPECT_TRUE(line.startsWith("[12:00:00] [")) << "one entry, one line: " << line.toStdString();
    EXPECT_EQ(disk[0], "[12:00:00] [AI-FULL] [info] [CAM-01] [CAM-01] P7/10: A man is at the door. He holds a box. "
                       "⟨MATCH: man with box +2⟩ {DOOR,PERSON}");
    // The log keeps the break and puts the text in capitals; the disk entry above has a space in
    // its place.
    EXPECT_EQ(logLines().last(), "MISSION MATCH [CAM-01] P7/10: MAN WITH BOX — A MAN IS AT THE DOOR.\nHE HOLDS A BOX.");
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::alert);
    EXPECT_TRUE(manager->activity().first().isAI);
    // The reply carries a count of 2, which the disk entry shows and the tally ignores.
    EXPECT_EQ(manager->mission()->count(), 0) << "the default mission counts nothing";
    EXPECT_EQ(analyst().tags(), QStringList({"DOOR", "PERSON"}));
    EXPECT_EQ(analyst().lastSubject(), QString("man with box"));

    // The same delta within ten minutes is said once; after 601 s again.
    const qsizetype said = manager->activity().size();
    analyst().apply(reply("Quiet.", "A bird landed on the fence."), "CAM-01", false);
    clock.advance(600);
    analyst().apply(reply("Quiet.", "A bird landed on the fence."), "CAM-01", false);
    // At exactly 600 s the repeat is still silent, so the two reads add one line between them.
    EXPECT_EQ(manager->activity().size(), said + 1);
    clock.advance(1);
    analyst().apply(reply("Quiet.", "A bird landed on the fence."), "CAM-01", false);
    // The ten minutes run from the last time it was said. Had the silent repeat at 600 s started
    // them anew, this read would be silent too.
    EXPECT_EQ(manager->activity().size(), said + 2);

    // Nothing new and the same scene: silent; the operator's read is always spoken.
    analyst().apply(reply("Quiet.", "None"), "CAM-01", false);
    EXPECT_EQ(manager->activity().size(), said + 2);
    analyst().apply(reply("Quiet.", "None"), "CAM-01", true);
    EXPECT_EQ(manager->activity().size(), said + 3);
    EXPECT_EQ(logLines().last(), "AI [CAM-01] P1/10: QUIET.");

    // A reply with no JSON: published and narrated, nothing logged to disk or counted.
    const qsizetype diskBefore = diskLines().size();
    const qsizetype logBefore = manager->log().size();
    analyst().apply("The model rambled without braces", "CAM-01", false);
    EXPECT_EQ(analyst().report(), QString("The model rambled without braces"));
    // The priority of the last proper reply stays, because plain text brings none of its own.
    EXPECT_EQ(analyst().threat(), 1) << "kept";
    EXPECT_EQ(manager->activity().first().text, "The model rambled without braces");
    EXPECT_EQ(diskLines().size(), diskBefore + 1) << "only the narrated line";
    EXPECT_EQ(manager->log().size(), logBefore);
    // Six replies with JSON were applied, the silent ones among them, and each is in the history;
    // the plain text is not.
    EXPECT_EQ(analyst().history("CAM-01").size(), 6);
}

// Three matches with the same subject, a minute apart. The first is announced as a match, the
// second reports just its new change, and the third, which repeats that change, says nothing.
TEST_F(Cloud, ARepeatedMatchSaysOnlyWhatIsNew)
{
    analyst().apply(reply("A courier stands at the gate.", "A courier arrived.", true, "courier", 0, 6), "CAM-01", false);
    clock.advance(60);
    analyst().apply(reply("The courier sets a box down.", "The courier left a box.", true, "courier", 0, 6), "CAM-01",
                    false);
    clock.advance(60);
    analyst().apply(reply("The courier sets a box down.", "The courier left a box.", true, "courier", 0, 6), "CAM-01",
                    false);
    EXPECT_EQ(logLines().filter("[CAM-01] P6/10"),
              QStringList({"MISSION MATCH [CAM-01] P6/10: COURIER — A COURIER STANDS AT THE GATE.",
                           "AI [CAM-01] P6/10: THE COURIER LEFT A BOX."}));
    // Silence concerns only what the operator hears; the record of events stays complete.
    EXPECT_EQ(manager->mission()->events().size(), 3) << "every verdict still reaches the mission";
}

// Each camera's reads are judged against its own: another camera's reports
// are neither in its prompts nor stand for what it has already said.
TEST_F(Cloud, EachCameraHasItsOwnReadHistory)
{
    // The answers are served in this order, so the yard goes to CAM-01 and the kitten to CAM-02.
    cloud.answer({200, contentBody(reply("Seven people are in the yard.", "Seven people arrived."), false), {}});
    cloud.answer({200, contentBody(reply("A kitten plays with wool.", "A kitten appeared."), false), {}});
    finish(analyst().analyze(frame(), "CAM-01", "c", "LIVE WATCH", false, false));
    finish(analyst().analyze(frame(), "CAM-02", "c", "LIVE WATCH", false, false));
    ASSERT_EQ(cloud.requests.size(), 2);
    // The user message is the second one, and its text comes before the picture.
    const QString asked =
        cloud.requests[1].json()["messages"].toArray()[1].toObject()["content"].toArray()[0].toObject()["text"].toString();
    EXPECT_TRUE(asked.endsWith("Previous reports (oldest first): .")) << asked.toStdString();
    EXPECT_EQ(analyst().history("CAM-01"), QStringList{"Seven people are in the yard."});
    EXPECT_EQ(analyst().history("CAM-02"), QStringList{"A kitten plays with wool."});
    // The cloud prompt closes the list with a full stop of its own, which doubles the one in the
    // report. The local prompt adds none.
    EXPECT_TRUE(analyst().userPrompt("CAM-02", "c", "MOTION").endsWith("(oldest first): A kitten plays with wool.."));
    EXPECT_TRUE(analyst().localPrompt("c", "CAM-02", "MOTION").endsWith("(oldest first): A kitten plays with wool."));

    // What one camera said does not silence the same words on another.
    const struct
    {
        const char *name;
        QString content;
    } same[] = {
        {"the same change", reply("Quiet.", "A bird landed on the fence.")},
        {"the same scene, nothing new", reply("The drive is empty.")},
    };
    for (const auto &c : same) {
        SCOPED_TRACE(c.name);
        const qsizetype said = manager->activity().size();
        analyst().apply(c.content, "CAM-01", false);
        analyst().apply(c.content, "CAM-02", false);
        // One line for each camera, though the words are the same; the third read, back on CAM-01,
        // must add nothing.
        EXPECT_EQ(manager->activity().size(), said + 2);
        analyst().apply(c.content, "CAM-01", false);
        EXPECT_EQ(manager->activity().size(), said + 2) << "the camera's own repeat";
    }

    // A new mission: no camera's reports apply; a camera that leaves takes its own along.
    MissionSpec other;
    other.name = "Vans";
    other.directive = "Tell me about vans.";
    manager->mission()->upsert(other);
    manager->mission()->activate(other.id);
    EXPECT_TRUE(analyst().history("CAM-01").isEmpty());
    EXPECT_TRUE(analyst().history("CAM-02").isEmpty());
    // The set-up made three cameras, so CAM-03 is there to hold a read before it is forgotten.
    analyst().apply(reply("A van is parked."), "CAM-03", false);
    analyst().forgetSource("CAM-03");
    EXPECT_TRUE(analyst().history("CAM-03").isEmpty());
}

// A read belongs to the camera it was asked of: a reply that lands after
// that camera left is neither kept nor said, also when a camera added since
// holds its short code, or the same stream was added again (same id, new code).
TEST_F(Cloud, AReadThatLandsAfterItsCameraLeftIsDropped)
{
    // The first case is the control: with the camera still there the read must be kept, said and
    // logged, so the silence in the others comes from its leaving.
    const struct
    {
        const char *name;
        bool leaves;
        bool codeTaken;
        bool streamReadded = false;
    } cases[] = {
        {"the camera stays", false, false},
        {"the camera left", true, false},
        {"the camera left and a new one has its code", true, true},
        {"the camera left and its stream was added again", true, false, true},
    };
    // Queued once for all four cases, as the server goes on repeating its last answer.
    cloud.answer({200, contentBody(reply("Two people stand at the gate.", "Two people arrived.", false, "", 0, 5), false), {}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The wall names its cameras NET-01 and NET-02; the second is the one that is asked about
        // and then leaves.
        const QList<CameraFeed *> feeds = wall({"A", "B"});
        for (CameraFeed *f : feeds) {
            f->setStatus(CameraFeed::Status::live);
            auto picture = Frame::allocate(Frame::Format::BGRA, 320, 180);
            // requestAnalysis is given no picture, so the camera must have one of its own.
            std::fill(picture->mutablePlane(0), picture->mutablePlane(0) + picture->stride(0) * 180, uint8_t(120));
            f->setLatestFrame(picture);
        }
        const qsizetype asked = cloud.requests.size(), lines = manager->log().size();
        const qsizetype said = activityTexts().count("Two people stand at the gate.");
        // The reply is held back until release, which leaves room to change the wall while the
        // read is under way.
        cloud.hold();
        clock.advance(10);
        manager->requestAnalysis("MANUAL NET-02", feeds[1], true, true);
        // The camera may leave only after the request has reached the server, or there would be no
        // read to drop.
        ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == asked + 1; }));
        if (c.leaves)
            manager->removeFeed(feeds[1]);
        if (c.codeTaken) {
            // Position 1 gives the code NET-02 again, so a check by code alone would hand the old
            // read to this camera.
            auto *newcomer = new CameraFeed(QUrl("http://127.0.0.1/C"), "C", 1, &clock, manager.get());
            ASSERT_EQ(newcomer->shortCode(), "NET-02");
            manager->setFeeds({manager->feeds().first(), newcomer});
        }
        if (c.streamReadded) {
            // The same address gives the same id, while position 2 gives another code, so a check
            // by id alone would be fooled here.
            auto *again = new CameraFeed(feeds[1]->networkURL(), "B", 2, &clock, manager.get());
            ASSERT_EQ(again->id(), feeds[1]->id());
            ASSERT_EQ(again->shortCode(), "NET-03");
            manager->setFeeds({manager->feeds().first(), again});
        }
        cloud.release();
        ASSERT_TRUE(waitUntil([&] { return !analyst().busy(); }));
        // Lets work that is still queued run, so that a read kept or said too late would be
        // noticed.
        QCoreApplication::processEvents();
        EXPECT_EQ(analyst().readOf("NET-02").has_value(), !c.leaves);
        // The read must not move over to the camera added again either.
        EXPECT_FALSE(analyst().readOf("NET-03").has_value());
        EXPECT_EQ(analyst().history("NET-02").size(), c.leaves ? 0 : 1);
        EXPECT_EQ(activityTexts().count("Two people stand at the gate.") - said, c.leaves ? 0 : 1) << "narrated";
        // The log is newest first, so the entries added in this case are the ones in front of this
        // point.
        const auto added = manager->log().begin() + (manager->log().size() - lines);
        const bool logged = std::any_of(manager->log().begin(), added,
                                        [](const LogEntry &e) { return e.text.startsWith("AI [NET-0"); });
        EXPECT_EQ(logged, !c.leaves);
        // The next case starts from an empty wall.
        manager->setFeeds({});
        // Forgetting both codes matters for the next case: a camera that had already said these
        // words would stay silent anyway, and the test would prove nothing.
        analyst().forgetSource("NET-02");
        analyst().forgetSource("NET-03");
    }
}

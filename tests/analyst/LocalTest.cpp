/*
 * Runs the analyst with its on-device backend chosen and checks both ways it can read a scene:
 * through a local chat server, or as a sentence built from the vision results. Tests publish a
 * scene with see() and, where the server should be used, a model name with serverOnline(). A cycle
 * then posts to the fake local server, or falls back to the summary when no model is listed or no
 * answer comes in time. The clock is a fake one that the tests advance themselves.
 */
#include "analyst/AnalystEnv.h"

namespace {
class Local : public AnalystEnv
{
protected:
    void SetUp() override
    {
        AnalystEnv::SetUp();
        localCameras(1);
        analyst().setUseLocal(true);
        analyst().boot(true);
    }
    // humanPresent is derived from the count so the two cannot disagree, and a label is given just
    // its name. Every call starts from a fresh Results, so the published result holds nothing from
    // the scene before.
    void see(int people, const QStringList &animals, const QStringList &labels)
    {
        IntelEngine::Results r;
        r.humanPresent = people > 0;
        r.humanCount = people;
        r.animals = animals;
        for (const QString &name : labels) {
            SceneLabel l;
            l.name = name;
            r.labels << l;
        }
        manager->intel()->publish(r);
    }
    // Stores the probe result directly instead of asking the server, so the request list stays
    // empty until a cycle runs. The second argument is the model name that the request later
    // carries.
    void serverOnline() { manager->intel()->setLocalModelProbe("ONLINE · ON-DEVICE LLM", "tiny-llm"); }
};
} // namespace

TEST_F(Local, VisionSummaryTable)
{
    struct Case
    {
        int people;
        QStringList animals, labels;
        QString observation;
        QStringList tags;
        int priority;
    };
    // Animal names are lowercased in the sentence but add just the tag ANIMAL, so "Dog" gives
    // "(dog)" and no DOG tag. Labels stop at four in both places: the last row's A to F end at D,
    // which with PRESENCE and ANIMAL makes six tags. Priority is 1 in the rows with people and 0
    // in the others.
    const QList<Case> cases = {
        {1, {}, {"OUTDOOR", "SKY"}, "One person is in view; the scene shows outdoor, sky.", {"PRESENCE", "OUTDOOR", "SKY"}, 1},
        {3, {"Dog"}, {}, "3 people are in view; an animal is present (dog).", {"PRESENCE", "ANIMAL"}, 1},
        {0, {}, {}, "The view is quiet with nothing notable in frame.", {}, 0},
        {0, {}, {"SOFA", "LAMP"}, "the scene shows sofa, lamp.", {"SOFA", "LAMP"}, 0},
        {2, {"cat"}, {"A", "B", "C", "D", "E", "F"}, "2 people are in view; an animal is present (cat); the scene shows a, b, c, d.",
         {"PRESENCE", "ANIMAL", "A", "B", "C", "D"}, 1},
    };
    for (const Case &c : cases) {
        see(c.people, c.animals, c.labels);
        const QJsonObject o = QJsonDocument::fromJson(analyst().localFallbackJSON().toUtf8()).object();
        EXPECT_EQ(o.keys().size(), 7);
        EXPECT_EQ(o.value("observation").toString(), c.observation);
        EXPECT_EQ(o.value("tags").toVariant().toStringList(), c.tags) << c.observation.toStdString();
        // The -1 default keeps a missing or non-numeric priority from passing as the 0 that quiet
        // scenes expect.
        EXPECT_EQ(o.value("priority").toInt(-1), c.priority);
        EXPECT_EQ(o.value("delta").toString(), "NONE");
    }
    // The last scene published held two people and a cat; without a host none of that is reached
    // and the quiet sentence comes back instead.
    analyst().host = nullptr;
    EXPECT_EQ(QJsonDocument::fromJson(analyst().localFallbackJSON().toUtf8()).object().value("observation").toString(),
              "The view is quiet with nothing notable in frame.");
}

TEST_F(Local, StatusFollowsTheCachedProbe)
{
    EXPECT_EQ(analyst().status(), "ON-DEVICE · VISION SUMMARY");
    serverOnline();
    EXPECT_EQ(analyst().status(), "ON-DEVICE · LOCAL LLM") << "the probe answered after start-up";
    analyst().boot(false);
    EXPECT_EQ(logLines().last(), "AI ANALYST: LOCAL BACKEND — ON-DEVICE · LOCAL LLM");
    EXPECT_TRUE(localServer.requests.isEmpty()) << "reading the status never probes";
}

TEST_F(Local, TheLocalModelServerReadsTheScene)
{
    serverOnline();
    see(1, {}, {"PORCH"});
    localServer.answerContent(reply("Someone waits on the porch.", "A visitor arrived.", false, "", 0, 4));
    analyst().apply(reply("Earlier read."), "CAM-01", false);
    analyze("OPERATOR", true);
    ASSERT_EQ(localServer.requests.size(), 1);
    EXPECT_TRUE(cloud.requests.isEmpty()) << "nothing leaves the computer";
    const FakeChatServer::Request &r = localServer.requests[0];
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_FALSE(r.headers.contains("authorization"));
    const QJsonObject body = r.json();
    EXPECT_EQ(body.value("model").toString(), "tiny-llm");
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    const QString instructions = messages[0].toObject().value("content").toString();
    EXPECT_TRUE(instructions.startsWith("You are KESTREL, watching a live camera feed for the operator. You are given"));
    EXPECT_TRUE(instructions.endsWith(" \"tags\": [\"UP TO 6 SHORT UPPER-CASE TAGS\"]}\n"));
    EXPECT_EQ(messages[1].toObject().value("content").toString(),
              "Camera: CAM-01. Trigger: OPERATOR.\nVision readings: Luma 40%\nPrevious reports (oldest first): "
              "Earlier read.");
    // The summary for this scene would be "One person is in view; the scene shows porch." with
    // priority 1, so this text and the 4 below show that the server's reply was used.
    EXPECT_EQ(analyst().report(), QString("Someone waits on the porch."));
    EXPECT_EQ(analyst().threat(), 4);
    EXPECT_EQ(analyst().lastTier(), "ON-DEVICE");
    EXPECT_EQ(analyst().lastTrigger(), "OPERATOR");
    EXPECT_TRUE(analyst().localInstructions(true).endsWith(
        "Write observation and delta in natural casual spoken Hindi in Devanagari script. Keep subject and tags in "
        "English."));
}

TEST_F(Local, WithoutAServerOrWhenItHangsTheSummaryIsRead)
{
    see(1, {}, {"HALL"});
    analyze();
    EXPECT_TRUE(localServer.requests.isEmpty()) << "no model listed: no request";
    EXPECT_EQ(analyst().report(), QString("One person is in view; the scene shows hall."));

    // A server that accepts the request and never answers holds the analyst
    // only until the local time-out.
    serverOnline();
    localServer.setSilent(true);
    see(2, {}, {});
    bool done = false;
    auto task = analyst().analyze(frame(), "CAM-01", "c", "LIVE WATCH", false, false);
    auto then = task.then([&] { done = true; });
    // The clock may move only once the request has arrived; otherwise the wait under test might
    // not have begun.
    ASSERT_TRUE(waitUntil([&] { return localServer.requests.size() == 1; }));
    EXPECT_TRUE(analyst().busy());
    delay.advance(CloudAnalyst::localTimeoutSeconds);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(analyst().busy());
    EXPECT_EQ(analyst().report(), QString("2 people are in view."));

    // A cycle while one runs changes nothing.
    localServer.setSilent(true);
    auto first = analyst().analyze(frame(), "CAM-01", "c", "FIRST", false, false);
    ASSERT_TRUE(waitUntil([&] { return localServer.requests.size() == 2; }));
    analyze("SECOND");
    EXPECT_EQ(analyst().lastTrigger(), "FIRST");
    // Lets the held cycle run out so that it is not still pending when the fixture is torn down.
    delay.advance(CloudAnalyst::localTimeoutSeconds);
    ASSERT_TRUE(waitUntil([&] { return !analyst().busy(); }));
}

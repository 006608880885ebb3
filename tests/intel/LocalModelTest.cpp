/*
 * Runs the intelligence engine against a fake chat server and a scripted vision backend, and
 * checks the status lines, the requests sent and the reports logged. Answers are queued on the
 * server in the order the engine will ask: a probe takes one, the model list, and a report takes
 * two, the model list and then the completion. A scan does not wait for its report, so tests wait
 * for a request or a text before they look at it.
 */
#include "fakes/FakeChatServer.h"
#include "intel/IntelEnv.h"
#include "intel/LocalModelServer.h"
#include <QJsonArray>
#include <QTcpServer>

namespace {
// The id matters: the completion request must name this model.
const QByteArray online = R"({"object":"list","data":[{"id":"tiny-model","object":"model"}]})";

class LocalModel : public IntelEnv
{
protected:
    // The base class has already made the controller with a URL where nothing answers. Setting the
    // default afterwards is enough, because the engine reads it when it needs the server.
    void SetUp() override
    {
        IntelEnv::SetUp();
        ASSERT_TRUE(server.listen());
        useServer();
    }
    void useServer() { defaults->set("localModelURL", server.baseURL() + "/v1"); }
    void probe()
    {
        auto probing = intel()->probe();
        QCoro::waitFor(probing);
    }
    // The log runs newest first, so prepending gives the lines in the order they were written.
    QList<std::pair<QString, LogEntry::Level>> startLines() const
    {
        QList<std::pair<QString, LogEntry::Level>> out;
        for (const LogEntry &e : manager->log())
            if (e.text.startsWith("INTEL CORE") || e.text.startsWith("NSFW SHIELD") || e.text.startsWith("ON-DEVICE VISION"))
                out.prepend({e.text, e.level});
        return out;
    }
    FakeChatServer server;
};
} // namespace

TEST_F(LocalModel, ProbeReadsTheServersModelList)
{
    // Listening on port 0 gets a free port from the system; closing it again leaves a URL that
    // refuses connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refusedURL = QString("http://127.0.0.1:%1/v1").arg(closed.serverPort());
    closed.close();

    struct Case
    {
        const char *name;
        std::optional<FakeChatServer::Answer> answer; // none: the URL below is used
        QString url;
        QString status;
        LogEntry::Level level;
    };
    // The last two URLs have hosts that are not this computer. The final one begins with the
    // loopback digits but is a domain name, so comparing only the start of the host would take it
    // for local.
    const QList<Case> cases = {
        {"nothing listening", std::nullopt, refusedURL, "OFF · START A LOCAL MODEL SERVER", LogEntry::Level::warn},
        {"busy server", FakeChatServer::Answer{503, "{}", {}}, {}, "UNAVAILABLE", LogEntry::Level::warn},
        {"no model loaded", FakeChatServer::Answer{200, R"({"data":[]})", {}}, {}, "WARMING UP · MODEL NOT READY",
         LogEntry::Level::warn},
        {"one model", FakeChatServer::Answer{200, online, {}}, {}, "ONLINE · ON-DEVICE LLM", LogEntry::Level::ok},
        {"not a model list", FakeChatServer::Answer{200, "<html>", {}}, {}, "UNAVAILABLE", LogEntry::Level::warn},
        {"another computer", std::nullopt, "http://models.example.net:8080/v1", "UNAVAILABLE", LogEntry::Level::warn},
        {"a name made to look local", std::nullopt, "http://127.0.0.1.example.net/v1", "UNAVAILABLE",
         LogEntry::Level::warn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and a new controller for each case: the request count starts at zero, the
        // status at PROBING…, and the log holds only this case's three lines.
        FakeChatServer fake;
        ASSERT_TRUE(fake.listen());
        if (c.answer)
            fake.answer(*c.answer);
        defaults->set("localModelURL", c.url.isEmpty() ? fake.baseURL() + "/v1" : c.url);
        make();
        wall({"A"});
        intel()->host = manager.get();
        EXPECT_EQ(intel()->aiCoreStatus(), "PROBING…");
        probe();
        EXPECT_EQ(intel()->aiCoreStatus(), c.status);
        EXPECT_EQ(intel()->nsfwStatus(), "UNAVAILABLE · NO SENSITIVE-CONTENT MODEL");
        const QList<std::pair<QString, LogEntry::Level>> expected = {
            {"INTEL CORE: " + c.status, c.level},
            {"NSFW SHIELD: UNAVAILABLE · NO SENSITIVE-CONTENT MODEL", LogEntry::Level::warn},
            {"ON-DEVICE VISION: ON · PEOPLE + ANIMALS · NO CLASSIFIER", LogEntry::Level::ok},
        };
        EXPECT_EQ(startLines(), expected);
        if (c.answer) {
            ASSERT_EQ(fake.requests.size(), 1);
            EXPECT_EQ(fake.requests[0].method, "GET");
            EXPECT_EQ(fake.requests[0].path, "/v1/models");
        }
    }
}

TEST_F(LocalModel, ChangingTheAIModeProbesAgain)
{
    server.answer({200, R"({"data":[]})", {}});
    server.answer({200, online, {}});
    probe();
    EXPECT_EQ(intel()->aiCoreStatus(), "WARMING UP · MODEL NOT READY");
    // Takes whichever mode is not set now, so the call is a real change whatever the controller
    // starts with.
    const DeviceManager::AIMode other =
        manager->aiMode() == DeviceManager::AIMode::local ? DeviceManager::AIMode::cloud : DeviceManager::AIMode::local;
    manager->setAIMode(other);
    ASSERT_TRUE(waitUntil([&] { return intel()->aiCoreStatus() == "ONLINE · ON-DEVICE LLM"; }));
    EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(LocalModel, ArrivalGetsOneUpperCaseReportFromTheLocalModel)
{
    // Two visits, each with a model list and a completion. The first visit thus uses requests 0
    // and 1, the second 2 and 3.
    server.answer({200, online, {}});
    server.answerContent("one person near the door.\nall calm.");
    server.answer({200, online, {}});
    server.answerContent("second visit.");
    vision.play({ScriptedVision::people(1), ScriptedVision::people(1), ScriptedVision::people(0)});
    scan();
    ASSERT_TRUE(waitUntil([&] { return intel()->aiReport().has_value(); }));
    // The line break in the reply has become a space, so the report fits on one log line.
    EXPECT_EQ(*intel()->aiReport(), "ONE PERSON NEAR THE DOOR. ALL CALM.");
    EXPECT_EQ(logTexts("AI REPORT: "), QStringList{"AI REPORT: ONE PERSON NEAR THE DOOR. ALL CALM."});
    ASSERT_EQ(server.requests.size(), 2);
    const QJsonObject body = server.requests[1].json();
    EXPECT_EQ(server.requests[1].path, "/v1/chat/completions");
    EXPECT_EQ(body["model"].toString(), "tiny-model");
    const QJsonArray messages = body["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]["role"].toString(), "system");
    EXPECT_EQ(messages[0]["content"].toString(), IntelEngine::reportInstructions);
    // The comparison above uses the constant itself and would pass after any edit to it; the
    // length makes most edits show up.
    EXPECT_EQ(IntelEngine::reportInstructions.size(), 140);
    // The backend reports neither labels nor animals here, and the empty lists still keep their
    // place in the sentence.
    EXPECT_EQ(messages[1]["content"].toString(), "Scene labels: . Humans visible: 1. Animals: .");

    scan(); // still in view: no new report
    // Repeated scans let the presence lapse after the person has gone. Without that the next
    // people would count as still in view and bring no second report.
    for (int i = 0; i < 6; ++i)
        scan();
    EXPECT_FALSE(intel()->humanPresent());
    EXPECT_EQ(server.requests.size(), 2);
    vision.play({ScriptedVision::people(2)});
    scan();
    // Waits for the new text, since merely having a report could be satisfied by the first
    // visit's.
    ASSERT_TRUE(waitUntil([&] { return intel()->aiReport() == "SECOND VISIT."; }));
    EXPECT_EQ(server.requests[3].json().value("messages").toArray()[1].toObject().value("content").toString(),
              "Scene labels: . Humans visible: 2. Animals: .");
}

// The report is told of every animal the scan counted, named or not yet.
TEST_F(LocalModel, TheReportPromptCountsAnAnimalNotYetNamed)
{
    server.answer({200, online, {}});
    server.answerContent("a visitor with a pet.");
    VisionBackend::Findings seen;
    seen.people.append(QRectF(0.1, 0.2, 0.1, 0.5));
    // The empty label list is what makes this animal unnamed; the prompt then says ANIMAL in place
    // of a name.
    seen.animals.append({QRectF(0.5, 0.1, 0.3, 0.3), {}});
    vision.play({ScriptedVision::findings(seen)});
    scan();
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2; }));
    EXPECT_EQ(server.requests[1].json().value("messages").toArray()[1].toObject().value("content").toString(),
              "Scene labels: . Humans visible: 1. Animals: ANIMAL.");
}

TEST_F(LocalModel, AHungReportNeverHoldsTheScanAndEndsAtItsTimeOut)
{
    server.answer({200, online, {}});
    server.answer({-1, {}, {}}); // the completion never comes
    vision.play({ScriptedVision::people(1), ScriptedVision::people(0)});
    scan();
    EXPECT_TRUE(intel()->humanPresent()) << "the scan finished without the report";
    // The completion must be under way before the next scan, or the test would not show a scan
    // running beside a hung report.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2; }));
    scan();
    EXPECT_EQ(vision.analyses(), 2);
    // Moves the fake delay past the report's time-out without really waiting; processing events
    // then lets the report end. No delay may be left pending, and neither a report nor a log line
    // may appear.
    delay.advance(30);
    QCoreApplication::processEvents();
    EXPECT_EQ(delay.pending(), 0);
    EXPECT_EQ(intel()->aiReport(), std::nullopt);
    EXPECT_TRUE(logTexts("AI REPORT").isEmpty());
}

TEST_F(LocalModel, NoReportWithoutAModelAndNoSensitivityVerdict)
{
    server.answer({200, R"({"data":[]})", {}});
    vision.play({ScriptedVision::people(1)});
    scan();
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    // Shows that no completion request follows the empty model list. A passing run always spends
    // the full wait here.
    EXPECT_FALSE(waitUntil([&] { return server.requests.size() > 1; }, 300));
    EXPECT_EQ(intel()->aiReport(), std::nullopt);

    // No value means that there is no verdict, which differs from a verdict of not sensitive.
    auto checking = IntelEngine::checkSensitive(frame());
    EXPECT_EQ(QCoro::waitFor(checking), std::nullopt);
}

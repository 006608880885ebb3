/*
 * Tests the chat client at the HTTP level: the request it builds, how it reads replies and
 * failures, and where it takes its address and key from. Most tests queue an answer on a local
 * FakeChatServer, send the request made by request() through sendAndWait and compare the resulting
 * ChatReply. That reply separates two kinds of failure: an HTTP error keeps its status and perhaps
 * a message, while a transfer that never got an answer has status -1 and a transferError.
 */
#include "fakes/FakeChatServer.h"
#include "fakes/TestEnv.h"
#include "intel/ChatCompletions.h"
#include "platform/SmallFile.h"
#include <QJsonArray>
#include <QTcpServer>

class Cloud : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        ASSERT_TRUE(server.listen());
        defaults->set("openRouterURL", server.baseURL());
    }

    // Starts one send and runs the event loop until it completes.
    ChatReply sendAndWait(const ChatRequest &request, double advanceAfterRequest = 0)
    {
        // Each call builds a new client, so nothing carries over from one send to the next except
        // what server and sent hold.
        ChatCompletions cloud(platform);
        std::optional<ChatReply> result;
        auto task = cloud.send(request);
        auto done = task.then([&](const ChatReply &r) { result = r; });
        if (advanceAfterRequest > 0) {
            // Requests pile up on the server over a test, so only a count above that of earlier
            // sends proves that this one has arrived. The delay is moved after that, so the
            // time-out strikes a request already under way.
            EXPECT_TRUE(waitUntil([&] { return server.requests.size() > sent; }));
            delay.advance(advanceAfterRequest);
        }
        // The callback stores into a local by reference, so the function must not return before
        // the reply has come.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        sent = server.requests.size();
        return result.value_or(ChatReply{});
    }

    // Leaves the token limit, temperature and time-out at their defaults, which lets RequestShape
    // check the first two.
    static ChatRequest request()
    {
        ChatRequest r;
        r.model = "z-ai/glm-5.3-flash";
        r.key = "sk-test";
        r.messages = {ChatCompletions::message("system", "Be brief."),
                      ChatCompletions::messageWithImage("user", "What is there?", QByteArray("/9j/AA=="))};
        return r;
    }

    FakeChatServer server;
    // Number of requests the server had seen when the last send ended; sendAndWait uses it to
    // recognise the next one.
    qsizetype sent = 0;
};

TEST_F(Cloud, RequestShape)
{
    server.answerContent("  A cat.\n", 1000, 200);
    const ChatReply reply = sendAndWait(request());
    ASSERT_EQ(server.requests.size(), 1);
    const FakeChatServer::Request &r = server.requests.first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/v1/chat/completions");
    EXPECT_EQ(r.headers.value("authorization"), "Bearer sk-test");
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    const QJsonObject body = r.json();
    // QJsonObject returns its keys sorted, so this comparison also shows that no further member is
    // sent.
    EXPECT_EQ(body.keys(), QStringList({"max_tokens", "messages", "model", "temperature"}));
    EXPECT_EQ(body.value("model").toString(), "z-ai/glm-5.3-flash");
    EXPECT_TRUE(body.value("max_tokens").isDouble());
    EXPECT_EQ(body.value("max_tokens").toInt(), 700);
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "Be brief."}}));
    // A plain message has its content as a string, but one made with messageWithImage has an array
    // of parts, the text first and then the image.
    const QJsonArray parts = messages[1].toObject().value("content").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject(), (QJsonObject{{"type", "text"}, {"text", "What is there?"}}));
    EXPECT_EQ(parts[1].toObject().value("type").toString(), "image_url");
    // The image bytes are expected to be base64 already: they appear unchanged after the data URL
    // prefix.
    EXPECT_EQ(parts[1].toObject().value("image_url").toObject().value("url").toString(),
              "data:image/jpeg;base64,/9j/AA==");
    // Line breaks inside strings are escaped in JSON, so a raw one could only come from indented
    // output.
    EXPECT_FALSE(r.body.contains('\n')) << "compact body";

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content, std::optional<QString>("  A cat.\n")) << "content comes back untouched";
    EXPECT_EQ(reply.promptTokens, 1000);
    EXPECT_EQ(reply.completionTokens, 200);

    // Without an image the content is still an array, just with the text part alone.
    const QJsonObject noImage = ChatCompletions::messageWithImage("user", "नमस्ते", std::nullopt);
    EXPECT_EQ(noImage.value("content").toArray().size(), 1);
}

TEST_F(Cloud, ReplyReading)
{
    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        QByteArray retryAfter;
        // In the optional members no value means that the reply must leave the field unset, which
        // differs from an empty string or 0.
        std::optional<QString> content;
        std::optional<qint64> prompt, completion;
        std::optional<QString> error;
        std::optional<double> retry;
    };
    // Each field is read on its own, so one bad member does not spoil the others: a prompt count
    // of 1.5 is dropped while the completion count of 3 stays. Token counts must be whole,
    // non-negative numbers, not text. Empty content is still content. An error message is read at
    // any status, even beside a usable reply. Retry-After counts only as a finite number of
    // seconds, not as a date. Trailing text after the object voids the whole body.
    const Row rows[] = {
        {"no usage", 200, R"({"choices":[{"message":{"content":"ok"}}]})", {}, "ok", {}, {}, {}, {}},
        {"fractional usage", 200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":1.5,"completion_tokens":3}})", {}, "ok", {}, 3, {}, {}},
        {"negative usage", 200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":-4,"completion_tokens":"3"}})", {}, "ok", {}, {}, {}, {}},
        {"empty choices", 200, R"({"choices":[]})", {}, {}, {}, {}, {}, {}},
        {"content not text", 200, R"({"choices":[{"message":{"content":["a"]}}]})", {}, {}, {}, {}, {}, {}},
        {"message not object", 200, R"({"choices":[{"message":"hi"}]})", {}, {}, {}, {}, {}, {}},
        {"choices of non-objects", 200, R"({"choices":[1]})", {}, {}, {}, {}, {}, {}},
        {"not json", 200, "<html>", {}, {}, {}, {}, {}, {}},
        {"error message", 500, R"({"error":{"message":"upstream मॉडल down"}})", {}, {}, {}, {}, "upstream मॉडल down", {}},
        {"error not object", 503, R"({"error":"busy"})", {}, {}, {}, {}, {}, {}},
        {"retry seconds", 429, "{}", "120.5", {}, {}, {}, {}, 120.5},
        {"retry date", 429, "{}", "Wed, 21 Oct 2026 07:28:00 GMT", {}, {}, {}, {}, {}},
        {"retry nan", 429, "{}", "nan", {}, {}, {}, {}, {}},
        {"200 ignores nothing of error", 200, R"({"error":{"message":"x"},"choices":[{"message":{"content":""}}]})", {}, "", {}, {}, "x", {}},
        // The error message the chat shows: a string "message" of an "error"
        // object, the body itself an object; anything else is no message.
        {"error on a 200 without choices", 200, R"({"error":{"message":"Provider returned error","code":502}})", {}, {}, {}, {}, "Provider returned error", {}},
        {"error message empty", 400, R"({"error":{"message":""}})", {}, {}, {}, {}, "", {}},
        {"error message escaped", 400, R"({"error":{"message":"\u0928\u0939\u0940 \ud83d\ude00"}})", {}, {}, {}, {}, "नही 😀", {}},
        {"error message not text", 400, R"({"error":{"message":42}})", {}, {}, {}, {}, {}, {}},
        {"error message null", 400, R"({"error":{"message":null}})", {}, {}, {}, {}, {}, {}},
        {"error without message", 401, R"({"error":{"code":401}})", {}, {}, {}, {}, {}, {}},
        {"message beside error", 400, R"({"error":"invalid key","message":"outer"})", {}, {}, {}, {}, {}, {}},
        {"no error", 500, R"({"message":"outer"})", {}, {}, {}, {}, {}, {}},
        {"error in an array", 400, R"([{"error":{"message":"in an array"}}])", {}, {}, {}, {}, {}, {}},
        {"error then more", 400, R"({"error":{"message":"x"}} {"more")", {}, {}, {}, {}, {}, {}},
        {"error page", 502, "<html><body>502 Bad Gateway</body></html>", {}, {}, {}, {}, {}, {}},
        {"empty body", 500, "", {}, {}, {}, {}, {}, {}},
    };
    // All answers are queued first and used up in the same order by the second loop, one per send,
    // so both loops must walk the rows alike.
    for (const Row &r : rows) {
        FakeChatServer::Answer a{r.status, r.body, {}};
        // Rows without a value send no header at all, since an empty Retry-After would be a
        // different case from an absent one.
        if (!r.retryAfter.isEmpty())
            a.headers.insert("Retry-After", r.retryAfter);
        server.answer(a);
    }
    for (const Row &r : rows) {
        const ChatReply reply = sendAndWait(request());
        // An HTTP error such as 429 or 503 is still a completed transfer, even when its body can't
        // be read.
        EXPECT_FALSE(reply.transferFailed()) << r.name;
        EXPECT_EQ(reply.status, r.status) << r.name;
        EXPECT_EQ(reply.content, r.content) << r.name;
        EXPECT_EQ(reply.promptTokens, r.prompt) << r.name;
        EXPECT_EQ(reply.completionTokens, r.completion) << r.name;
        EXPECT_EQ(reply.errorMessage, r.error) << r.name;
        EXPECT_EQ(reply.retryAfter, r.retry) << r.name;
    }
}

TEST_F(Cloud, TimeOutIsATransferFailure)
{
    server.setSilent(true);
    ChatRequest r = request();
    r.timeoutSeconds = 20;
    // The delay moves forward by the full 20 seconds of the request's limit, so the time-out is
    // reached without real waiting.
    const ChatReply reply = sendAndWait(r, 20);
    EXPECT_TRUE(reply.transferFailed());
    EXPECT_EQ(reply.transferError, "The request timed out.");
    EXPECT_EQ(reply.status, -1);
}

TEST_F(Cloud, NoServerIsATransferFailure)
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. It has to be read before close, and once the
    // probe is closed nothing listens there, so the connection is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    defaults->set("openRouterURL", QString("http://127.0.0.1:%1").arg(port));
    const ChatReply reply = sendAndWait(request());
    EXPECT_TRUE(reply.transferFailed());
    EXPECT_EQ(reply.status, -1);
    EXPECT_FALSE(reply.content);
}

TEST_F(Cloud, ServiceAddressAndKey)
{
    struct Row
    {
        QString configured;
        QString endpoint;
    };
    // HTTPS is accepted for any host, plain HTTP only for the local machine; everything else, the
    // empty setting included, falls back to the standard service. A trailing slash must not
    // produce a double slash in the path.
    const Row rows[] = {
        {"", "https://openrouter.ai/api/v1/chat/completions"},
        {"https://gateway.example/", "https://gateway.example/api/v1/chat/completions"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/api/v1/chat/completions"},
        {"http://localhost:9", "http://localhost:9/api/v1/chat/completions"},
        {"http://gateway.example", "https://openrouter.ai/api/v1/chat/completions"}, // the key would go out in clear
        {"ftp://127.0.0.1", "https://openrouter.ai/api/v1/chat/completions"},
        {"not a url", "https://openrouter.ai/api/v1/chat/completions"},
    };
    ChatCompletions cloud(platform);
    for (const Row &r : rows) {
        // One client serves all rows, which shows that the setting is read anew for each endpoint
        // call instead of once at construction.
        defaults->set("openRouterURL", r.configured);
        EXPECT_EQ(cloud.endpoint().toString(), r.endpoint) << r.configured.toStdString();
    }

    // No key file exists yet. The checks below use the same client again, so the key too has to be
    // read from the file at each call.
    EXPECT_FALSE(cloud.apiKey());
    const QString keyFile = places.configFile("openrouter.key");
    writeFileAtomically(keyFile, " \n\t ");
    EXPECT_FALSE(cloud.apiKey()) << "blank";
    // White space around the key, line ends from a text editor included, is removed; left in, it
    // would end up in the authorization header.
    writeFileAtomically(keyFile, "\n sk-or-v1-abc \r\n");
    EXPECT_EQ(cloud.apiKey(), std::optional<QString>("sk-or-v1-abc"));

    // The chosen model comes first and the free one follows as a fallback. A model whose id
    // already ends in :free gets no second candidate.
    EXPECT_EQ(ChatCompletions::candidates("z-ai/glm-5.3-flash"),
              QStringList({"z-ai/glm-5.3-flash", "minimax/minimax-m3:free"}));
    EXPECT_EQ(ChatCompletions::candidates("some/model:free"), QStringList({"some/model:free"}));
}

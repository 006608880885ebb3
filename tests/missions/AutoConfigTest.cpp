/*
 * Tests how a watch directive in plain words becomes a MissionConfig. The heuristic derives one
 * from the text alone, readAnswer repairs or rejects a model's reply, and derive joins the two: it
 * sends one chat request and falls back to the heuristic when no usable answer comes back. The
 * first tests call the static functions directly. Those on the Derive fixture run the whole path
 * against a local FakeChatServer, with the address, the key file and the delay under the test's
 * control.
 */
#include "fakes/FakeChatServer.h"
#include "fakes/TestEnv.h"
#include "intel/ChatCompletions.h"
#include "missions/MissionAutoConfig.h"
#include "platform/SmallFile.h"
#include <QJsonArray>

using R = MissionSpec::Readout;

namespace {
// The heuristic must return these sentences word for word, so rewording a rule in
// MissionAutoConfig means changing them here too.
const QString durationRule = "The timer runs while the activity is visibly happening and stops when it is not.";
const QString countRule = "One count each time it newly happens.";
} // namespace

TEST(AutoConfig, HeuristicGoldenTable)
{
    struct Row
    {
        QString directive;
        MissionConfig config;
    };
    // Members are name, icon, readout, label and rule. When a directive asks for both a count and
    // a duration, duration wins, as in the row about cars. Without a known subject the name is
    // built from the directive's remaining words, each used once ("bottles, bottles" gives one
    // Bottles), and the label is plain TIME or COUNT. If no word remains, the name is Custom
    // Watch. A readout of none goes with no label and an empty rule.
    const Row rows[] = {
        {"How long does he play on the PlayStation?", {"Gaming Time", "gamecontroller", R::duration, "PLAY TIME", durationRule}},
        {"How many dogs come in through the door", {"Entries", "door.left.hand.open", R::count, "ENTRIES", countRule}},
        {"Count the cars and tell me how long they stay", {"Vehicles", "car", R::duration, "VEHICLES", durationRule}},
        {"Alert me about the red umbrella", {"Item Spotter", "magnifyingglass", R::none, std::nullopt, ""}},
        {"Watch the aquarium filter", {"Aquarium Filter", "scope", R::none, std::nullopt, ""}},
        {"count bottles, bottles and jars on the shelf tonight", {"Bottles Jars Shelf", "scope", R::count, "COUNT", countRule}},
        {"tell me if someone is there", {"Custom Watch", "scope", R::none, std::nullopt, ""}},
        {"Track the minutes spent at the aquarium", {"Minutes Spent Aquarium", "scope", R::duration, "TIME", durationRule}},
        // Hindi words stay whole and are measured in user-perceived characters:
        // बच्चा and टीवी have two each and are dropped.
        {"बच्चा कितना time टीवी देखता है, kitna time", {"कितना Time देखता", "scope", R::duration, "TIME", durationRule}},
        {"बिल्लियों को गिनो, tally", {"बिल्लियों Tally", "scope", R::count, "COUNT", countRule}},
        {"ÉCLAIRS on the tray", {"Éclairs Tray", "scope", R::none, std::nullopt, ""}},
    };
    for (const Row &r : rows) {
        const MissionConfig got = MissionAutoConfig::heuristic(r.directive);
        // Fields are compared one by one, so a failure shows which part of the guess differs.
        EXPECT_EQ(got.name, r.config.name) << r.directive.toStdString();
        EXPECT_EQ(got.icon, r.config.icon) << r.directive.toStdString();
        EXPECT_EQ(got.readout, r.config.readout) << r.directive.toStdString();
        EXPECT_EQ(got.label, r.config.label) << r.directive.toStdString();
        EXPECT_EQ(got.rule, r.config.rule) << r.directive.toStdString();
    }
}

TEST(AutoConfig, ReplyRepair)
{
    struct Row
    {
        const char *name;
        QString content;
        // No value means that readAnswer must reject the content, which makes derive use the
        // heuristic.
        std::optional<MissionConfig> config;
    };
    // A usable name is the only requirement; other bad members are replaced or dropped. Readout
    // ignores case but icon does not, and an icon outside the set becomes scope. Labels are
    // trimmed and upper-cased, and an empty one becomes no label. The object is found inside
    // prose, a code fence or an array, but two objects side by side are rejected. The cut at 38
    // keeps 26 capitals, the space and 11 small letters.
    const Row rows[] = {
        {"plain", R"({"name":"Front Door","icon":"door.left.hand.open","readout":"count","label":"ENTRIES","rule":"One per person."})",
         MissionConfig{"Front Door", "door.left.hand.open", R::count, "ENTRIES", "One per person."}},
        {"fenced with prose", "Sure!\n```json\n{\"name\":\"Cat Naps\",\"icon\":\"bed.double\",\"readout\":\"duration\",\"label\":\"NAP\",\"rule\":\"r\"}\n```\nDone.",
         MissionConfig{"Cat Naps", "bed.double", R::duration, "NAP", "r"}},
        {"readout capitalised", R"({"name":"X","readout":"Duration","label":"T"})", MissionConfig{"X", "scope", R::duration, "T", ""}},
        {"unknown readout drops the label, keeps the rule", R"({"name":"X","readout":"timer","label":"T","rule":"keep me"})",
         MissionConfig{"X", "scope", R::none, std::nullopt, "keep me"}},
        {"icon outside the set", R"({"name":"X","icon":"star"})", MissionConfig{"X", "scope", R::none, std::nullopt, ""}},
        {"icon in the wrong case", R"({"name":"X","icon":"Eye"})", MissionConfig{"X", "scope", R::none, std::nullopt, ""}},
        {"scope itself", R"({"name":"X","icon":"scope"})", MissionConfig{"X", "scope", R::none, std::nullopt, ""}},
        {"padded label", R"({"name":"X","readout":"count","label":" entries "})", MissionConfig{"X", "scope", R::count, "ENTRIES", ""}},
        {"empty label", R"({"name":"X","readout":"count","label":""})", MissionConfig{"X", "scope", R::count, std::nullopt, ""}},
        {"padded name keeps its line break", "{\"name\":\" \\tDoor\\n \"}", MissionConfig{"Door\n", "scope", R::none, std::nullopt, ""}},
        {"long name cut to 38", R"({"name":"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvw"})",
         MissionConfig{"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijk", "scope", R::none, std::nullopt, ""}},
        {"Hindi name", R"({"name":"दरवाज़े पर आने वाले","readout":"count","label":"आगमन"})",
         MissionConfig{"दरवाज़े पर आने वाले", "scope", R::count, "आगमन", ""}},
        {"name of spaces", R"({"name":"   "})", std::nullopt},
        {"name missing", R"({"readout":"count"})", std::nullopt},
        {"name not text", R"({"name":5})", std::nullopt},
        {"no braces", "no json here", std::nullopt},
        {"braces reversed", "} {", std::nullopt},
        {"object inside an array", R"([{"name":"X"}])", MissionConfig{"X", "scope", R::none, std::nullopt, ""}},
        {"two objects", R"({"name":"X"} {"name":"Y"})", std::nullopt},
        {"broken object", R"({"name":"X",})", std::nullopt},
    };
    for (const Row &r : rows) {
        const std::optional<MissionConfig> got = MissionAutoConfig::readAnswer(r.content);
        // This has to be an ASSERT: it guarantees that r.config holds a value before the
        // comparison below dereferences it.
        ASSERT_EQ(got.has_value(), r.config.has_value()) << r.name;
        if (got) {
            EXPECT_EQ(*got, *r.config) << r.name << ": " << got->name.toStdString();
        }
    }
    // A Devanagari title is cut between user-perceived characters only.
    const QString longHindi = QString("नमस्ते ").repeated(12);
    // Each repeat is 7 UTF-16 units long, so a plain cut at 38 units would keep five repeats and
    // three units more, ending on U+0938 in the middle of a conjunct. That is the ending ruled out
    // below.
    const auto cut = MissionAutoConfig::readAnswer("{\"name\":\"" + longHindi + "\"}");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(longHindi.startsWith(cut->name));
    EXPECT_FALSE(cut->name.endsWith(QChar(0x0938))) << "no conjunct split in half";
}

TEST(AutoConfig, PromptAndIcons)
{
    // The length pins the prompt text, counted in UTF-16 units; any rewording that changes its
    // length has to update this number.
    EXPECT_EQ(MissionAutoConfig::systemPrompt().size(), 1200);
    EXPECT_TRUE(MissionAutoConfig::systemPrompt().startsWith("You turn a surveillance watch directive into UI configuration."));
    EXPECT_EQ(MissionAutoConfig::icons().size(), 31);
    for (const QString &icon : MissionAutoConfig::icons())
        if (icon != "scope") {
            // Looking for the comma or closing quote after the name keeps an icon from passing
            // merely because it begins a longer name.
            EXPECT_TRUE(MissionAutoConfig::systemPrompt().contains(icon + ",") ||
                        MissionAutoConfig::systemPrompt().contains(icon + "\""))
                << icon.toStdString();
        }
}

// Points the chat client at a local server, so derive can be tested through real HTTP requests
// without leaving the machine.
class Derive : public TestEnv
{
protected:
    void SetUp() override
    {
        // The base class goes first, as its set-up comes before the use of defaults below. A
        // failed ASSERT here keeps the test body from running.
        TestEnv::SetUp();
        ASSERT_TRUE(server.listen());
        defaults->set("openRouterURL", server.baseURL());
    }
    // The key is written with a line break at its end, yet the authorization header must carry it
    // without one.
    void withKey() { writeFileAtomically(places.configFile("openrouter.key"), "sk-test\n"); }

    // Runs one derivation to its end and returns its config, or an empty one if none arrives. A
    // positive advance moves the test's delay forward by that many seconds, so a time-out needs no
    // real waiting.
    MissionConfig derive(const QString &directive, double advance = 0)
    {
        ChatCompletions cloud(platform);
        std::optional<MissionConfig> result;
        auto task = MissionAutoConfig::derive(directive, "z-ai/glm-5.3-flash", cloud);
        auto done = task.then([&](const MissionConfig &c) { result = c; });
        if (advance > 0) {
            EXPECT_TRUE(waitUntil([&] { return !server.requests.isEmpty(); }));
            delay.advance(advance);
        }
        // The callback writes to result by reference and the task uses cloud, both locals, so the
        // function has to wait here before it returns.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(MissionConfig{});
    }

    FakeChatServer server;
};

TEST_F(Derive, AsksTheWatcherModelOnce)
{
    withKey();
    // The label is sent in small letters to show that derive passes the reply through the same
    // repair as readAnswer.
    server.answerContent(R"({"name":"Gaming","icon":"gamecontroller","readout":"duration","label":"play time","rule":"r"})");
    const MissionConfig got = derive("  how long does my son play video games\n");
    EXPECT_EQ(got, (MissionConfig{"Gaming", "gamecontroller", R::duration, "PLAY TIME", "r"}));
    ASSERT_EQ(server.requests.size(), 1);
    const QJsonObject body = server.requests.first().json();
    EXPECT_EQ(body.value("model").toString(), "z-ai/glm-5.3-flash");
    EXPECT_EQ(body.value("max_tokens").toInt(), 260);
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.2);
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", MissionAutoConfig::systemPrompt()}}));
    // The directive is trimmed before it goes into the user message: the leading spaces and the
    // final line break are gone.
    EXPECT_EQ(messages[1].toObject(),
              (QJsonObject{{"role", "user"}, {"content", "Watch directive:\nhow long does my son play video games"}}));
    EXPECT_EQ(server.requests.first().headers.value("authorization"), "Bearer sk-test");
}

TEST_F(Derive, FallsBackToTheHeuristic)
{
    const QString directive = "How long does he play on the PlayStation?";
    const MissionConfig heuristic = MissionAutoConfig::heuristic(directive);

    // No key file has been written yet, so derive must answer from the heuristic without
    // contacting the server. This case has to come before withKey.
    EXPECT_EQ(derive(directive), heuristic) << "no key file";
    EXPECT_TRUE(server.requests.isEmpty());
    // A directive of nothing but white space gets a fixed config of its own, distinct from the
    // heuristic's Custom Watch.
    EXPECT_EQ(derive(" \n "), (MissionConfig{"Untitled Mission", "scope", R::none, std::nullopt, ""}));

    withKey();
    server.answer({402, R"({"error":{"message":"no credits"}})", {}});
    EXPECT_EQ(derive(directive), heuristic) << "status other than 200";
    server.answer({200, R"({"choices":[]})", {}});
    EXPECT_EQ(derive(directive), heuristic) << "reply without choices";
    // The transfer succeeds here, but readAnswer rejects a name of spaces, and that too leads to
    // the heuristic.
    server.answerContent(R"({"name":"  "})");
    EXPECT_EQ(derive(directive), heuristic) << "blank name";
    // The count covers the whole test so far: the three cases with a key sent one request each,
    // the blank directive and the case without a key none.
    EXPECT_EQ(server.requests.size(), 3) << "one request each, no retry, no fallback model";
    for (const auto &r : server.requests)
        EXPECT_EQ(r.json().value("model").toString(), "z-ai/glm-5.3-flash");

    // Nothing in this test ends the silence, so the time-out case stands last, after the requests
    // have been counted.
    server.setSilent(true);
    EXPECT_EQ(derive(directive, MissionAutoConfig::timeoutSeconds), heuristic) << "time-out";
}

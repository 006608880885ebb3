/*
 * Pins how a model's reply is read: as a JSON object where one parses, otherwise by picking fields
 * out of the text. The decode table runs both routes through read(), and its json flag tells which
 * one was taken. The other tests cover checks on single texts: whether a delta means no change,
 * whether two reports are alike, and whether a reply raises a flag.
 */
#include "intel/AnalystReply.h"
#include <gtest/gtest.h>

namespace {
struct DecodeCase
{
    const char *name;
    QString content;
    bool json;
    QString observation;
    // Empty when the text route finds no whole number: "+7" gives 7, but 7.5 gives nothing. Parsed
    // JSON without a numeric priority gives 0, and 14 is not clamped.
    std::optional<int> priority;
    // Held between 0 and 12, so 40 becomes 12 and -3 becomes 0.
    int count;
    // Upper-cased, and one item that is not a string empties the list: ["a",1] yields no tags.
    QStringList tags;
};
} // namespace

TEST(Reply, DecodeTable)
{
    const QString obj = R"({"observation": "A man waits.", "delta": "NONE", "match": true, "subject": "man",
                           "count_delta": 2, "priority": 7, "tags": ["door", "Person"]})";
    const QList<DecodeCase> cases = {
        {"fenced with prose", "Here you go:\n```json\n" + obj + "\n```\nHope it helps.", true, "A man waits.", 7, 2,
         {"DOOR", "PERSON"}},
        {"bare fences mid-text", "```" + obj + "```", true, "A man waits.", 7, 2, {"DOOR", "PERSON"}},
        {"second brace pair in prose", R"({"observation": "Cat on the sofa", "priority": 3} then {more})", false,
         "Cat on the sofa", 3, 0, {}},
        {"no braces at all", "Just a cat on the sofa.", false, "Just a cat on the sofa.", std::nullopt, 0, {}},
        {"inverted braces", R"(} "observation": "Odd" {)", false, "Odd", std::nullopt, 0, {}},
        {"count clamped high", R"({"observation":"o","count_delta":40,"priority":14})", true, "o", 14, 12, {}},
        {"count clamped low", R"({"observation":"o","count_delta":-3})", true, "o", 0, 0, {}},
        {"fallback keys", R"({"report":"r","threat":5,"tags":["a",1]})", true, "r", 5, 0, {}},
        {"missing keys", "{}", true, "No report.", 0, 0, {}},
        {"priority as text is not a number", R"({"observation":"o","priority":"7"})", true, "o", 0, 0, {}},
        {"broken priority picked out", R"({"observation": "o", "priority": +7, "tags": oops)", false, "o", 7, 0, {}},
        {"broken priority not whole", R"({"observation": "o", "priority": 7.5, "tags": oops)", false, "o", std::nullopt, 0, {}},
        {"eight tags all kept", R"({"tags":["a","b","c","d","e","f","g","h"]})", true, "No report.", 0, 0,
         {"A", "B", "C", "D", "E", "F", "G", "H"}},
    };
    for (const DecodeCase &c : cases) {
        const AnalystReply::Read r = AnalystReply::read(c.content);
        EXPECT_EQ(r.json, c.json) << c.name;
        EXPECT_EQ(r.observation, c.observation) << c.name;
        EXPECT_EQ(r.priority, c.priority) << c.name;
        EXPECT_EQ(r.countDelta, c.count) << c.name;
        EXPECT_EQ(r.tags, c.tags) << c.name;
    }
}

TEST(Reply, NoChangeTable)
{
    // The whole phrase has to match, whatever its case: "None." with its full stop does not count.
    // Tabs around it are dropped but a leading line break is not, so "\nNONE" is taken as a
    // change.
    const QList<std::pair<std::optional<QString>, bool>> cases = {
        {std::nullopt, true}, {"none", true},        {"no change", true},  {"No new activity", true},
        {" \t ", true},       {"कोई बदलाव नहीं।", true}, {"None.", false},     {"Nothing new", false},
        {"NOPE", false},      {"A door opened.", false}, {"\tNONE\t", true}, {"\nNONE", false},
    };
    for (const auto &[delta, expected] : cases)
        EXPECT_EQ(AnalystReply::noChange(delta), expected) << delta.value_or("(absent)").toStdString();
}

TEST(Reply, SimilarityAndFlags)
{
    EXPECT_TRUE(AnalystReply::similar("A man is at the door", "a man is at the door."));
    // Three of five words are shared, 3 / 5 = 0.6, so the ratio has to be above 0.6.
    EXPECT_FALSE(AnalystReply::similar("one two three four five", "one two three six seven")) << "exactly 0.6";
    EXPECT_FALSE(AnalystReply::similar("anything", ""));
    EXPECT_FALSE(AnalystReply::similar("   ", "a b"));

    EXPECT_TRUE(AnalystReply::looksFlagged(R"({"match" : true})"));
    EXPECT_FALSE(AnalystReply::looksFlagged(R"({"match": True})"));
    // Either key is enough: match is false here, but a count above zero raises the flag.
    EXPECT_TRUE(AnalystReply::looksFlagged(R"({"match": false, "count_delta": 2})"));
    EXPECT_FALSE(AnalystReply::looksFlagged(R"({"count_delta": 0})"));
    EXPECT_FALSE(AnalystReply::looksFlagged(R"({"count_delta": -1})"));
    EXPECT_FALSE(AnalystReply::looksFlagged(R"({"count_delta": "many"})"));

    EXPECT_EQ(AnalystReply::field("priority", R"({"priority": 7, "tags": []})"), QString("7"));
    // The value has no closing quote, so it ends at the line break; a reply cut short still yields
    // its text.
    EXPECT_EQ(AnalystReply::field("observation", "\"observation\": \"A cat\nsecond line"), QString("A cat"));
    EXPECT_EQ(AnalystReply::field("delta", "no such key"), std::nullopt);
}

/*
 * Pins down how a mission is read from and written to JSON, which flags follow from its fields,
 * what the built-in templates hold, and how text is cut into words and characters. Decoding cases
 * run from tables, so a new case is one more row. The templates are checked in order, because
 * callers reach them by position.
 */
#include "missions/MissionSpec.h"
#include "missions/Words.h"
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Text that does not parse, or is no object, becomes an empty object here, so a typo in a row's
// JSON would decode as if it were {}.
std::optional<MissionSpec> decode(const char *json)
{
    return MissionSpec::fromJson(QJsonDocument::fromJson(json).object());
}
} // namespace

TEST(MissionSpec, TolerantDecoding)
{
    using R = MissionSpec::Readout;
    struct Row
    {
        const char *json;
        bool decodes;
        R readout;
        std::optional<QString> label;
    };
    // Null counts as absent, but a wrong type or an unknown readout fails the whole decode.
    // Without a readout, a label that is not empty implies counting: "VISITS" gives count, ""
    // gives none. An explicit readout wins over the label, as the row with "X" shows.
    const Row rows[] = {
        {R"({})", true, R::none, std::nullopt},
        {R"({"countLabel":"VISITS"})", true, R::count, "VISITS"},
        {R"({"countLabel":""})", true, R::none, ""},
        {R"({"countLabel":null,"readout":null})", true, R::none, std::nullopt},
        {R"({"countLabel":"गिनती"})", true, R::count, "गिनती"},
        {R"({"readout":"duration"})", true, R::duration, std::nullopt},
        {R"({"readout":"duration","countLabel":"X"})", true, R::duration, "X"},
        {R"({"readout":"count"})", true, R::count, std::nullopt},
        {R"({"readout":"Count"})", false, R::none, std::nullopt},
        {R"({"readout":"timer"})", false, R::none, std::nullopt},
        {R"({"readout":1})", false, R::none, std::nullopt},
        {R"({"name":7})", false, R::none, std::nullopt},
        {R"({"alertOnMatch":"yes"})", false, R::none, std::nullopt},
        {R"({"countLabel":["A"]})", false, R::none, std::nullopt},
        {R"({"builtIn":0})", false, R::none, std::nullopt},
        {R"({"extra":{"ignored":true},"directive":"पालतू कुत्ते पर नज़र रखो"})", true, R::none, std::nullopt},
    };
    for (const Row &r : rows) {
        const auto m = decode(r.json);
        ASSERT_EQ(m.has_value(), r.decodes) << r.json;
        // Rows that must fail end here; their readout and label are only fillers.
        if (!m)
            continue;
        EXPECT_EQ(m->readout, r.readout) << r.json;
        EXPECT_EQ(m->countLabel, r.label) << r.json;
    }

    const MissionSpec empty = *decode("{}");
    EXPECT_EQ(empty.name, "Untitled Mission");
    EXPECT_EQ(empty.icon, "scope");
    EXPECT_TRUE(empty.directive.isEmpty());
    EXPECT_TRUE(empty.countRule.isEmpty());
    EXPECT_TRUE(empty.alertOnMatch);
    EXPECT_TRUE(empty.captureOnMatch);
    EXPECT_FALSE(empty.builtIn);
    EXPECT_FALSE(empty.autoConfigured);
    // The length of a UUID in text form without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(empty.id.size(), 36);
    EXPECT_EQ(empty.id, empty.id.toUpper());
    EXPECT_NE(empty.id, decode("{}")->id) << "each decoding without an id makes a fresh one";
    EXPECT_TRUE(decode(R"({"alertOnMatch":null,"captureOnMatch":null})")->alertOnMatch);
}

TEST(MissionSpec, EncodingRoundTrips)
{
    for (const MissionSpec &t : MissionSpec::templates()) {
        const QJsonObject obj = t.toJson();
        // An absent label must leave no key behind, so that it stays distinct from an empty one.
        EXPECT_EQ(obj.contains("countLabel"), t.countLabel.has_value()) << t.id.toStdString();
        EXPECT_EQ(MissionSpec::fromJson(obj), t) << t.id.toStdString();
    }
    MissionSpec hindi;
    hindi.name = "बिल्ली";
    hindi.directive = "बिल्ली कितनी देर सोती है";
    hindi.readout = MissionSpec::Readout::count; // no label: "readout" keeps it
    EXPECT_EQ(MissionSpec::fromJson(hindi.toJson()), hindi);
}

TEST(MissionSpec, DerivedFlags)
{
    MissionSpec m;
    m.readout = MissionSpec::Readout::count;
    EXPECT_FALSE(m.countsThings()) << "no label";
    m.countLabel = "";
    EXPECT_FALSE(m.countsThings()) << "empty label";
    m.countLabel = "CARS";
    EXPECT_TRUE(m.countsThings());
    EXPECT_TRUE(m.showsReadout());
    // A directive of nothing but white space leaves nothing to configure from.
    m.directive = " \n\t ";
    EXPECT_FALSE(m.needsAutoConfig());
    m.directive = "गाड़ियाँ गिनो";
    EXPECT_TRUE(m.needsAutoConfig());
    for (const MissionSpec &t : MissionSpec::templates())
        EXPECT_FALSE(t.needsAutoConfig()) << t.id.toStdString();
}

TEST(MissionSpec, Templates)
{
    const QList<MissionSpec> &t = MissionSpec::templates();
    ASSERT_EQ(t.size(), 10);
    EXPECT_EQ(MissionSpec::fallback(), t.first());
    EXPECT_EQ(t.first().id, "builtin.general");
    QStringList ids;
    for (const MissionSpec &m : t) {
        ids << m.id;
        EXPECT_TRUE(m.builtIn && m.autoConfigured);
        EXPECT_NE(m.readout, MissionSpec::Readout::duration);
        // Holds only if each counting template also has a label that is not empty.
        EXPECT_EQ(m.countsThings(), m.readout == MissionSpec::Readout::count) << m.id.toStdString();
    }
    EXPECT_EQ(ids, QStringList({"builtin.general", "builtin.entries", "builtin.item", "builtin.intruder",
                                "builtin.delivery", "builtin.pets", "builtin.care", "builtin.footfall",
                                "builtin.vehicle", "builtin.workspace"}));
    // Positions follow the id list above: 2 is builtin.item, 4 builtin.delivery, 6 builtin.care.
    EXPECT_TRUE(t[2].directive.contains(u"(Replace \"umbrella\" with whatever you actually want spotted — a package"));
    EXPECT_EQ(t[4].name, "Package & Delivery");
    EXPECT_EQ(t[6].countLabel, std::nullopt);
}

TEST(Words, SplitAndCount)
{
    struct Row
    {
        QString text;
        QStringList words;
    };
    // Punctuation, the danda and the apostrophe separate words, and a lone "&" yields none. Digits
    // and Devanagari vowel signs stay inside their word.
    const Row rows[] = {
        {"watch the front-door, now!", {"watch", "the", "front", "door", "now"}},
        {"कुत्ता सोफ़े पर सोता है।", {"कुत्ता", "सोफ़े", "पर", "सोता", "है"}},
        {"  \n\t", {}},
        {"cam2 & 3rd", {"cam2", "3rd"}},
        {"café's über", {"café", "s", "über"}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Words::split(r.text), r.words) << r.text.toStdString();

    EXPECT_EQ(Words::graphemes("कुत्ता"), 2); // कु त्ता: the conjunct is one character
    EXPECT_EQ(Words::graphemes("dogs"), 4);
    EXPECT_EQ(Words::graphemes("👍🏽ok"), 3);
    // नमस्ते has three characters, न, म and स्ते, so a cut after two must not leave half of the
    // conjunct.
    EXPECT_EQ(Words::leftGraphemes("नमस्ते दुनिया", 2), "नम");
    EXPECT_EQ(Words::leftGraphemes("नमस्ते दुनिया", 3), "नमस्ते");
    EXPECT_EQ(Words::leftGraphemes("ab👍🏽", 3), "ab👍🏽");
    EXPECT_EQ(Words::leftGraphemes("ab", 38), "ab");
    // Only spaces and tabs go, and trimming stops at the line break, which stays.
    EXPECT_EQ(Words::trimBlanks(" \t name\n \t"), "name\n");
}

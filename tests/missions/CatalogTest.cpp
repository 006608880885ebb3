/*
 * Checks the list of models with their prices, and the meter that turns token counts into money
 * spent per day and per session. SpendMeter prices a call through ModelCatalog, adds it to its
 * totals and keeps day, total and cap in spend.json. The Spend tests therefore write that file
 * before building a meter, or read it back afterwards. The fixture's clock decides which day
 * counts as today.
 */
#include "fakes/TestEnv.h"
#include "intel/ModelCatalog.h"
#include "intel/SpendMeter.h"
#include "platform/SmallFile.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

TEST(ModelCatalog, OptionFallbacks)
{
    struct Row
    {
        QString id;
        QString name;
    };
    // An id must match exactly, with no trimming and no case folding. Anything else, the empty id
    // included, gives the default option instead of an error, so callers always get a model with a
    // price.
    const Row rows[] = {
        {"z-ai/glm-5.3-flash", "GLM 5.3 Flash"},
        {"google/gemini-3.5-flash", "Gemini 3.5 Flash"},
        {"minimax/minimax-m3:free", "MiniMax M3 (free)"},
        {"", "GLM 5.3 Flash"},
        {"Google/Gemini-3.7-Flash", "GLM 5.3 Flash"}, // ids are case-sensitive
        {"google/gemini-3.7-flash ", "GLM 5.3 Flash"},
        {"क्लाउड/मॉडल", "GLM 5.3 Flash"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ModelCatalog::option(r.id).name, r.name) << r.id.toStdString();
    EXPECT_EQ(ModelCatalog::all().size(), 10);
    // The free model stands outside all(), so a list built from all() does not offer it.
    EXPECT_FALSE(ModelCatalog::all().contains(ModelCatalog::free()));
    EXPECT_EQ(ModelCatalog::option("nope").note, "Cheapest credible vision. Best watcher.");
    EXPECT_EQ(ModelCatalog::option(ModelCatalog::defaultAdjudicator()).name, "Gemini 3.7 Flash");
}

TEST(ModelCatalog, PricesAndLabels)
{
    // Prices are dollars per million tokens, and a nominal call is 1100 prompt and 220 completion
    // tokens: 1100 * 0.075 + 220 * 0.25 = 137.5 millionths of a dollar.
    EXPECT_DOUBLE_EQ(ModelCatalog::option("z-ai/glm-5.3-flash").callCost(), 0.0001375);
    EXPECT_DOUBLE_EQ(ModelCatalog::free().callCost(), 0.0);
    // The prompt price is shown with three decimals and the completion price with two.
    EXPECT_EQ(ModelCatalog::option("z-ai/glm-5.3-flash").priceLabel(), "$0.075/$0.25");
    EXPECT_EQ(ModelCatalog::option("google/gemini-3.7-flash").priceLabel(), "$0.750/$3.75");
    EXPECT_EQ(ModelCatalog::option("qwen/qwen3-vl-32b-instruct").priceLabel(), "$0.104/$0.42");
    EXPECT_EQ(ModelCatalog::option("google/gemini-3.1-flash-lite").note,
              "1.9s latency, OCR #4 — pick for plates and text.");
}

class Spend : public TestEnv
{
protected:
    QString file() const { return places.configFile("spend.json"); }
    QJsonObject stored() const
    {
        // A missing or unreadable file gives an empty object, so a check on a member fails instead
        // of crashing.
        return QJsonDocument::fromJson(readSmallFile(file()).value_or(QByteArray())).object();
    }
    // Takes raw bytes rather than an object, so that tests can also store broken JSON.
    void store(const QByteArray &json) { ASSERT_TRUE(writeFileAtomically(file(), json)); }
};

TEST_F(Spend, CostOfACallWithAndWithoutUsage)
{
    struct Row
    {
        QString model;
        std::optional<qint64> prompt, completion;
        double cost;
    };
    // Both counts are needed for an exact price: 1000 * 0.75 + 200 * 3.75 millionths is 0.0015. If
    // either is missing, the other is ignored and the nominal call is charged, hence 0.00165 in
    // both rows. An unknown model is priced as the default one.
    const Row rows[] = {
        {"google/gemini-3.7-flash", 1000, 200, 0.0015},
        {"google/gemini-3.7-flash", std::nullopt, 200, 0.00165},
        {"google/gemini-3.7-flash", 1000, std::nullopt, 0.00165},
        {"minimax/minimax-m3:free", 50'000, 9'000, 0.0},
        {"unknown/model", std::nullopt, std::nullopt, 0.0001375},
    };
    for (const Row &r : rows) {
        SpendMeter meter(platform);
        // The day's total can carry over from the previous row through spend.json, so only the
        // difference is checked. The session total and the call count start at zero with each
        // meter.
        const double before = meter.todayUSD();
        meter.record(r.model, r.prompt, r.completion);
        EXPECT_NEAR(meter.todayUSD() - before, r.cost, 1e-12) << r.model.toStdString();
        EXPECT_NEAR(meter.sessionUSD(), r.cost, 1e-12);
        EXPECT_EQ(meter.calls(), 1);
    }
}

TEST_F(Spend, ShortLabel)
{
    struct Row
    {
        double today;
        const char *label;
    };
    // Amounts below one cent get four decimals, the others two. The choice is made before
    // rounding: 0.0099999 is still below a cent and prints as $0.0100, while 0.01 prints as $0.01.
    const Row rows[] = {
        {0, "$0.0000"},      {0.0001375, "$0.0001"}, {0.00994, "$0.0099"}, {0.0099999, "$0.0100"},
        {0.01, "$0.01"},     {0.0123, "$0.01"},      {0.5, "$0.50"},       {12.3456, "$12.35"},
    };
    for (const Row &r : rows) {
        // The day must equal the test clock's day, or the meter would drop the stored total and
        // each label would read $0.0000.
        store(QJsonDocument(QJsonObject{{"day", "20260314"}, {"today", r.today}, {"cap", 0}}).toJson());
        SpendMeter meter(platform);
        EXPECT_EQ(meter.shortLabel(), r.label) << r.today;
    }
}

TEST_F(Spend, Cap)
{
    SpendMeter meter(platform);
    EXPECT_FALSE(meter.overCap());
    meter.record("google/gemini-3.5-flash", 1000, 1200); // 0.0123
    EXPECT_FALSE(meter.overCap()) << "a cap of 0 never pauses";

    QSignalSpy capped(&meter, &SpendMeter::dailyCapUSDChanged);
    meter.setDailyCapUSD(meter.todayUSD());
    EXPECT_TRUE(meter.overCap()) << "reaching the cap exactly is over it";
    EXPECT_EQ(capped.size(), 1);
    EXPECT_DOUBLE_EQ(stored().value("cap").toDouble(), meter.todayUSD()) << "a new cap is saved at once";
    EXPECT_DOUBLE_EQ(stored().value("today").toDouble(), meter.todayUSD());
    EXPECT_EQ(stored().value("day").toString(), "20260314");
    meter.setDailyCapUSD(0.5);
    EXPECT_FALSE(meter.overCap());
    // A negative cap becomes 0, which means no limit, rather than a cap that is exceeded from the
    // start.
    meter.setDailyCapUSD(-1);
    EXPECT_DOUBLE_EQ(meter.dailyCapUSD(), 0.0) << "no negative cap";
}

TEST_F(Spend, LoadIsTolerant)
{
    struct Row
    {
        const char *name;
        QByteArray json;
        double today, cap;
    };
    // A total from another day is dropped but the cap is kept. A member that is negative or of the
    // wrong type counts as 0 on its own, whereas a number too large for a double costs the whole
    // file, so the valid cap of 2 is lost as well.
    const Row rows[] = {
        {"today", R"({"day":"20260314","today":0.25,"cap":1.0})", 0.25, 1.0},
        {"yesterday", R"({"day":"20260313","today":0.8,"cap":1.0})", 0, 1.0},
        {"cap as text", R"({"day":"20260314","today":0.25,"cap":"1.0"})", 0.25, 0},
        {"null members", R"({"day":null,"today":null,"cap":null})", 0, 0},
        {"negative", R"({"day":"20260314","today":-5,"cap":-1})", 0, 0},
        {"number out of range", R"({"day":"20260314","today":1e999,"cap":2})", 0, 0},
        {"array", R"([1,2])", 0, 0},
        {"not json", "day=20260314", 0, 0},
    };
    for (const Row &r : rows) {
        store(r.json);
        SpendMeter meter(platform);
        EXPECT_DOUBLE_EQ(meter.todayUSD(), r.today) << r.name;
        EXPECT_DOUBLE_EQ(meter.dailyCapUSD(), r.cap) << r.name;
        // Comparing bytes shows that even an outdated or broken file stays as it was until
        // something is recorded or set.
        EXPECT_EQ(readSmallFile(file()), r.json) << r.name << ": loading writes nothing";
    }
}

TEST_F(Spend, DayRollsOverOnRecordAndOnEveryRead)
{
    store(R"({"day":"20260314","today":0.5,"cap":0.5})");
    SpendMeter meter(platform);
    EXPECT_TRUE(meter.overCap());
    // Reaching the cap does not stop record: the meter only reports it, and a call already made
    // still has to be counted.
    meter.record("google/gemini-3.7-flash", 1000, 200);

    clock.set(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1)));
    // The analyst paused by yesterday's cap asks again after midnight.
    EXPECT_FALSE(meter.overCap());
    // The reads after midnight start the new day by themselves, without a record in between.
    EXPECT_DOUBLE_EQ(meter.todayUSD(), 0.0);
    EXPECT_EQ(meter.shortLabel(), "$0.0000");

    meter.record("google/gemini-3.7-flash", 1000, 200);
    EXPECT_DOUBLE_EQ(meter.todayUSD(), 0.0015);
    // The session total spans midnight, 0.0015 from each day, while the day's total holds only the
    // second call.
    EXPECT_DOUBLE_EQ(meter.sessionUSD(), 0.003);
    EXPECT_EQ(meter.calls(), 2);
    EXPECT_EQ(stored().value("day").toString(), "20260315");
    EXPECT_DOUBLE_EQ(stored().value("today").toDouble(), 0.0015);
    EXPECT_DOUBLE_EQ(stored().value("cap").toDouble(), 0.5);

    clock.set(QDateTime(QDate(2026, 3, 16), QTime(9, 0)));
    // Nothing reads the meter between the clock change and this call, so record itself has to
    // notice the new day. The call is free, so a leftover from the day before would show up as
    // 0.0015.
    meter.record("minimax/minimax-m3:free", 1, 1);
    EXPECT_DOUBLE_EQ(meter.todayUSD(), 0.0) << "the first call of a day counts alone";
}

TEST_F(Spend, FailedWriteKeepsTheMeterWorking)
{
    // The folder makes each write to that path fail, while the totals and the cap in memory must
    // go on working.
    QDir().mkpath(file()); // a folder where the file belongs
    SpendMeter meter(platform);
    meter.record("google/gemini-3.7-flash", 1000, 200);
    meter.setDailyCapUSD(1);
    EXPECT_DOUBLE_EQ(meter.todayUSD(), 0.0015);
    EXPECT_DOUBLE_EQ(meter.dailyCapUSD(), 1.0);
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

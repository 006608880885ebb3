/*
 * Runs the mission store inside a controller over real files in a config folder, and checks what
 * it keeps in memory, saves, logs and announces. Changes go in through calls such as upsert(),
 * activate() and record(); results are read back from the store, from the controller's log and
 * activity lists, and from the JSON files. restart() builds controller and store again from those
 * files, which is how saving and loading are tested. Time comes from a test clock and a test
 * delay, so days, timers and timeouts pass only when a test moves them.
 */
#include "core/ControllerEnv.h"
#include "fakes/Printers.h"
#include "fakes/FakeChatServer.h"
#include "intel/CloudAnalyst.h"
#include "intel/SpendMeter.h"
#include "missions/MissionAutoConfig.h"
#include "missions/MissionStore.h"
#include "platform/SmallFile.h"
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using R = MissionSpec::Readout;

// A controller whose mission store is wired to it, over a fresh config folder.
class Store : public ControllerEnv
{
protected:
    void SetUp() override
    {
        // The base set-up comes first; restart() builds on the folder and clock it prepares.
        ControllerEnv::SetUp();
        restart();
    }
    // A new controller and store reading the files, as a relaunch would.
    MissionStore &restart()
    {
        make();
        // The store gets its way back to the controller only now, so trouble met while loading
        // cannot be logged at once; autoConfigurePending() reports it later.
        manager->mission()->manager = manager.get();
        return store();
    }
    // Looked up on every call because restart() replaces the store; a reference kept across a
    // restart would be stale.
    MissionStore &store() { return *manager->mission(); }
    QString path(const QString &name) const { return places.configFile(name); }
    // A file that cannot be read gives empty bytes, just like an empty file; use QFile::exists()
    // where the difference matters.
    QByteArray bytes(const QString &name) const { return readSmallFile(path(name), 1 << 22).value_or(QByteArray()); }
    // Broken JSON, or an array at the top, gives an empty object, so a missing key and a damaged
    // file look the same here.
    QJsonObject json(const QString &name) const { return QJsonDocument::fromJson(bytes(name)).object(); }
    // A failed ASSERT leaves only this helper: the test is marked as failed but runs on.
    void write(const QString &name, const QByteArray &content) { ASSERT_TRUE(writeFileAtomically(path(name), content)); }
    // The log is newest first, so first() is the latest line. An empty log gives an empty string.
    QString lastLog() const { return manager->log().isEmpty() ? QString() : manager->log().first().text; }
    QString lastActivity() const { return manager->activity().isEmpty() ? QString() : manager->activity().first().text; }
    QStringList ids() const
    {
        QStringList out;
        for (const MissionSpec &m : manager->mission()->missions())
            out << m.id;
        return out;
    }
    static QStringList templateIDs()
    {
        QStringList out;
        for (const MissionSpec &m : MissionSpec::templates())
            out << m.id;
        return out;
    }
    // An unknown id gives a default mission instead of an error, so a missing mission shows up as
    // wrong field values.
    MissionSpec find(const QString &id) const
    {
        for (const MissionSpec &m : manager->mission()->missions())
            if (m.id == id)
                return m;
        return {};
    }
    // Searches the whole log, for lines that later ones may have pushed down from the top.
    bool logged(const QString &line) const
    {
        return std::any_of(manager->log().cbegin(), manager->log().cend(), [&](const LogEntry &e) { return e.text == line; });
    }
    // Leaves autoConfigured unset, so a mission with a directive that is not blank still waits for
    // auto-configuration.
    static MissionSpec userMission(const QString &id, const QString &directive)
    {
        MissionSpec m;
        m.id = id;
        m.name = "Mine " + id;
        m.icon = "scope";
        m.directive = directive;
        m.alertOnMatch = true;
        m.captureOnMatch = true;
        return m;
    }
};

TEST_F(Store, FirstStartWritesTheTemplates)
{
    EXPECT_EQ(ids(), templateIDs());
    EXPECT_EQ(store().activeID(), "builtin.general");
    EXPECT_EQ(store().watcherModel(), "z-ai/glm-5.3-flash");
    EXPECT_EQ(store().adjudicatorModel(), "google/gemini-3.7-flash");
    EXPECT_TRUE(store().useAdjudicator());
    EXPECT_EQ(json("missions.json").value("missions").toArray().size(), 10);
    EXPECT_EQ(json("missions.json").value("active").toString(), "builtin.general");
    // The default models apply without a file, and starting up alone does not create one.
    EXPECT_FALSE(QFile::exists(path("models.json")));
    EXPECT_TRUE(bytes("missions.json").contains("\n    ")) << "pretty-printed";
    ASSERT_NE(store().spend(), nullptr);
}

TEST_F(Store, StoredLibraryIsMergedWithTheTemplates)
{
    QJsonObject changed = MissionSpec::templates()[3].toJson();
    changed.insert("name", "Burglar Alarm");
    // Four entries, of which three survive: the one with readout "timer" fails to decode and is
    // dropped by itself, without making the rest unusable.
    const QJsonArray stored{
        userMission("A", "count the jars").toJson(),
        changed,
        QJsonObject{{"id", "BROKEN"}, {"readout", "timer"}},
        MissionSpec::templates()[0].toJson(),
    };
    write("missions.json", QJsonDocument(QJsonObject{{"missions", stored}, {"active", "BROKEN"}}).toJson());
    const QByteArray before = bytes("missions.json");
    restart();
    // Stored missions keep their stored order, then the absent templates follow in template order:
    // 3 stored and 8 added make 11.
    QStringList expected{"A", "builtin.intruder", "builtin.general"};
    for (const QString &id : templateIDs())
        if (!expected.contains(id))
            expected << id;
    EXPECT_EQ(ids(), expected);
    EXPECT_EQ(store().missions()[1].name, "Burglar Alarm") << "a stored template keeps its stored fields";
    // The fallback when loading is General Watch, although "A" stands first in this library.
    EXPECT_EQ(store().activeID(), "builtin.general") << "the active mission failed to decode";
    EXPECT_EQ(bytes("missions.json"), before) << "loading writes nothing";

    write("missions.json", QJsonDocument(QJsonObject{{"missions", stored}, {"active", "A"}}).toJson());
    restart();
    EXPECT_EQ(store().active().name, "Mine A");
}

TEST_F(Store, UnusableLibraryIsKeptAsideNotOverwritten)
{
    struct Row
    {
        const char *name;
        QByteArray content;
    };
    // Each of these makes the file unusable as a whole. The last row marks the border: a list
    // member that is no object condemns the file, while an object that fails to decode only loses
    // itself.
    const Row rows[] = {
        {"not json", "{\"missions\": [ {\"id\": \"A\", \"name\": \"Mine\"} "},
        {"array at the top", R"([{"id":"A"}])"},
        {"empty object", "{}"},
        {"missions missing", R"({"active":"A"})"},
        {"missions not a list", R"({"missions":{"id":"A"}})"},
        {"a member that is no object", R"({"missions":[{"id":"A","name":"Mine"}, 5]})"},
    };
    for (const Row &r : rows) {
        // Removes the whole config folder. The clock stands still between rows, so every row uses
        // the same name for the file kept aside, and the previous one must be gone.
        QDir(path("")).removeRecursively();
        write("missions.json", r.content);
        restart();
        EXPECT_EQ(ids(), templateIDs()) << r.name;
        const QString aside = path("missions.json.unreadable-20260314-120000");
        EXPECT_EQ(readSmallFile(aside), r.content) << r.name << ": the operator's file is kept";
        // After the move, a new library with the ten templates is written under the usual name.
        EXPECT_EQ(json("missions.json").value("missions").toArray().size(), 10) << r.name;
        store().autoConfigurePending(); // boot: the controller is there to hear of it
        EXPECT_EQ(lastLog(), "MISSIONS FILE UNREADABLE — KEPT AS missions.json.unreadable-20260314-120000, "
                             "USING BUILT-IN MISSIONS")
            << r.name;
        EXPECT_EQ(manager->log().first().level, LogEntry::Level::warn);
    }

    // A folder in the file's place is moved aside the same way.
    QDir(path("")).removeRecursively();
    // Makes missions.json itself a folder; the inner one shows later that the content moved along.
    QDir().mkpath(path("missions.json/inner"));
    restart();
    EXPECT_EQ(ids(), templateIDs());
    EXPECT_TRUE(QFileInfo(path("missions.json.unreadable-20260314-120000/inner")).isDir());
}

TEST_F(Store, UnusableLibraryThatCannotBeMovedIsNeverWrittenOver)
{
    const QByteArray damaged = R"({"missions":[{"id":"A","name":"Mine","directive":"count the jars"}, "x"]})";
    write("missions.json", damaged);
    // The name it would be moved to is taken by a folder that is not empty.
    QDir().mkpath(path("missions.json.unreadable-20260314-120000/taken"));
    restart();
    EXPECT_EQ(ids(), templateIDs());
    // Three different ways of changing the library. The changes work in memory, but none of them
    // may save while the damaged file is still in place.
    store().activate("builtin.pets");
    store().upsert(userMission("B", "watch the jars"));
    store().duplicate("builtin.item");
    EXPECT_EQ(bytes("missions.json"), damaged);
    store().autoConfigurePending();
    // Searched for in the whole log, because configuring mission "B" can add lines after the
    // warning.
    EXPECT_TRUE(logged("MISSIONS FILE UNREADABLE — LEFT IN PLACE, MISSION CHANGES NOT SAVED THIS RUN"));
    EXPECT_EQ(bytes("missions.json"), damaged) << "nor by the configuration of the new mission";
}

TEST_F(Store, ModelSettings)
{
    struct Row
    {
        const char *name;
        QByteArray content;
        QString watcher, adjudicator;
        bool escalate;
        bool rewritten;
    };
    // A model name is taken as it stands, even an unlisted one. Values of the wrong type, or a
    // file that is no object, give the defaults, and then the file is left exactly as it was.
    const Row rows[] = {
        {"all set", R"({"watcher":"qwen/qwen3.7-flash","adjudicator":"x/unlisted","useAdjudicator":false})",
         "qwen/qwen3.7-flash", "x/unlisted", false, true},
        {"wrong types", R"({"watcher":5,"adjudicator":null,"useAdjudicator":"no"})", "z-ai/glm-5.3-flash",
         "google/gemini-3.7-flash", true, false},
        {"not an object", R"(["qwen/qwen3.7-flash"])", "z-ai/glm-5.3-flash", "google/gemini-3.7-flash", true, false},
    };
    for (const Row &r : rows) {
        write("models.json", r.content);
        restart();
        EXPECT_EQ(store().watcherModel(), r.watcher) << r.name;
        EXPECT_EQ(store().adjudicatorModel(), r.adjudicator) << r.name;
        EXPECT_EQ(store().useAdjudicator(), r.escalate) << r.name;
        EXPECT_EQ(bytes("models.json") != r.content, r.rewritten) << r.name;
    }
    // The last row left the defaults in force, so changing one setting must write all three, the
    // two untouched ones with their default values.
    store().setAdjudicatorModel("google/gemini-3.5-flash");
    EXPECT_EQ(json("models.json"), (QJsonObject{{"watcher", "z-ai/glm-5.3-flash"},
                                                {"adjudicator", "google/gemini-3.5-flash"},
                                                {"useAdjudicator", true}}));
}

TEST_F(Store, ActivateUpsertDeleteDuplicate)
{
    QSignalSpy changed(&store(), &MissionStore::missionChanged);
    // Activating the mission that is already active, or an unknown id, does nothing: no log line
    // and no signal.
    store().activate("builtin.general");
    store().activate("no.such.mission");
    EXPECT_TRUE(manager->log().isEmpty());
    EXPECT_EQ(changed.size(), 0);

    store().activate("builtin.vehicle");
    EXPECT_EQ(lastLog(), "MISSION ARMED — VEHICLE & GATE");
    EXPECT_EQ(lastActivity(), "Mission set: Vehicle & Gate. Counting vehicles.");
    EXPECT_EQ(json("missions.json").value("active").toString(), "builtin.vehicle");
    // Arming a mission also saves the tally state under its id; a restart compares that id before
    // it restores anything.
    EXPECT_EQ(json("mission-state.json").value("mission").toString(), "builtin.vehicle");
    EXPECT_EQ(changed.size(), 1);
    store().activate("builtin.pets");
    EXPECT_EQ(lastActivity(), "Mission set: Pet Care. Watching continuously.");

    // Editing the active mission announces it; editing another says nothing.
    const qsizetype logged = manager->log().size();
    MissionSpec cats = userMission("C", "बिल्ली को देखो");
    store().upsert(cats);
    EXPECT_EQ(manager->log().size(), logged);
    MissionSpec pets = store().active();
    pets.name = "पालतू देखभाल";
    store().upsert(pets);
    EXPECT_EQ(lastLog(), "MISSION UPDATED — पालतू देखभाल");
    // One signal each for arming Vehicle & Gate, arming Pet Care and editing the active mission.
    // Adding "C" sent none.
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(store().missions()[5].name, "पालतू देखभाल") << "replaced in place";

    // The copy gets its own id, goes to the end and is no longer built in, which makes it
    // deletable. It stays marked as configured, so its fields are not derived again.
    const std::optional<MissionSpec> copy = store().duplicate("builtin.item");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Item Spotter (copy)");
    EXPECT_FALSE(copy->builtIn);
    EXPECT_TRUE(copy->autoConfigured);
    EXPECT_FALSE(copy->needsAutoConfig());
    EXPECT_NE(copy->id, "builtin.item");
    EXPECT_EQ(store().missions().last(), *copy);
    EXPECT_FALSE(store().duplicate("nope"));

    store().deleteMission("builtin.item");
    EXPECT_TRUE(ids().contains("builtin.item")) << "built-in missions stay";

    store().activate("C");
    // Leaves one match behind, so that the empty event list below proves that the switch to
    // another mission cleared it.
    store().record(true, "cat", 0, 3, "NET-01", std::nullopt);
    store().deleteMission("C");
    EXPECT_FALSE(ids().contains("C"));
    EXPECT_EQ(store().activeID(), "builtin.general") << "the first mission of the library";
    EXPECT_TRUE(store().events().isEmpty());
    EXPECT_EQ(lastActivity(), "Mission set: General Watch. Watching continuously.");
    // The deletion must reach the file as well, or the mission would be back after a restart.
    EXPECT_FALSE(json("missions.json").value("missions").toArray().contains(cats.toJson()));
}

TEST_F(Store, AnimalsAndAlertKeywords)
{
    struct Row
    {
        QString directive;
        bool animals;
    };
    // A blank directive is judged by General Watch's text instead. "CATERING" matches because it
    // contains "cat", whatever the case.
    const Row rows[] = {
        {"", true}, // General Watch's directive mentions animals
        {"   ", true},
        {"Watch the front door.", false},
        {"Is the CATERING van here?", true}, // plain substring match
        {"कुत्ता सोफ़े पर तो नहीं?", true},
        {"मेरी बिल्ली कहाँ है", true},
        {"दरवाज़े पर कौन है", false},
    };
    for (const Row &r : rows) {
        // The id is the same in every row, so each pass replaces the mission; after the first pass
        // it is already active.
        MissionSpec m = userMission("A", r.directive);
        store().upsert(m);
        store().activate("A");
        EXPECT_EQ(store().tracksAnimals(), r.animals) << r.directive.toStdString();
    }

    store().activate("builtin.vehicle");
    // Keywords are lower case and keep the order of the directive. The shortest ones here have
    // five letters, such as "plate".
    EXPECT_EQ(store().alertKeywords(), QStringList({"driveway", "every", "vehicle", "arrives", "leaves", "colour",
                                                    "plate", "legible", "whether", "direction", "parked", "moved",
                                                    "arrival"}));
    store().activate("builtin.delivery");
    const QStringList delivery = store().alertKeywords();
    // Fourteen is the upper limit; words beyond it are cut off at the end, not chosen by
    // importance.
    EXPECT_EQ(delivery.size(), 14);
    EXPECT_FALSE(delivery.contains("visible")) << "the fifteenth is dropped";
    EXPECT_EQ(delivery.first(), "deliveries");

    store().upsert(userMission("H", "प्रतिबंधित क्षेत्र में घुसपैठिया, घुसपैठिया"));
    store().activate("H");
    // Whole Devanagari words, measured in user-perceived characters: क्षेत्र
    // has seven code units but two characters.
    EXPECT_EQ(store().alertKeywords(), QStringList({"प्रतिबंधित", "घुसपैठिया"}));
}

TEST_F(Store, AutoConfigureAppliesTheDerivedFields)
{
    MissionSpec gaming = userMission("G", "How long does he play on the PlayStation?");
    MissionSpec written = userMission("W", "count bottles, bottles and jars on the shelf tonight");
    written.countRule = "Each bottle put on the shelf.";
    MissionSpec blank = userMission("B", "Count the cars and tell me how long they stay");
    // A rule of nothing but blanks counts as not written, so it is replaced, unlike the one of
    // "W".
    blank.countRule = " \t ";
    for (const MissionSpec &m : {gaming, written, blank})
        store().upsert(m);
    // Adding missions does not configure them. After the restart they come from the file, still
    // unconfigured, and autoConfigurePending() has to find them there.
    restart();
    store().autoConfigurePending(); // no key: the heuristic answers
    // The results arrive through the event loop, so the test has to wait for all three.
    ASSERT_TRUE(waitUntil([&] { return find("G").autoConfigured && find("W").autoConfigured && find("B").autoConfigured; }));
    const MissionSpec g = find("G");
    EXPECT_EQ(g.name, "Gaming Time");
    EXPECT_EQ(g.icon, "gamecontroller");
    EXPECT_EQ(g.readout, R::duration);
    EXPECT_EQ(g.countLabel, std::optional<QString>("PLAY TIME"));
    EXPECT_EQ(g.countRule, "The timer runs while the activity is visibly happening and stops when it is not.");
    EXPECT_TRUE(g.alertOnMatch) << "fields the configuration does not derive stay";
    EXPECT_EQ(find("W").countRule, "Each bottle put on the shelf.") << "a written rule stays";
    // The verb "count", the second "bottles", the small words and "tonight" do not reach the name.
    EXPECT_EQ(find("W").name, "Bottles Jars Shelf");
    EXPECT_EQ(find("B").countRule,
              "The timer runs while the activity is visibly happening and stops when it is not.");
    EXPECT_EQ(store().activeID(), "builtin.general") << "none of them was active";
    EXPECT_TRUE(manager->log().size() >= 3);
    // All lines are collected because the order in which the three missions finish is not what is
    // tested here.
    QStringList lines;
    for (const LogEntry &e : manager->log())
        lines << e.text;
    EXPECT_TRUE(lines.contains("MISSION CONFIGURED — GAMING TIME · PLAY TIME"));
    EXPECT_TRUE(lines.contains("MISSION CONFIGURED — BOTTLES JARS SHELF · COUNT"));
    // Added missions go to the end, so index 10, right after the ten templates, is "G".
    EXPECT_TRUE(json("missions.json").value("missions").toArray()[10].toObject().value("autoConfigured").toBool());

    MissionSpec plain = userMission("P", "Watch the aquarium filter");
    store().upsert(plain);
    // With true, the mission is also armed once its configuration arrives, which is why the wait
    // looks at the active id.
    store().autoConfigure(plain, true);
    ASSERT_TRUE(waitUntil([&] { return store().activeID() == "P"; }));
    EXPECT_EQ(store().active().name, "Aquarium Filter");
    EXPECT_EQ(store().active().countLabel, std::nullopt);
    EXPECT_TRUE(lines.size() > 0);
    // Without a label, the line ends after the name and has no "·" part.
    EXPECT_EQ(lastLog(), "MISSION CONFIGURED — AQUARIUM FILTER");
}

// While the cloud is still thinking, the operator deletes or rewrites the
// mission: the late result must neither bring it back nor undo the edit.
TEST_F(Store, LateConfigurationNeverResurrectsOrClobbers)
{
    FakeChatServer server;
    ASSERT_TRUE(server.listen());
    // The server takes requests but never answers, which holds all three configurations open until
    // the timeout.
    server.setSilent(true);
    defaults->set("openRouterURL", server.baseURL());
    // With a key in place the cloud is asked first; without one the heuristic would answer at once
    // and leave no gap for the edits.
    write("openrouter.key", "sk-test");

    MissionSpec gone = userMission("GONE", "count the cars");
    MissionSpec rewritten = userMission("REWRITTEN", "count the cars");
    MissionSpec edited = userMission("EDITED", "how long does the cat sleep");
    for (const MissionSpec &m : {gone, rewritten, edited})
        store().upsert(m);
    store().autoConfigure(gone, true);
    store().autoConfigure(rewritten, true);
    store().autoConfigure(edited, false);
    // All requests must be under way before the edits, or the edits would not come in the middle
    // of a configuration.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 3; }));

    store().deleteMission("GONE");
    // The three were added in order, so with "GONE" deleted, "REWRITTEN" is second to last and
    // "EDITED" last. The id check below guards this indexing.
    MissionSpec r = store().missions()[store().missions().size() - 2];
    ASSERT_EQ(r.id, "REWRITTEN");
    // A new directive makes the pending result worthless, since it was derived from the old text.
    r.directive = "watch the gate";
    store().upsert(r);
    MissionSpec e = store().missions().last();
    // Here the directive stays, so the result still applies, but to the mission as it is now: the
    // derived name replaces "Naps", while alertOnMatch, which is not derived, keeps this edit.
    e.alertOnMatch = false;
    e.name = "Naps";
    store().upsert(e);
    const qsizetype logged = manager->log().size();

    delay.advance(MissionAutoConfig::timeoutSeconds); // the cloud times out: the heuristic answers
    ASSERT_TRUE(waitUntil([&] { return store().missions().last().autoConfigured; }));
    // The wait above only covers "EDITED"; this gives the late results of the other two a chance
    // to do harm before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ids().contains("GONE"));
    // Both "GONE" and "REWRITTEN" were to be armed on completion, but a discarded result must not
    // arm anything.
    EXPECT_EQ(store().activeID(), "builtin.general");
    const MissionSpec nowRewritten = store().missions()[store().missions().size() - 2];
    EXPECT_EQ(nowRewritten.directive, "watch the gate");
    EXPECT_FALSE(nowRewritten.autoConfigured);
    EXPECT_EQ(nowRewritten.name, "Mine REWRITTEN");
    const MissionSpec nowEdited = store().missions().last();
    EXPECT_EQ(nowEdited.name, "Sleep Watch");
    EXPECT_FALSE(nowEdited.alertOnMatch) << "the operator's edit made meanwhile stays";
    // Exactly one new line: the two discarded results are not logged either.
    EXPECT_EQ(manager->log().size(), logged + 1);
    EXPECT_EQ(lastLog(), "MISSION CONFIGURED — SLEEP WATCH · SLEEP");
}

TEST_F(Store, ClockOfADurationMission)
{
    MissionSpec play = userMission("PLAY", "how long does he play");
    play.name = "Gaming Time";
    play.readout = R::duration;
    play.countLabel = "PLAY TIME";
    store().upsert(play);
    store().activate("PLAY");
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(9, 59, 0)));
    store().record(false, "", 0, 1, "NET-01", std::nullopt);
    EXPECT_EQ(store().durationSeconds(), 0) << "a non-match while stopped changes nothing";
    EXPECT_TRUE(store().events().isEmpty());

    clock.set(QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0)));
    // A blank subject is replaced by the mission's name in the event.
    store().record(true, " \t", 0, 4, "NET-01", std::nullopt);
    EXPECT_EQ(lastLog(), "TIMER STARTED — PLAY TIME");
    EXPECT_EQ(store().events().first().subject, "Gaming Time");
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(10, 2, 0)));
    const qsizetype logged = manager->log().size();
    store().record(true, "boy with controller", 0, 4, "NET-01", std::nullopt);
    EXPECT_EQ(manager->log().size(), logged) << "a running clock logs nothing more";
    EXPECT_EQ(store().events().size(), 2);
    // liveDuration() includes the stretch still running: 10:00 to 10:02 is 120 seconds.
    EXPECT_DOUBLE_EQ(store().liveDuration(), 120);

    clock.set(QDateTime(QDate(2026, 3, 14), QTime(10, 5, 3)));
    // The first verdict without a match stops the clock and books the stretch: 10:00:00 to
    // 10:05:03 is 303 seconds, or 5m 3s. The new total is saved at once.
    store().record(false, "", 0, 1, "NET-01", std::nullopt);
    EXPECT_DOUBLE_EQ(store().durationSeconds(), 303);
    EXPECT_FALSE(store().runningSince());
    EXPECT_EQ(lastActivity(), "That's 5m 3s of gaming time today.");
    EXPECT_DOUBLE_EQ(json("mission-state.json").value("duration").toDouble(), 303);

    // A label-less duration mission names itself when the timer starts.
    play.countLabel = "";
    store().upsert(play);
    // An empty label does not keep a timer from running, whereas a counting mission without one
    // never counts.
    store().record(true, "x", 0, 1, "NET-01", std::nullopt);
    EXPECT_EQ(lastLog(), "TIMER STARTED — GAMING TIME");
}

// The time shown is the time that passed: setting the system's time while
// the clock runs neither adds to it nor takes it away.
TEST_F(Store, ARunningClockCountsTheTimeThatPassedWhateverTheWallClockSays)
{
    MissionSpec play = userMission("PLAY", "how long does he play");
    play.name = "Gaming Time";
    play.readout = R::duration;
    // The wall clock alone would give 100 seconds plus the jump: -500, 700 or 3700.
    for (const double jump : {-600.0, 600.0, 3600.0}) {
        SCOPED_TRACE(jump);
        restart();
        store().upsert(play);
        store().activate("PLAY");
        // The 100 seconds of the pass before belong to the same day and mission, so the restart
        // brings them back; they must be cleared for the sums below.
        store().resetTally();
        store().record(true, "boy with controller", 0, 1, "NET-01", std::nullopt);
        clock.advance(50);
        // step() shifts only the time of day, while advance() lets time really pass. So 50 + 50
        // gives 100 seconds for every jump.
        clock.step(jump);
        clock.advance(50);
        EXPECT_DOUBLE_EQ(store().liveDuration(), 100);
        store().record(false, "", 0, 1, "NET-01", std::nullopt);
        EXPECT_DOUBLE_EQ(store().durationSeconds(), 100);
        EXPECT_EQ(lastActivity(), "That's 1m 40s of gaming time today.");
    }
}

TEST_F(Store, TallyOfACountingMission)
{
    store().activate("builtin.entries");
    store().record(false, "two people", 2, 3, "NET-01", std::nullopt);
    EXPECT_EQ(store().count(), 2) << "a delta counts whether or not it matched";
    EXPECT_EQ(store().sessionCount(), 2);
    EXPECT_TRUE(store().events().isEmpty());
    EXPECT_EQ(json("mission-state.json").value("count").toInt(), 2);
    // A negative delta is ignored and takes nothing off the tally, but the match itself is still
    // recorded as an event.
    store().record(true, "man with a bag", -3, 3, "NET-01", std::nullopt);
    EXPECT_EQ(store().count(), 2);

    for (int i = 0; i < 41; ++i) {
        clock.advance(1);
        store().record(true, QString("visitor %1").arg(i), 1, 3, "NET-01", QUuid::createUuid());
    }
    // 42 matches came in, the man with the bag and 41 visitors, and the list holds 40. So the man
    // and "visitor 0" are gone, while the count goes on: 2 + 41 = 43.
    EXPECT_EQ(store().events().size(), 40);
    EXPECT_EQ(store().events().first().subject, "visitor 40");
    EXPECT_EQ(store().events().last().subject, "visitor 1") << "the oldest two are gone";
    EXPECT_EQ(store().count(), 43);

    store().resetTally();
    EXPECT_EQ(store().count(), 0);
    EXPECT_EQ(store().sessionCount(), 0);
    EXPECT_EQ(store().events().size(), 40) << "matches stay";
    EXPECT_EQ(lastLog(), "TALLY RESET — ENTRIES");
    store().activate("builtin.general");
    store().resetTally();
    // A mission without a label is called MISSION in this line.
    EXPECT_EQ(lastLog(), "TALLY RESET — MISSION");

    // A counting mission with an empty label never counts.
    MissionSpec m = userMission("E", "count");
    m.readout = R::count;
    m.countLabel = "";
    store().upsert(m);
    store().activate("E");
    store().record(true, "x", 3, 3, "NET-01", std::nullopt);
    EXPECT_EQ(store().count(), 0);
}

TEST_F(Store, NewDayStartsAFreshTally)
{
    MissionSpec play = userMission("PLAY", "how long");
    play.readout = R::duration;
    play.countLabel = "PLAY TIME";
    store().upsert(play);
    store().activate("PLAY");
    store().record(true, "x", 0, 1, "NET-01", std::nullopt);
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(23, 0)));
    // Books the first stretch, and the next call opens a second one. At midnight there is thus
    // both a booked total and a running clock to clear.
    store().record(false, "x", 0, 1, "NET-01", std::nullopt);
    store().record(true, "x", 0, 1, "NET-01", std::nullopt); // running into midnight

    // After midnight the loop's pass rolls the day before any verdict comes.
    QSignalSpy counted(&store(), &MissionStore::durationSecondsChanged);
    clock.set(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1)));
    // No verdict arrives here, so the controller's pass alone has to notice the new date.
    QCoro::waitFor(manager->tick());
    EXPECT_EQ(store().durationSeconds(), 0);
    EXPECT_FALSE(store().runningSince()) << "the unfinished stretch is dropped, not split";
    EXPECT_EQ(counted.size(), 1);
    EXPECT_EQ(store().tallyDay(), "20260315");
    EXPECT_EQ(json("mission-state.json").value("day").toString(), "20260315");
    EXPECT_EQ(store().events().size(), 2) << "matches stay";

    store().activate("builtin.entries");
    store().record(true, "x", 2, 1, "NET-01", std::nullopt);
    clock.set(QDateTime(QDate(2026, 3, 16), QTime(8, 0)));
    store().record(true, "x", 1, 1, "NET-01", std::nullopt);
    // The 2 from the day before are dropped before the new 1 is added. The session count ignores
    // the date and reaches 2 + 1 = 3.
    EXPECT_EQ(store().count(), 1) << "the first verdict of a day rolls it too";
    EXPECT_EQ(store().sessionCount(), 3);
}

TEST_F(Store, RestartRestoresOnlyTheSameDayAndMission)
{
    store().activate("builtin.entries");
    store().record(true, "x", 5, 1, "NET-01", std::nullopt);
    EXPECT_EQ(restart().count(), 5);
    // The session count starts at zero with each launch and is not restored with the day's count.
    EXPECT_EQ(store().sessionCount(), 0);

    clock.set(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
    EXPECT_EQ(restart().count(), 0) << "another day";

    // Back to the day named in the file, so that only the mission differs and can be the reason
    // for the zero.
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(13, 0)));
    write("mission-state.json", R"({"day":"20260314","count":5,"duration":9,"mission":"builtin.pets"})");
    EXPECT_EQ(restart().count(), 0) << "another mission";

    struct Row
    {
        const char *name;
        QByteArray state;
        qint64 count;
        double duration;
    };
    // Each value is judged by itself: with a duration beyond a day, the count of 1 is still
    // restored. A text, negative or fractional count becomes 0 and is not rounded, while a
    // duration may have a fraction.
    const Row rows[] = {
        {"as saved", R"({"day":"20260314","count":5,"duration":120.5,"mission":"builtin.entries"})", 5, 120.5},
        {"wrong types", R"({"day":"20260314","count":"5","duration":"1","mission":"builtin.entries"})", 0, 0},
        {"fractional count", R"({"day":"20260314","count":2.5,"duration":0,"mission":"builtin.entries"})", 0, 0},
        {"negative", R"({"day":"20260314","count":-4,"duration":-60,"mission":"builtin.entries"})", 0, 0},
        {"beyond a day", R"({"day":"20260314","count":1,"duration":1e12,"mission":"builtin.entries"})", 1, 0},
        {"not json", R"({"day":"20260314","count":1,)", 0, 0},
    };
    for (const Row &r : rows) {
        write("mission-state.json", r.state);
        restart();
        EXPECT_EQ(store().count(), r.count) << r.name;
        EXPECT_DOUBLE_EQ(store().durationSeconds(), r.duration) << r.name;
        EXPECT_FALSE(MissionStore::formatDuration(store().liveDuration()).isEmpty());
    }
}

TEST(MissionClock, FormatDuration)
{
    struct Row
    {
        double seconds;
        const char *text;
    };
    // Seconds are cut, not rounded, and disappear once there are hours: 7322 = 2 × 3600 + 2 × 60 +
    // 2 gives "2h 2m". Negative and non-finite values give "0s". Huge values are capped, as 1e300
    // would not fit into an integer; the text shown for it is that of 1e15 seconds.
    const Row rows[] = {
        {0, "0s"},           {59.9, "59s"},         {61, "1m 1s"},
        {303, "5m 3s"},      {3600, "1h 0m"},       {7322, "2h 2m"},
        {-5, "0s"},          {std::nan(""), "0s"},  {INFINITY, "0s"},
        {-INFINITY, "0s"},   {1e9, "277777h 46m"},  {1e300, "277777777777h 46m"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MissionStore::formatDuration(r.seconds), r.text) << r.seconds;
}

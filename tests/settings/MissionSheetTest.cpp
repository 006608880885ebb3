/*
 * Drives the mission editor's model as an operator would and checks it against the store beneath
 * it. Edits stay in a draft held by the model; saving and re-reading put it in the store, where
 * configuration later fills in title, icon and readout, and a follow-up brings the result back
 * into the draft. Configuration ends after save() has returned, so the tests wait on a condition
 * or run the event loop before checking its outcome. Two tests point configuration at a silent
 * chat server, so that the operator's actions fall while a request is still open.
 */
#include "core/ControllerEnv.h"
#include "fakes/FakeChatServer.h"
#include "missions/MissionAutoConfig.h"
#include "missions/MissionStore.h"
#include "platform/SmallFile.h"
#include "ui/screens/MissionSheetModel.h"
#include <QSignalSpy>

using R = MissionSpec::Readout;

// The editor's controller over a real store in a fresh HOME with no key, so
// configuration takes the heuristic path.
class Sheet : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        start();
    }
    // The model is built on a reference to the store reached through manager, so the old model
    // goes before make() and the new one is built after it. Another order could leave the model on
    // a store that is no longer the manager's.
    void start()
    {
        sheet.reset();
        make();
        // The store gets its pointer back to the manager before the model is built and shown, so
        // nothing the model does can find it unset.
        manager->mission()->manager = manager.get();
        sheet = std::make_unique<MissionSheetModel>(store());
        sheet->shown();
    }
    MissionStore &store() { return *manager->mission(); }
    // Returns a copy, which stays valid while the store changes but does not follow it: call again
    // after each wait. An unknown id gives an empty optional, so check it before dereferencing
    // unless the mission must be there.
    std::optional<MissionSpec> find(const QString &id) const
    {
        for (const MissionSpec &m : manager->mission()->missions())
            if (m.id == id)
                return m;
        return std::nullopt;
    }
    qsizetype count() const { return manager->mission()->missions().size(); }
    const MissionSheetModel::Row *row(const QString &id) const
    {
        // The list is static so that the returned pointer outlives the call. The next call
        // replaces the list, so use one result before asking for another row and never keep two
        // side by side.
        static QList<MissionSheetModel::Row> rows;
        rows = sheet->rows();
        for (const auto &r : rows)
            if (r.spec.id == id)
                return &r;
        return nullptr;
    }

    // Destroyed before the members inherited from ControllerEnv, because a derived class's own
    // members go first.
    std::unique_ptr<MissionSheetModel> sheet;
};

TEST_F(Sheet, OpeningShowsTheActiveMissionArmedAndAnEditUnsaved)
{
    EXPECT_EQ(sheet->draft().id, "builtin.general");
    EXPECT_FALSE(sheet->dirty());
    EXPECT_EQ(sheet->armLabel(), "ARMED");
    EXPECT_FALSE(sheet->saveEnabled());
    EXPECT_FALSE(sheet->deleteShown()) << "a built-in is never deleted";
    // An assertion, not an expectation: the lines after it dereference the row.
    ASSERT_NE(row("builtin.general"), nullptr);
    EXPECT_TRUE(row("builtin.general")->selected);
    EXPECT_TRUE(row("builtin.general")->active);

    const QString name = sheet->draft().name;
    sheet->edit(&MissionSpec::name, name);
    EXPECT_FALSE(sheet->dirty()) << "writing the value already there is no edit";
    sheet->edit(&MissionSpec::name, name + "!");
    EXPECT_TRUE(sheet->dirty());
    EXPECT_EQ(sheet->armLabel(), "SAVE & ARM");
    EXPECT_TRUE(sheet->saveEnabled());
    EXPECT_EQ(find("builtin.general")->name, name) << "nothing reaches the store before SAVE";

    sheet->loadDraft("builtin.general"); // the same row again drops the edit
    EXPECT_FALSE(sheet->dirty());
    EXPECT_EQ(sheet->draft().name, name);
    EXPECT_EQ(sheet->armLabel(), "ARMED");

    // The value is back where it began, yet the draft counts as edited: a change sets the flag,
    // and it is not worked out by comparing with the stored mission. save() does compare, as
    // SavingBuiltInsAndOperatorsMissions shows.
    sheet->toggle(&MissionSpec::alertOnMatch);
    sheet->toggle(&MissionSpec::alertOnMatch);
    EXPECT_TRUE(sheet->dirty()) << "toggling twice still shows UNSAVED";

    const MissionSpec before = sheet->draft();
    // An unknown id must leave both the draft and its unsaved mark alone. The draft is dirty at
    // this point, so a load that wrongly cleared the mark would show.
    sheet->loadDraft("no such mission");
    EXPECT_EQ(sheet->draft(), before);
    EXPECT_TRUE(sheet->dirty());
}

TEST_F(Sheet, BlankNameIsReadFromTheDirective)
{
    for (const QString &blank : {QString(), QString(" \t ")}) {
        sheet->trackSomethingElse();
        EXPECT_TRUE(sheet->dirty());
        EXPECT_TRUE(sheet->directiveFocused());
        EXPECT_TRUE(sheet->deleteShown());
        for (const auto &r : sheet->rows())
            EXPECT_FALSE(r.selected) << "a new draft selects no row";
        sheet->edit(&MissionSpec::name, blank);
        sheet->edit(&MissionSpec::directive, QString("How long does he play on the PlayStation?"));
        // Taken before save(), because the watcher below looks the mission up by it while save()
        // is still running.
        const QString id = sheet->draft().id;
        QStringList shown;
        QStringList stored;
        // Records what the draft and the store hold at the moment of each signal. The first
        // entries prove that the placeholder was shown and stored before configuration replaced
        // it, which a look after the wait would miss.
        const auto watch = QObject::connect(sheet.get(), &MissionSheetModel::draftChanged, [&] {
            shown << sheet->draft().name;
            if (find(id))
                stored << find(id)->name + " " + find(id)->icon + " " + MissionSheetModel::subtitle(*find(id));
        });
        sheet->save(true);
        EXPECT_FALSE(sheet->dirty());
        ASSERT_TRUE(find(id));
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.first(), "Reading your directive…");
        // Name, icon and subtitle joined by spaces: the placeholder title, then "scope", then
        // "CONTINUOUS".
        EXPECT_EQ(stored.first(), "Reading your directive… scope CONTINUOUS");
        ASSERT_TRUE(waitUntil([&] { return sheet->draft().name == "Gaming Time"; }));
        EXPECT_EQ(sheet->draft().icon, "gamecontroller");
        EXPECT_EQ(sheet->draft().readout, R::duration);
        EXPECT_FALSE(sheet->dirty());
        EXPECT_EQ(store().activeID(), id) << "armed once configured";
        EXPECT_EQ(sheet->armLabel(), "ARMED");
        // The watcher refers to locals of this pass of the loop, so it must be gone before they
        // are.
        QObject::disconnect(watch);
    }
}

TEST_F(Sheet, SavingBuiltInsAndOperatorsMissions)
{
    // Changed and changed back: stored as it was and armed, no copy.
    sheet->loadDraft("builtin.intruder");
    const qsizetype n = count();
    const MissionSpec intruder = sheet->draft();
    sheet->edit(&MissionSpec::countRule, intruder.countRule + " x");
    sheet->edit(&MissionSpec::countRule, intruder.countRule);
    sheet->save(true);
    EXPECT_EQ(count(), n);
    EXPECT_EQ(store().activeID(), "builtin.intruder");
    EXPECT_EQ(sheet->draft(), intruder);

    // Changed: the built-in stays, a new mission of the operator's is configured.
    sheet->edit(&MissionSpec::directive, QString("Count the cars in the driveway"));
    // The draft moves to the copy's id during the save, which is why the id is read afterwards.
    sheet->save(false);
    EXPECT_EQ(count(), n + 1);
    EXPECT_EQ(*find("builtin.intruder"), intruder);
    const QString copy = sheet->draft().id;
    EXPECT_NE(copy, "builtin.intruder");
    EXPECT_EQ(copy.size(), 36);
    EXPECT_FALSE(sheet->draft().builtIn);
    EXPECT_TRUE(row(copy)->selected);
    ASSERT_TRUE(waitUntil([&] { return find(copy)->autoConfigured; }));
    EXPECT_EQ(sheet->draft().name, find(copy)->name) << "the follow-up brings the configured mission in";
    EXPECT_EQ(store().activeID(), "builtin.intruder") << "SAVE does not arm";

    // A configured mission with a name is stored as edited.
    sheet->edit(&MissionSpec::directive, QString("Watch the aquarium filter"));
    const QString configuredName = sheet->draft().name;
    sheet->save(false);
    // Gives a follow-up that may be queued its chance to run, so a title wrongly derived again
    // would be caught below.
    QCoreApplication::processEvents();
    EXPECT_EQ(find(copy)->directive, "Watch the aquarium filter");
    EXPECT_EQ(find(copy)->name, configuredName) << "RE-READ, not SAVE, re-derives the title";
    EXPECT_TRUE(find(copy)->autoConfigured);

    // RE-READ does.
    sheet->reconfigure();
    EXPECT_FALSE(sheet->dirty());
    ASSERT_TRUE(waitUntil([&] { return sheet->draft().name == "Aquarium Filter"; }));
    EXPECT_EQ(store().activeID(), "builtin.intruder") << "not active, so not armed by RE-READ";

    // RE-READ on an unedited built-in always makes a copy.
    sheet->loadDraft("builtin.general");
    sheet->reconfigure();
    EXPECT_NE(sheet->draft().id, "builtin.general");
    EXPECT_FALSE(sheet->draft().builtIn);
    // One copy from saving the changed intruder mission and one from re-reading the general one.
    EXPECT_EQ(count(), n + 2);
}

TEST_F(Sheet, DuplicateAndDelete)
{
    sheet->loadDraft("builtin.intruder");
    sheet->edit(&MissionSpec::name, QString("unsaved edit"));
    sheet->duplicateDraft();
    EXPECT_FALSE(sheet->dirty());
    EXPECT_EQ(sheet->draft().name, find("builtin.intruder")->name + " (copy)") << "the stored mission, not the edit";
    EXPECT_FALSE(sheet->draft().builtIn);
    EXPECT_TRUE(sheet->deleteShown());
    const QString copy = sheet->draft().id;

    // A duplicate keeps the configured flag: a save with its name does not configure.
    sheet->edit(&MissionSpec::alertOnMatch, !sheet->draft().alertOnMatch);
    sheet->save(true);
    EXPECT_EQ(store().activeID(), copy);
    EXPECT_EQ(find(copy)->name, sheet->draft().name);

    // Deleting the active mission: the store arms another and the draft follows it.
    sheet->deleteDraft();
    EXPECT_FALSE(find(copy));
    EXPECT_NE(store().activeID(), copy);
    EXPECT_EQ(sheet->draft().id, store().activeID());
    EXPECT_EQ(sheet->armLabel(), "ARMED");

    // A new draft deleted before saving just returns to the active mission.
    const qsizetype n = count();
    // This draft's id is not in the store yet, so duplicating finds nothing to copy and deleting
    // removes nothing: the count stays at n.
    sheet->trackSomethingElse();
    sheet->duplicateDraft();
    EXPECT_TRUE(sheet->dirty()) << "nothing stored to copy";
    sheet->deleteDraft();
    EXPECT_EQ(count(), n);
    EXPECT_EQ(sheet->draft().id, store().activeID());
}

TEST_F(Sheet, FollowUpNeverOverwritesEdits)
{
    FakeChatServer server;
    ASSERT_TRUE(server.listen());
    // With a key present the request goes to this server, and its silence keeps configuration open
    // until the timeout.
    server.setSilent(true);
    defaults->set("openRouterURL", server.baseURL());
    ASSERT_TRUE(writeFileAtomically(places.configFile("openrouter.key"), "sk-test"));
    sheet->trackSomethingElse();
    sheet->edit(&MissionSpec::directive, QString("How long does he play on the PlayStation?"));
    const QString id = sheet->draft().id;
    sheet->save(false);
    // The request must be out before the edit below, or the edit would not fall in the middle of
    // configuration.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    EXPECT_EQ(sheet->draft().name, "Reading your directive…");
    sheet->edit(&MissionSpec::alertOnMatch, false); // edited before configuration lands
    // Moves the delays on by the whole timeout without really waiting. Configuration then falls
    // back to the title the keyless path gives, "Gaming Time".
    delay.advance(MissionAutoConfig::timeoutSeconds);
    ASSERT_TRUE(waitUntil([&] { return find(id)->autoConfigured; }));
    // Lets the follow-up run and pass over the edited draft. The store has the new title while the
    // draft keeps the placeholder.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->draft().name, "Reading your directive…");
    EXPECT_TRUE(sheet->dirty());
    EXPECT_EQ(find(id)->name, "Gaming Time");
}

TEST_F(Sheet, ReadoutChipsAndLabel)
{
    sheet->trackSomethingElse();
    struct Step
    {
        R choose;
        std::optional<QString> label;
        const char *selected;
    };
    // The rows run in order on one draft, each starting from the label the last one left. A clock
    // fills an empty label with "TIME", and switching to a count keeps it. "NOTHING" clears it, so
    // the next count fills in "COUNT", which the clock then keeps.
    const Step steps[] = {
        {R::duration, "TIME", "A CLOCK"},
        {R::count, "TIME", "A COUNT"}, // a label that is there stays
        {R::none, std::nullopt, "NOTHING"},
        {R::count, "COUNT", "A COUNT"},
        {R::duration, "COUNT", "A CLOCK"},
    };
    for (const Step &s : steps) {
        sheet->chooseReadout(s.choose);
        EXPECT_EQ(sheet->draft().countLabel, s.label) << s.selected;
        QStringList selected;
        for (const auto &c : sheet->chips())
            if (c.selected)
                selected << c.text;
        // Comparing the whole list also proves that no second chip is selected.
        EXPECT_EQ(selected, QStringList{s.selected});
    }
    EXPECT_EQ(sheet->rulePlaceholder(), "what starts and stops the clock");
    sheet->chooseReadout(R::count);
    EXPECT_EQ(sheet->rulePlaceholder(), "what makes ONE countable event");

    sheet->save(false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return !sheet->dirty(); }));
    sheet->chooseReadout(sheet->draft().readout);
    EXPECT_FALSE(sheet->dirty()) << "the selected chip again is no edit";

    // Typed text is stored in capitals, and empty text clears the label instead of storing an
    // empty one.
    sheet->setCountLabelText("play time");
    EXPECT_EQ(sheet->draft().countLabel, std::optional<QString>("PLAY TIME"));
    EXPECT_TRUE(sheet->dirty());
    sheet->setCountLabelText("");
    EXPECT_EQ(sheet->draft().countLabel, std::nullopt);
    EXPECT_EQ(sheet->countLabelText(), "");

    MissionSpec counting = sheet->draft();
    counting.readout = R::count;
    counting.countLabel.reset();
    // A missing label leaves the trailing space in place.
    EXPECT_EQ(MissionSheetModel::subtitle(counting), "COUNTS ");
    counting.countLabel = "CARS";
    EXPECT_EQ(MissionSheetModel::subtitle(counting), "COUNTS CARS");
}

TEST_F(Sheet, CharsCountsWhatTheEyeSees)
{
    struct Row
    {
        QString text;
        int chars;
    };
    // QString::size() counts UTF-16 units and would give 6 for the dog row, 8 for the family and 5
    // for the flag row.
    const Row rows[] = {
        {"", 0},
        {"abc", 3},
        {"dog 🐕", 5},                                       // a surrogate pair is one
        {"e\u0301te\u0301", 3},                              // combining accents join their letter
        {"👨\u200D👩\u200D👧", 1},                             // a family joined by ZWJ
        {"🇩🇪!", 2},                                          // a flag is two code points
        {"बच्चा", 2},                                        // a conjunct is one
    };
    for (const Row &r : rows)
        EXPECT_EQ(MissionSheetModel::graphemes(r.text), r.chars) << r.text.toStdString();
    sheet->edit(&MissionSpec::directive, QString("dog 🐕"));
    EXPECT_EQ(sheet->charsText(), "5 CHARS");
}

// With a key and a cloud that answers slowly, the operator's later actions win.
TEST_F(Sheet, SlowConfigurationLosesToTheOperator)
{
    FakeChatServer server;
    ASSERT_TRUE(server.listen());
    server.setSilent(true);
    defaults->set("openRouterURL", server.baseURL());
    ASSERT_TRUE(writeFileAtomically(places.configFile("openrouter.key"), "sk-test"));

    // SAVE then DELETE: the late answer does not bring it back.
    sheet->trackSomethingElse();
    sheet->edit(&MissionSpec::directive, QString("count the cars"));
    const QString gone = sheet->draft().id;
    sheet->save(false);
    // The server's count runs on through the test, so 1, 2 and 3 each stand for one more save
    // whose request has gone out.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    sheet->deleteDraft();
    EXPECT_FALSE(find(gone));

    // SAVE, SAVE: the newer values stay.
    sheet->trackSomethingElse();
    sheet->edit(&MissionSpec::name, QString("Cars"));
    sheet->edit(&MissionSpec::directive, QString("count the cars"));
    const QString kept = sheet->draft().id;
    sheet->save(false);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2; }));
    sheet->edit(&MissionSpec::directive, QString("count the cars and the vans"));
    sheet->edit(&MissionSpec::captureOnMatch, false);
    // The mission has a name but is not configured yet, so this save asks again, unlike a save of
    // a configured mission.
    sheet->save(false);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 3; }));

    // One step takes the requests still waiting past their timeout, so any late result for the
    // deleted mission or the older values would land now.
    delay.advance(MissionAutoConfig::timeoutSeconds);
    ASSERT_TRUE(waitUntil([&] { return find(kept) && find(kept)->autoConfigured; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(find(gone)) << "deleted stays deleted";
    EXPECT_EQ(find(kept)->directive, "count the cars and the vans");
    EXPECT_FALSE(find(kept)->captureOnMatch);
    // The last edits were saved, so the follow-up may update the draft here, unlike in
    // FollowUpNeverOverwritesEdits.
    EXPECT_EQ(sheet->draft(), *find(kept));
}

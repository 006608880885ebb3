/*
 * Checks how narration language, AI mode and run mode are loaded at construction, stored when set
 * and carried out. Stored texts and the key file are prepared before make(), because the
 * constructor reads them. The run mode is different: construction only loads it, and setRunMode()
 * or applyRunMode() then takes the keep-awake lock, writes the autostart entry and reports what
 * was achieved. The fake lock counter and the files under the test's home show the real effect
 * behind those messages.
 */
#include "core/ControllerEnv.h"
#include "intel/CloudAnalyst.h"
#include <QDir>
#include <QFile>

class Settings : public ControllerEnv
{
protected:
    void writeKey(const QByteArray &text)
    {
        QFile f(places.configFile("openrouter.key"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QStringList logTexts() const
    {
        QStringList out;
        for (const LogEntry &e : manager->log())
            out << e.text;
        return out;
    }
};

TEST_F(Settings, StartingValues)
{
    using D = DeviceManager;
    struct Row
    {
        const char *name;
        // An empty optional means that nothing is stored under that name, which is not the same as
        // storing the default.
        std::optional<QString> narration, aiMode, runMode;
        std::optional<QByteArray> key;
        D::Narration wantNarration;
        D::AIMode wantAI;
        D::RunMode wantRun;
    };
    // A stored AI mode wins over the key file in both directions. Only without one does the key
    // decide: text in it gives cloud, nothing but white space gives local. Texts are matched
    // exactly, so "cloud" and "always-on" are unknown and fall back to local and standard.
    const Row rows[] = {
        {"first launch", {}, {}, {}, {}, D::Narration::english, D::AIMode::local, D::RunMode::standard},
        {"key file", {}, {}, {}, "sk-or-123\n", D::Narration::english, D::AIMode::cloud, D::RunMode::standard},
        {"blank key file", {}, {}, {}, "  \n\t\n", D::Narration::english, D::AIMode::local, D::RunMode::standard},
        {"stored cloud, no key", {}, "CLOUD", {}, {}, D::Narration::english, D::AIMode::cloud, D::RunMode::standard},
        {"stored local beats key", {}, "LOCAL", {}, "sk", D::Narration::english, D::AIMode::local, D::RunMode::standard},
        {"hindi", QString::fromUtf8("हिं"), {}, "ALWAYS-ON", {}, D::Narration::hindi, D::AIMode::local, D::RunMode::alwaysOn},
        {"unknown texts", "HI", "cloud", "always-on", {}, D::Narration::english, D::AIMode::local, D::RunMode::standard},
    };
    for (const Row &r : rows) {
        // The old manager goes before its settings and key file are changed underneath it.
        manager.reset();
        for (const char *k : {"narration", "aiMode", "runMode"})
            defaults->remove(k);
        QFile::remove(places.configFile("openrouter.key"));
        if (r.narration) defaults->set("narration", *r.narration);
        if (r.aiMode) defaults->set("aiMode", *r.aiMode);
        if (r.runMode) defaults->set("runMode", *r.runMode);
        if (r.key) writeKey(*r.key);
        make();
        EXPECT_EQ(manager->narration(), r.wantNarration) << r.name;
        EXPECT_EQ(manager->aiMode(), r.wantAI) << r.name;
        EXPECT_EQ(manager->runMode(), r.wantRun) << r.name;
        // The counter spans all rows, so this also shows that the row with ALWAYS-ON stored took
        // no lock during construction.
        EXPECT_EQ(keepAwake.begun, 0) << "the run mode waits for start-up";
        EXPECT_EQ(defaults->contains("aiMode"), r.aiMode.has_value()) << "construction writes nothing back";
    }
}

TEST_F(Settings, ObserversPersist)
{
    make();
    manager->setNarration(DeviceManager::Narration::english);
    EXPECT_EQ(defaults->stringValue("narration"), "EN") << "narration is stored even when unchanged";

    // Both modes already have these values, so the setters return without storing or applying
    // anything, unlike setNarration() above.
    manager->setRunMode(DeviceManager::RunMode::standard);
    manager->setAIMode(DeviceManager::AIMode::local);
    EXPECT_FALSE(defaults->contains("runMode"));
    EXPECT_FALSE(defaults->contains("aiMode"));
    EXPECT_TRUE(manager->log().isEmpty()) << "an unchanged run mode is not applied again";

    manager->setAIMode(DeviceManager::AIMode::cloud);
    EXPECT_EQ(defaults->stringValue("aiMode"), "CLOUD");
    EXPECT_FALSE(manager->analyst()->useLocal());
    manager->setAIMode(DeviceManager::AIMode::local);
    EXPECT_TRUE(manager->analyst()->useLocal());

    reopenDefaults();
    make();
    EXPECT_EQ(manager->aiMode(), DeviceManager::AIMode::local);
}

TEST_F(Settings, CycleNarrationConfirmsEachLanguage)
{
    make();
    manager->cycleNarration();
    EXPECT_EQ(manager->narration(), DeviceManager::Narration::hindi);
    EXPECT_EQ(defaults->stringValue("narration"), QString::fromUtf8("हिं"));
    manager->cycleNarration();
    EXPECT_EQ(manager->narration(), DeviceManager::Narration::english);
    // Newest first, so the switch to Hindi comes second. Each confirmation is in the language just
    // chosen.
    EXPECT_EQ(activityTexts(), (QStringList{"Narration is now in English.", QString::fromUtf8("नैरेशन अब हिंदी में है।")}));
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::ok);
}

TEST_F(Settings, AlwaysOnHoldsOneLockAndAnAutostartEntry)
{
    make();
    manager->setRunMode(DeviceManager::RunMode::alwaysOn);
    // setRunMode() has already applied the mode once; this second pass must keep the lock it holds
    // and not begin another.
    manager->applyRunMode();
    EXPECT_EQ(keepAwake.begun, 1);
    EXPECT_EQ(*keepAwake.held, 1) << "switching on twice holds one lock";
    EXPECT_EQ(keepAwake.lastReason, "Kestrel Always-On monitoring");
    EXPECT_TRUE(manager->keepsAwake());
    EXPECT_EQ(defaults->stringValue("runMode"), "ALWAYS-ON");

    QFile entry(AutostartLaunch::entryPath());
    EXPECT_EQ(entry.fileName(), home() + "/.config/autostart/kestrel.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("Exec=\"/usr/bin/kestrel\"\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    entry.close();

    // The two passes each posted one line, and no notice of an unavailable part stands between
    // them.
    EXPECT_EQ(logTexts().mid(0, 2), (QStringList{"RUN MODE: ALWAYS-ON — COMPUTER KEPT AWAKE, AUTO-LAUNCH AT LOGIN",
                                                 "RUN MODE: ALWAYS-ON — COMPUTER KEPT AWAKE, AUTO-LAUNCH AT LOGIN"}))
        << "each apply posts again";
    EXPECT_EQ(manager->activity().first().level, LogEntry::Level::warn);
    EXPECT_TRUE(manager->activity().first().text.startsWith("Always-On mode: I'll keep this computer awake"));

    // Going back undoes both halves: the lock is let go and the autostart entry is deleted.
    manager->setRunMode(DeviceManager::RunMode::standard);
    EXPECT_EQ(*keepAwake.held, 0) << "the lock is released";
    EXPECT_FALSE(QFile::exists(AutostartLaunch::entryPath()));
    EXPECT_EQ(logTexts().first(), "RUN MODE: STANDARD — MONITORS WHILE THE COMPUTER IS AWAKE");
    EXPECT_EQ(activityTexts().first(), "Standard mode: I watch while the computer is awake and pause when it sleeps.");
}

// Each part of the promise is made only when it holds.
TEST_F(Settings, AlwaysOnClaimsOnlyWhatHolds)
{
    struct Row
    {
        bool logind;
        bool autostart;
        QString runLine;
        bool promisesAwake;
        bool promisesRelaunch;
    };
    const Row rows[] = {
        {true, true, "RUN MODE: ALWAYS-ON — COMPUTER KEPT AWAKE, AUTO-LAUNCH AT LOGIN", true, true},
        {false, true, "RUN MODE: ALWAYS-ON — AUTO-LAUNCH AT LOGIN", false, true},
        {true, false, "RUN MODE: ALWAYS-ON — COMPUTER KEPT AWAKE", true, false},
        {false, false, "RUN MODE: ALWAYS-ON", false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.runLine.toStdString());
        const QString autostart = home() + "/.config/autostart";
        // The row before may have left either a folder or a plain file at this path. The first
        // call clears a folder and the second a file, and whichever does not apply has no effect.
        QDir(autostart).removeRecursively();
        QFile::remove(autostart);
        // Opening the blocker file does not create missing folders, so its parent must exist
        // first.
        QDir().mkpath(home() + "/.config");
        if (!r.autostart) {
            // A plain file where the autostart folder should be.
            QFile blocker(home() + "/.config/autostart");
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        keepAwake.available = r.logind;
        make();
        // A stored ALWAYS-ON would be loaded by the new manager, and setRunMode() ignores an
        // unchanged mode. Without this step the rows after the first would never apply it.
        manager->setRunMode(DeviceManager::RunMode::standard); // the row before left it stored
        manager->setRunMode(DeviceManager::RunMode::alwaysOn);
        EXPECT_EQ(manager->keepsAwake(), r.logind);
        EXPECT_EQ(QFile::exists(AutostartLaunch::entryPath()), r.autostart);
        // Notices about unavailable parts are posted before the run line, so the run line is the
        // newest entry in every row.
        EXPECT_EQ(logTexts().first(), r.runLine);
        EXPECT_EQ(logTexts().contains("KEEP-AWAKE UNAVAILABLE — NO LOGIN MANAGER (LOGIND) ON THE SYSTEM BUS"),
                  !r.logind);
        EXPECT_EQ(logTexts().filter("AUTO-LAUNCH AT LOGIN UNAVAILABLE").size(), r.autostart ? 0 : 1);
        const QString said = activityTexts().first();
        EXPECT_TRUE(said.startsWith("Always-On mode: ")) << said.toStdString();
        EXPECT_EQ(said.contains("I'll keep this computer awake"), r.promisesAwake) << said.toStdString();
        // Either wording counts as the promise to relaunch, whether it stands alone or follows
        // another clause after a comma.
        EXPECT_EQ(said.contains("I'll relaunch myself") || said.contains(", and relaunch myself"),
                  r.promisesRelaunch)
            << said.toStdString();
        manager.reset();
    }
}

TEST_F(Settings, RefusedAutostartKeepsTheLock)
{
    // A plain file where the autostart folder should be.
    QFile blocker(home() + "/.config/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    make();
    manager->setRunMode(DeviceManager::RunMode::alwaysOn);
    // The two halves are independent: failing to write the entry neither gives back the lock nor
    // reverts the mode.
    EXPECT_EQ(*keepAwake.held, 1);
    EXPECT_EQ(manager->runMode(), DeviceManager::RunMode::alwaysOn);
    EXPECT_TRUE(logTexts().contains(
        "AUTO-LAUNCH AT LOGIN UNAVAILABLE (cannot write the autostart entry) — KEEP-AWAKE STILL ACTIVE"));
}

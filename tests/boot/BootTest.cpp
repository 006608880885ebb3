#include "companion/LoopbackHttp.h"
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "ops/Vault.h"
#include "platform/Defaults.h"
#include "platform/MediaAccess.h"
#include "platform/SystemProxy.h"
#include "vault/FileSizeLimit.h"
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <atomic>

using Level = LogEntry::Level;

// Answers the access questions when the test says so.
class ScriptedAccess final : public QObject, public MediaAccess
{
    Q_OBJECT
public:
    bool camera = true;
    bool microphone = true;
    bool holdCamera = false;
    int cameraAsked = 0;

    QCoro::Task<bool> requestCamera() override
    {
        ++cameraAsked;
        if (holdCamera) {
            auto released = qCoro(this, &ScriptedAccess::release);
            co_await released;
        }
        co_return camera;
    }
    QCoro::Task<bool> requestMicrophone() override { co_return microphone; }

signals:
    void release();
};

class Boot : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        platform.access = &access;
    }

    void bootNow()
    {
        auto task = manager->boot();
        ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    }
    QStringList logTexts() const
    {
        QStringList out;
        for (auto it = manager->log().crbegin(); it != manager->log().crend(); ++it)
            out << it->text; // oldest first
        return out;
    }
    void saveNetworkFeeds(const QVariant &value)
    {
        defaults->set("networkFeeds", value);
        defaults->sync();
        reopenDefaults();
    }
    // The one copy of a damaged settings file kept aside, byte for byte.
    QByteArray keptAside() const
    {
        const QStringList aside = QDir(places.configDir()).entryList({"settings.ini.unreadable-*"}, QDir::Files);
        EXPECT_EQ(aside.size(), 1);
        QFile f(places.configDir() + "/" + aside.value(0));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The settings file as a person (or an earlier build) wrote it.
    void writeSettings(const QByteArray &text)
    {
        QFile ini(defaults->fileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();
        reopenDefaults();
    }

    ScriptedAccess access;
};

TEST_F(Boot, RunsItsStepsInOrderAndGreets)
{
    saveNetworkFeeds(QVariantList{QVariantMap{{"url", "http://127.0.0.1:9/video"}}});
    make();
    bootNow();

    const QStringList log = logTexts();
    const QStringList expected = {
        "KESTREL//HOME v2.0 — BOOT SEQUENCE INITIATED",
        "CAMERA AUTHORITY GRANTED",
        "AUDIO AUTHORITY GRANTED",
        "SCANNING OPTICAL BUS…",
        "AUTO-SAVE ON — FRAMES SAVE ON MOTION, PEOPLE OR SOUND",
        "ALL SYSTEMS NOMINAL",
    };
    qsizetype at = -1;
    for (const QString &line : expected) {
        const qsizetype found = log.indexOf(line, at + 1);
        ASSERT_GT(found, at) << line.toStdString() << " missing or out of order";
        at = found;
    }
    ASSERT_EQ(manager->feeds().size(), 1);
    EXPECT_EQ(manager->feeds().front()->humanName(), "NETWORK CAMERA") << "a saved feed without a label";
    EXPECT_TRUE(manager->authorized());
    EXPECT_TRUE(activityTexts().contains(
        "Kestrel is online, watching 1 camera. I'll describe everything I notice here in real time."));
    // Restored feeds are not saved again.
    ASSERT_EQ(defaults->rows("networkFeeds")->size(), 1);
    EXPECT_EQ(defaults->rows("networkFeeds")->front().contains("label"), false);
}

TEST_F(Boot, StartsTheMonitoringLoop)
{
    make();
    bootNow();
    CameraFeed *porch = wall({"Porch"}).front();
    porch->setStatus(CameraFeed::Status::live);
    CameraFeed::Window window;
    window.luma = 0.5;
    porch->publishWindow(window);
    porch->publishMotion({0.3, {}, {}});
    EXPECT_FALSE(logTexts().contains("MOTION DETECTED NET-01 Δ30%"));

    // One second of (fake) time later a pass has looked at the feed.
    delay.advance(1.0);
    EXPECT_TRUE(waitUntil([&] { return logTexts().contains("MOTION DETECTED NET-01 Δ30%"); }));
}

TEST_F(Boot, NoCamerasIsPluralAndMicrophoneRefusalIsReported)
{
    access.microphone = false;
    make();
    bootNow();
    EXPECT_TRUE(logTexts().contains("MICROPHONE ACCESS DENIED — SOUND MONITORING OFF"));
    EXPECT_FALSE(logTexts().contains("AUDIO AUTHORITY GRANTED"));
    EXPECT_TRUE(activityTexts().contains(
        "Kestrel is online, watching 0 cameras. I'll describe everything I notice here in real time."));
}

TEST_F(Boot, CameraRefusalEndsAtItsLine)
{
    access.camera = false;
    access.microphone = false;
    saveNetworkFeeds(QVariantList{QVariantMap{{"url", "http://127.0.0.1:9/video"}, {"label", "Porch"}}});
    make();
    bootNow();
    EXPECT_EQ(logTexts().back(), "CAMERA AUTHORITY DENIED — GRANT IN SYSTEM SETTINGS");
    EXPECT_FALSE(manager->authorized());
    EXPECT_TRUE(manager->feeds().isEmpty());
    for (const QString &line : activityTexts())
        EXPECT_FALSE(line.startsWith("Kestrel is online")) << "no greeting after a refusal";
}

// A desktop proxy that takes ten seconds to answer (a slow PAC script).
TEST_F(Boot, StartsWithoutWaitingForTheSystemProxy)
{
    LoopbackHttp proxy;
    proxy.reply = [](const SeenRequest &) { return LoopbackHttp::Answer{200, R"({"peers":[]})", {}}; };
    // Shared with the asking thread, which may outlive a failed test.
    struct Lookup
    {
        QSemaphore answer;
        std::atomic<bool> asked = false;
        std::atomic<bool> answered = false;
    };
    const auto lookup = std::make_shared<Lookup>();
    const quint16 port = proxy.port();
    SystemProxy::install([lookup, port](const QNetworkProxyQuery &) {
        lookup->asked = true;
        lookup->answer.tryAcquire(1, 10'000);
        lookup->answered = true;
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", port)};
    });
    struct Uninstall
    {
        Lookup &lookup;
        ~Uninstall()
        {
            lookup.answer.release();
            SystemProxy::remove();
        }
    } uninstall{*lookup};
    defaults->set("rendezvousURL", "http://rendezvous.test:8790");
    make();

    auto task = manager->boot();
    EXPECT_TRUE(logTexts().contains("KESTREL//HOME v2.0 — BOOT SEQUENCE INITIATED"));
    EXPECT_FALSE(lookup->answered) << "the first lines waited for the proxy lookup";
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(waitUntil([&] { return lookup->asked.load(); }));
    EXPECT_TRUE(proxy.seen.isEmpty()) << "the poll is sent only once its proxy is known";

    // Once the system answers, the poll goes out through the proxy it named.
    lookup->answer.release();
    ASSERT_TRUE(waitUntil([&] { return !proxy.seen.isEmpty(); }));
    EXPECT_TRUE(proxy.seen.front().target.startsWith("http://rendezvous.test:8790/peers?code="))
        << proxy.seen.front().target.toStdString();
}

TEST_F(Boot, RunsOnceEvenWhenCalledAgainDuringTheAccessWait)
{
    access.holdCamera = true;
    make();
    auto first = manager->boot();
    auto second = manager->boot();
    EXPECT_TRUE(second.isReady()) << "a second call returns at once";
    emit access.release();
    ASSERT_TRUE(waitUntil([&] { return first.isReady(); }));
    auto third = manager->boot();
    EXPECT_TRUE(third.isReady());
    EXPECT_EQ(access.cameraAsked, 1);
    EXPECT_EQ(logTexts().count("KESTREL//HOME v2.0 — BOOT SEQUENCE INITIATED"), 1);
}

TEST_F(Boot, SavedFeedsAreRowsAPersonCanReadAndTheOldFormIsConvertedOnce)
{
    const auto settingsText = [&] {
        defaults->sync();
        QFile f(defaults->fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const auto wallNames = [&] {
        QStringList out;
        for (const CameraFeed *f : manager->feeds())
            out << f->name() + " " + f->networkURL().toString();
        return out;
    };

    // The old serialised form restores, and is rewritten as rows.
    saveNetworkFeeds(QVariantList{QVariantMap{{"url", "http://127.0.0.1:9/a"}, {"label", "PORCH"}},
                                  QVariantMap{{"url", "http://127.0.0.2:9/b"}}});
    ASSERT_TRUE(settingsText().contains("@Variant("));
    make();
    bootNow();
    EXPECT_EQ(wallNames(), (QStringList{"PORCH http://127.0.0.1:9/a", "NETWORK CAMERA http://127.0.0.2:9/b"}));
    const QString text = settingsText();
    EXPECT_FALSE(text.contains("@Variant(")) << text.toStdString();
    EXPECT_TRUE(text.contains("[networkFeeds]\n1\\label=PORCH\n1\\url=http://127.0.0.1:9/a\n2\\url=http://127.0.0.2:9/b\n"))
        << text.toStdString();

    // Rows as a person writes them: any order of keys, a gap, a stale size.
    manager.reset();
    writeSettings("[networkFeeds]\n3\\url=http://127.0.0.3:9/c\n1\\url=http://127.0.0.1:9/a\n1\\label=Gate\n"
                  "size=999999999\n");
    make();
    bootNow();
    EXPECT_EQ(wallNames(), (QStringList{"GATE http://127.0.0.1:9/a", "NETWORK CAMERA http://127.0.0.3:9/c"}));
}

TEST_F(Boot, AFeedSavedUnderTheOldPlaceholderNameComesBackAsNetworkCamera)
{
    writeSettings("[networkFeeds]\n1\\label=NETWORK RUZUZ\n1\\url=http://127.0.0.1:9/a\n"
                  "2\\label=RUZUZ YARD\n2\\url=http://127.0.0.2:9/b\nsize=2\n");
    make();
    bootNow();

    QStringList names;
    for (const CameraFeed *f : manager->feeds())
        names << f->name();
    EXPECT_EQ(names, (QStringList{"NETWORK CAMERA", "RUZUZ YARD"})) << "only the old default is renamed";
    EXPECT_TRUE(logTexts().contains("NETWORK CAMERA NET-01: NETWORK CAMERA → 127.0.0.1"));
    // The saved list itself carries the new name, so no later reader sees the old one.
    const auto rows = defaults->rows("networkFeeds");
    ASSERT_TRUE(rows && rows->size() == 2);
    EXPECT_EQ(rows->at(0).value("label").toString(), "NETWORK CAMERA");
    EXPECT_EQ(rows->at(0).value("url").toString(), "http://127.0.0.1:9/a");
    EXPECT_EQ(rows->at(1).value("label").toString(), "RUZUZ YARD");
}

// One saved camera that cannot be read costs that camera only; the stored
// list is left as it was until the next save.
TEST_F(Boot, UnreadableSavedFeedsAreLeftOutAndSaySo)
{
    struct Row
    {
        const char *what;
        std::function<void()> store;
        QStringList restored;
        const char *line;
    };
    const Row rows[] = {
        {"an older list with an item that is no table",
         [&] { saveNetworkFeeds(QVariantList{QVariantMap{{"url", "http://127.0.0.1:9/a"}}, QString("not a map")}); },
         {"http://127.0.0.1:9/a"}, "SAVED NETWORK FEEDS PARTLY UNREADABLE — 1 OF 2 LEFT OUT"},
        {"a row whose address is a list",
         [&] {
             writeSettings("[networkFeeds]\n1\\url=http://127.0.0.1:9/a\n2\\url=http://127.0.0.2:9/b, http://x\n"
                           "3\\url=http://127.0.0.3:9/c\n3\\note=a, b\nsize=3\n");
         },
         {"http://127.0.0.1:9/a", "http://127.0.0.3:9/c"}, "SAVED NETWORK FEEDS PARTLY UNREADABLE — 1 OF 3 LEFT OUT"},
        {"an older list of no tables", [&] { saveNetworkFeeds(QVariantList{QString("not a map")}); }, {},
         "SAVED NETWORK FEEDS UNREADABLE — NONE RESTORED"},
        {"no list at all", [&] { saveNetworkFeeds(QString("not a list")); }, {},
         "SAVED NETWORK FEEDS UNREADABLE — NONE RESTORED"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        manager.reset();
        defaults.reset();
        QFile::remove(places.configFile("settings.ini"));
        reopenDefaults();
        row.store();
        const auto storedRows = defaults->rows("networkFeeds");
        const auto storedList = defaults->list("networkFeeds");
        make();
        bootNow();
        QStringList urls;
        for (const CameraFeed *f : manager->feeds())
            urls << f->networkURL().toString();
        EXPECT_EQ(urls, row.restored);
        EXPECT_EQ(logTexts().filter("SAVED NETWORK FEEDS"), QStringList{row.line});
        EXPECT_EQ(defaults->rows("networkFeeds"), storedRows) << "the stored list is left as it was";
        EXPECT_EQ(defaults->list("networkFeeds"), storedList);
    }
}

TEST_F(Boot, AtMostSixtyFourSavedFeedsAreRestored)
{
    QVariantList list{QVariantMap{{"url", "httpx://127.0.0.1:9/refused"}}};
    for (int i = 0; i < 69; ++i)
        list << QVariantMap{{"url", QString("http://127.0.%1.%2:9/video").arg(i / 200).arg(i % 200 + 1)}};
    saveNetworkFeeds(list);
    make();
    bootNow();
    EXPECT_EQ(manager->feeds().size(), 64);
    EXPECT_EQ(manager->feeds().last()->networkURL(), QUrl("http://127.0.0.64:9/video"));
    const QStringList log = logTexts();
    EXPECT_EQ(log.filter("LEFT OUT"), QStringList{"SAVED NETWORK FEEDS OVER 64 — 5 LEFT OUT"});
    for (const LogEntry &e : manager->log()) {
        if (e.text.contains("LEFT OUT")) {
            EXPECT_EQ(e.level, Level::warn);
        }
    }
    EXPECT_EQ(defaults->rows("networkFeeds")->size(), 70) << "the left-out entries stay saved";
}

TEST_F(Boot, LibraryRepairRunsOnceAndNeverUndoesChosenSealing)
{
    // A sealed frame from an earlier run, with sealing switched off since.
    defaults->set("vaultSealing", true);
    make();
    const QString frame = places.evidenceDir() + "/kestrel-cam-01-20260314-120000-manual.jpg";
    {
        QFile f(frame);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(500, 'x'));
    }
    Vault::encryptInPlace(frame);
    ASSERT_TRUE(Vault::isSealed(frame));
    defaults->set("vaultSealing", false);

    // Sealing off at the first start: the repair runs and is marked done.
    make();
    bootNow();
    ASSERT_TRUE(waitUntil([&] { return defaults->boolValue("vaultUnsealed").value_or(false); }));
    EXPECT_FALSE(Vault::isSealed(frame));
    EXPECT_TRUE(logTexts().contains("REPAIRED 1 SAVED FILES — THEY OPEN IN FILES NOW"));

    // And never again.
    defaults->set("vaultSealing", true);
    Vault::encryptInPlace(frame);
    defaults->set("vaultSealing", false);
    make();
    bootNow();
    EXPECT_TRUE(Vault::isSealed(frame));
}

TEST_F(Boot, SwitchingSealingOffLaterNeverUnsealsTheLibrary)
{
    // A first start with sealing on marks the repair done: there is nothing
    // to repair in a library the user chose to seal.
    defaults->set("vaultSealing", true);
    make();
    const QString frame = places.evidenceDir() + "/kestrel-cam-01-20260314-120000-manual.jpg";
    {
        QFile f(frame);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(500, 'x'));
    }
    Vault::encryptInPlace(frame);
    bootNow();
    EXPECT_TRUE(defaults->boolValue("vaultUnsealed").value_or(false));

    defaults->set("vaultSealing", false);
    make();
    bootNow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Vault::isSealed(frame));
    for (const QString &line : logTexts())
        EXPECT_FALSE(line.startsWith("REPAIRED")) << line.toStdString();
}

TEST(MediaAccessNodes, RefusedOnlyWhenEveryNodeIsForbidden)
{
    QTemporaryDir dev;
    EXPECT_TRUE(DeviceNodeAccess::anyOpenable({})) << "nothing to refuse";
    const QString open = dev.path() + "/video0";
    QFile f(open);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(DeviceNodeAccess::anyOpenable({open}));
    EXPECT_TRUE(DeviceNodeAccess::anyOpenable({dev.path() + "/video9"})) << "a vanished node is not a refusal";
}

#include "BootTest.moc"

TEST_F(Boot, ADamagedSettingsFileIsKeptAsideAndWhatCouldBeReadStays)
{
    // A line without "=" makes the whole file a format error to Qt.
    const QByteArray damaged = "[General]\nrunMode=ALWAYS-ON\nthis line lost its equals sign\nvoiceAlerts=false\n";
    const QString ini = places.configFile("settings.ini");
    {
        defaults.reset();
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    reopenDefaults();
    make();
    bootNow();

    const QStringList aside = QDir(places.configDir()).entryList({"settings.ini.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(places.configDir() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "the damaged file is kept byte for byte";
    EXPECT_EQ(logTexts().filter("SETTINGS FILE UNREADABLE").size(), 1);
    EXPECT_TRUE(logTexts().contains("SETTINGS FILE UNREADABLE — KEPT AS " + aside.first() +
                                    ", GOING ON WITH WHAT COULD BE READ"));
    EXPECT_EQ(manager->runMode(), DeviceManager::RunMode::alwaysOn) << "what parsed is still in use";

    // Saved again, the file holds what was read; the next start finds it whole.
    defaults->set("voiceAlerts", true);
    defaults->sync();
    reopenDefaults();
    EXPECT_EQ(defaults->stringValue("runMode"), "ALWAYS-ON");
    make();
    bootNow();
    EXPECT_TRUE(logTexts().filter("SETTINGS FILE UNREADABLE").isEmpty());
    EXPECT_EQ(QDir(places.configDir()).entryList({"settings.ini.unreadable-*"}, QDir::Files).size(), 1);
}

// Bytes that are no settings at all after the saved cameras parse as keys of
// their group. The repaired file carries only the console's own keys, so the
// camera comes back now and at every later start; the copy aside keeps all.
TEST_F(Boot, ARandomTailAfterTheSavedCamerasCostsNoCamera)
{
    const QString ini = places.configFile("settings.ini");
    const QSet<QString> own = {"onboarded", "networkFeeds/1/label", "networkFeeds/1/url", "networkFeeds/size"};
    for (const quint32 seed : {1u, 2u, 3u, 58u}) {
        SCOPED_TRACE(seed);
        manager.reset();
        defaults.reset();
        QDir(places.configDir()).removeRecursively();
        QByteArray damaged = "[General]\nonboarded=true\n\n[networkFeeds]\n1\\label=Gate\n"
                             "1\\url=http://127.0.0.1:9/gate\nsize=1\n";
        QRandomGenerator random(seed);
        for (int i = 0; i < 4096; ++i)
            damaged += char(random.bounded(256));
        {
            QFile f(places.configFile("settings.ini")); // the folder is made anew
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(damaged);
        }
        {
            // The tail really does read as keys the console never wrote
            // (read from a copy: Qt shares what it parsed per path).
            const QString copy = home() + QStringLiteral("/raw-%1.ini").arg(seed);
            ASSERT_TRUE(QFile::copy(ini, copy));
            QSettings raw(copy, QSettings::IniFormat);
            const QStringList keys = raw.allKeys();
            EXPECT_FALSE(QSet<QString>(keys.begin(), keys.end()).subtract(own).isEmpty());
        }
        reopenDefaults();
        // The repaired file under its name, read apart from this process's settings objects.
        const QString next = home() + QStringLiteral("/next-start-%1.ini").arg(seed);
        ASSERT_TRUE(QFile::copy(ini, next));
        QSettings onDisk(next, QSettings::IniFormat);
        EXPECT_EQ(onDisk.status(), QSettings::NoError);
        const QStringList kept = onDisk.allKeys();
        EXPECT_EQ(QSet<QString>(kept.begin(), kept.end()), own);
        EXPECT_EQ(keptAside(), damaged);

        make();
        bootNow();
        ASSERT_EQ(manager->feeds().size(), 1);
        EXPECT_EQ(manager->feeds().front()->networkURL(), QUrl("http://127.0.0.1:9/gate"));
        EXPECT_TRUE(logTexts().filter("SAVED NETWORK FEEDS").isEmpty());
        const QStringList problem = logTexts().filter("SETTINGS FILE UNREADABLE — KEPT AS settings.ini.unreadable-");
        ASSERT_EQ(problem.size(), 1);
        EXPECT_TRUE(problem.first().endsWith("UNKNOWN KEYS LEFT IN THE COPY")) << problem.first().toStdString();

        // And the next start finds a whole file with the camera in it.
        manager.reset();
        reopenDefaults();
        make();
        bootNow();
        EXPECT_EQ(manager->feeds().size(), 1);
        EXPECT_TRUE(logTexts().filter("SETTINGS FILE UNREADABLE").isEmpty());
    }
}

// A settings file kept elsewhere and linked in stays linked: the repair
// writes the file the link points to.
TEST_F(Boot, ARepairWritesThroughALinkedSettingsFile)
{
    const QString ini = places.configFile("settings.ini");
    const QString real = home() + "/dotfiles/kestrel.ini";
    ASSERT_TRUE(QDir().mkpath(home() + "/dotfiles"));
    const QByteArray damaged = "[General]\nrunMode=ALWAYS-ON\nthis line lost its equals sign\n";
    defaults.reset();
    QFile::remove(ini);
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    ASSERT_TRUE(QFile::link(real, ini));
    reopenDefaults();

    EXPECT_TRUE(QFileInfo(ini).isSymLink());
    EXPECT_EQ(QFileInfo(ini).symLinkTarget(), real);
    const QString next = home() + "/next-start.ini";
    ASSERT_TRUE(QFile::copy(real, next));
    QSettings onDisk(next, QSettings::IniFormat);
    EXPECT_EQ(onDisk.status(), QSettings::NoError);
    EXPECT_EQ(onDisk.value("runMode").toString(), "ALWAYS-ON");
    EXPECT_EQ(keptAside(), damaged);
    EXPECT_FALSE(QFile::exists(real + ".rewrite"));

    // Later saves go through the link too.
    defaults->set("voiceAlerts", true);
    defaults->sync();
    EXPECT_TRUE(QFileInfo(ini).isSymLink());
    QFile saved(real);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("voiceAlerts=true"));
}

// The moment a damaged file is found, the file under its name already holds
// what could be read: nothing waits for a later save, so a stop right after
// start cannot leave the console without its cameras.
TEST_F(Boot, ADamagedSettingsFileIsReplacedWholeBeforeAnythingElseRuns)
{
    const QString ini = places.configFile("settings.ini");
    defaults->setRows("networkFeeds", {QVariantMap{{"url", "http://127.0.0.1:8081/video"}, {"label", "Gate"}},
                                       QVariantMap{{"url", "http://127.0.0.1:8082/video"}, {"label", "Yard"}}});
    defaults->set("onboarded", true);
    defaults.reset();
    const QByteArray damaged = damageSettingsFile(ini);
    ASSERT_FALSE(damaged.isEmpty());
    reopenDefaults();

    // Read as the next start would, with no save in between: from a copy,
    // since this process's own settings objects share what they hold.
    const QString next = home() + "/next-start.ini";
    ASSERT_TRUE(QFile::copy(ini, next)) << "a settings file is in place";
    QSettings onDisk(next, QSettings::IniFormat);
    EXPECT_EQ(onDisk.status(), QSettings::NoError);
    EXPECT_EQ(onDisk.value("networkFeeds/1/url").toString(), "http://127.0.0.1:8081/video");
    EXPECT_EQ(onDisk.value("networkFeeds/2/label").toString(), "Yard");
    EXPECT_EQ(onDisk.value("onboarded").toString(), "true");
    const QStringList aside = QDir(places.configDir()).entryList({"settings.ini.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(places.configDir() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(QDir(places.configDir()).entryList({"settings.ini*"}, QDir::Files | QDir::Hidden).size(), 2)
        << "no working copy left behind";
    EXPECT_EQ(defaults->rows("networkFeeds")->size(), 2);
}

// With no room for a copy of the damaged file (a nearly full disk), the file
// stays as it is, through saves and restarts, until a copy can be made: its
// damaged line may be the only record of a camera.
TEST_F(Boot, ADamagedSettingsFileThatCannotBeCopiedStaysByteForByte)
{
    const QString ini = places.configFile("settings.ini");
    const QByteArray damaged = "[General]\nrunMode=ALWAYS-ON\nonboarded=true\n[networkFeeds]\n1\\url "
                               + QByteArray(6000, 'x') + "\n";
    ASSERT_GT(damaged.size(), 4096);
    defaults.reset();
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(damaged), damaged.size());
    }
    const auto onDisk = [&] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto files = [&] { return QDir(places.configDir()).entryList(QDir::Files | QDir::Hidden); };
    const QString other = home() + "/other/settings.ini"; // a second start's file, read afresh
    QDir().mkpath(home() + "/other");
    ASSERT_TRUE(QFile::copy(ini, other));
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        reopenDefaults();
        EXPECT_EQ(defaults->takeLoadProblem(),
                  "SETTINGS FILE UNREADABLE — COULD NOT BE KEPT ASIDE, LEFT IN PLACE; GOING ON WITH WHAT COULD BE "
                  "READ, CHANGES NOT SAVED UNTIL A COPY IS MADE");
        EXPECT_EQ(onDisk(), damaged);
        EXPECT_EQ(defaults->stringValue("runMode"), "ALWAYS-ON") << "what parsed is in use";

        defaults->set("voiceAlerts", false);
        defaults->sync();
        QCoreApplication::processEvents(); // and Qt's own deferred save
        EXPECT_EQ(defaults->boolValue("voiceAlerts"), false);
        EXPECT_EQ(onDisk(), damaged) << "a save with no copy leaves it alone";
        EXPECT_EQ(files(), QStringList{"settings.ini"}) << "no partial copy, nothing beside it";

        // Closing saves too: not over a file that has no copy.
        {
            Defaults closing(other);
            closing.set("voiceAlerts", false);
        }
        QFile closed(other);
        ASSERT_TRUE(closed.open(QIODevice::ReadOnly));
        EXPECT_EQ(closed.readAll(), damaged);
        EXPECT_EQ(QDir(home() + "/other").entryList(QDir::Files | QDir::Hidden), QStringList{"settings.ini"});
    }

    // Room again: the next save keeps the damaged file aside, then replaces it.
    defaults->sync();
    const QStringList aside = QDir(places.configDir()).entryList({"settings.ini.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(places.configDir() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    const QString next = home() + "/next-start.ini"; // read apart from this process's settings objects
    ASSERT_TRUE(QFile::copy(ini, next));
    QSettings onDiskNow(next, QSettings::IniFormat);
    EXPECT_EQ(onDiskNow.status(), QSettings::NoError);
    EXPECT_EQ(onDiskNow.value("runMode").toString(), "ALWAYS-ON");
    EXPECT_EQ(onDiskNow.value("voiceAlerts").toString(), "false");
    reopenDefaults();
    EXPECT_FALSE(defaults->takeLoadProblem());
}

// A settings file none of whose keys reads as the console's (an editor saved
// it as UTF-16) is copied aside once and rewritten with the console's
// defaults: later starts find a whole file, make no further copy, and no
// key of the damaged file comes back with a save.
TEST_F(Boot, ASettingsFileWithNoneOfItsKeysReadableIsCopiedAsideOnceAndRewritten)
{
    const QString ini = places.configFile("settings.ini");
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray damaged = utf16(QStringLiteral("[General]\r\nrunMode=ALWAYS-ON\r\nonboarded=true\r\n"
                                                    "voiceAlerts=false\r\n"));
    defaults.reset();
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    reopenDefaults();
    const std::optional<QString> problem = defaults->takeLoadProblem();
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith("SETTINGS FILE UNREADABLE — KEPT AS settings.ini.unreadable-"))
        << problem->toStdString();
    EXPECT_EQ(keptAside(), damaged);
    EXPECT_FALSE(defaults->stringValue("runMode")) << "the console's defaults are in use";
    const auto onDisk = [&](const QString &name) {
        const QString copy = home() + "/" + name; // read apart from this process's settings objects
        EXPECT_TRUE(QFile::copy(ini, copy));
        QSettings read(copy, QSettings::IniFormat);
        const QStringList keys = read.allKeys();
        EXPECT_EQ(read.status(), QSettings::NoError);
        return QSet<QString>(keys.begin(), keys.end());
    };
    EXPECT_EQ(onDisk("first.ini"), QSet<QString>{}) << "rewritten at once";

    for (int start = 0; start < 2; ++start) {
        reopenDefaults();
        EXPECT_FALSE(defaults->takeLoadProblem());
    }
    defaults->set("voiceAlerts", true);
    defaults->sync();
    reopenDefaults();
    EXPECT_EQ(onDisk("saved.ini"), QSet<QString>{"voiceAlerts"});
    make();
    bootNow();
    EXPECT_TRUE(logTexts().filter("SETTINGS FILE UNREADABLE").isEmpty());
    EXPECT_EQ(manager->runMode(), DeviceManager::RunMode::standard);
    EXPECT_EQ(keptAside(), damaged) << "one copy, whatever the number of starts";
}

/*
 * Follows a line from post() or narrate() to the places it can reach: the in-memory lists, the
 * disk log, speech, desktop notifications, the uplink and the phone relay. post() feeds the system
 * log and the disk, while narrate() feeds the activity list, the disk and the outward channels,
 * each behind its own gate of level, flags and voice switch. Most tests narrate lines and then
 * inspect one channel. The fake clock drives time stamps, the day in the log's file name and the
 * quiet period between notifications.
 */
#include "core/ControllerEnv.h"
#include "links/Uplink.h"
#include "links/WhatsAppRelay.h"
#include "ops/Notifier.h"
#include "ops/OpsEngine.h"
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <thread>

class Journal : public ControllerEnv
{
protected:
    QStringList diskLines(const QString &day = "20260314")
    {
        // Entries may still be waiting to be written, so they are flushed before the file is read.
        manager->flushDiskLog();
        QFile f(places.evidenceDir() + "/activity-" + day + ".log");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        EXPECT_EQ(lines.last(), "") << "every line ends in a line feed";
        // Splitting "a\nb\n" gives "a", "b" and an empty piece after the last line feed. That
        // piece is not a line, so it is dropped.
        lines.removeLast();
        return lines;
    }
    // Notifications are gated by the voice switch too, so tests that expect one need this after
    // make(); a new make() means calling it again.
    void voiceOn()
    {
        manager->ops()->setVoiceAlerts(true);
        Notifier::shared->boot();
    }
};

TEST_F(Journal, ListsAreCappedNewestFirst)
{
    make();
    for (int i = 1; i <= 301; ++i)
        manager->post(QString("LINE %1").arg(i));
    for (int i = 1; i <= 251; ++i)
        manager->narrate(QString("Sentence %1.").arg(i));
    ASSERT_EQ(manager->log().size(), 300);
    EXPECT_EQ(manager->log().first().text, "LINE 301");
    EXPECT_EQ(manager->log().last().text, "LINE 2");
    ASSERT_EQ(manager->activity().size(), 250);
    EXPECT_EQ(manager->activity().first().text, "Sentence 251.");
    EXPECT_EQ(manager->activity().last().text, "Sentence 2.");
}

TEST_F(Journal, OnlyNarrationsAboveInfoAreEvents)
{
    make();
    const QDateTime start = manager->lastEventDate();
    // Time has to move, or an event date that was wrongly updated would still equal the starting
    // one.
    clock.advance(10);
    manager->narrate("Quiet note.", LogEntry::Level::info);
    manager->post("SYSTEM LINE", LogEntry::Level::alert);
    EXPECT_EQ(manager->lastEventDate(), start);
    manager->narrate("Something changed.", LogEntry::Level::warn);
    EXPECT_EQ(manager->lastEventDate(), clock.now());
}

TEST_F(Journal, SpeechRouting)
{
    using L = LogEntry::Level;
    using C = OpsEngine::VoiceCategory;
    struct Row
    {
        const char *text;
        L level;
        bool isAI;
        bool force;
        std::optional<C> category; // nothing: not spoken
    };
    // Level is looked at before the AI flag: an analyst line at alert goes to motion, not ai.
    // Among alerts, "loud sound" or "noise" in the text selects noise and the others here land in
    // motion. Warn and info lines are not spoken unless forced.
    const Row rows[] = {
        {"Loud sound near the Porch.", L::alert, false, false, C::noise},
        {"The NOISE floor jumped.", L::alert, false, false, C::noise},
        {"Movement started on the Porch.", L::alert, false, false, C::motion},
        {"Scene looks calm.", L::ok, true, false, C::ai},
        {"Analyst alarm on the gate.", L::alert, true, false, C::motion},
        {"Camera warning.", L::warn, false, false, std::nullopt},
        {"Plain info.", L::info, false, false, std::nullopt},
    };
    for (const Row &r : rows) {
        make();
        manager->ops()->setVoiceAlerts(true);
        // The line's category shows by muting it: muted, it is no longer spoken.
        manager->narrate(r.text, r.level, std::nullopt, std::nullopt, r.isAI);
        EXPECT_EQ(manager->ops()->queuedSpeech().size(), r.category ? 1 : 0) << r.text;
        if (!r.category)
            continue;
        // A second manager starts with an empty speech queue, so the line spoken above cannot hide
        // the effect of the mute.
        make();
        manager->ops()->setVoiceAlerts(true);
        manager->ops()->toggleVoice(*r.category);
        manager->narrate(r.text, r.level, std::nullopt, std::nullopt, r.isAI);
        EXPECT_TRUE(manager->ops()->queuedSpeech().isEmpty()) << r.text << " was not in its category";
        // Toggled back so that the mute cannot carry over into the next row.
        manager->ops()->toggleVoice(*r.category);
    }
    make();
    manager->ops()->setVoiceAlerts(false);
    // The three trailing flags are AI line, notify and force, in that order.
    manager->narrate("Forced line.", L::info, std::nullopt, std::nullopt, false, false, true);
    EXPECT_EQ(manager->ops()->queuedSpeech(), QStringList{"Forced line."}) << "forced speech ignores the voice switch";
}

TEST_F(Journal, NotificationGate)
{
    using L = LogEntry::Level;
    struct Row
    {
        bool voice;
        L level;
        bool notify;
        bool force;
        bool raised;
    };
    // With voice on, an alert is raised without being asked for, warn and info need the notify
    // flag, and ok is not raised even with it. With voice off nothing is raised, and unlike
    // speech, force does not get round the switch.
    const Row rows[] = {
        {false, L::alert, true, false, false}, {false, L::warn, true, true, false},
        {true, L::alert, false, false, true},  {true, L::ok, true, false, false},
        {true, L::warn, true, false, true},    {true, L::info, true, false, true},
        {true, L::warn, false, false, false},
    };
    for (const Row &r : rows) {
        make();
        // The fake bus outlives make(), so the previous row's notifications would otherwise be
        // counted again.
        bus.shown.clear();
        manager->ops()->setVoiceAlerts(r.voice);
        Notifier::shared->boot();
        manager->narrate("Line.", r.level, QString("CAM-01"), std::nullopt, false, r.notify, r.force);
        EXPECT_EQ(bus.shown.size(), r.raised ? 1u : 0u)
            << "voice " << r.voice << " level " << int(r.level) << " notify " << r.notify;
    }
}

TEST_F(Journal, NotificationTitleKeyAndPicture)
{
    make();
    voiceOn();
    const QString frame = places.evidenceDir() + "/kestrel-cam-01-20260314-120000-motion-12.jpg";
    QFile f(frame);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpeg");
    f.close();
    // The image is null, so the notification's picture can only come from the file written above.
    Snapshot shot(clock.now(), frame, QImage(), "PORCH", "CAM-01", "MOTION 12");
    manager->setSnapshots({shot});

    // No source is given, which is why the title falls back to EVENT and the quiet-period key ends
    // in x.
    manager->narrate("Movement started on the Porch.", LogEntry::Level::alert, std::nullopt, shot.id);
    ASSERT_EQ(bus.shown.size(), 1u);
    EXPECT_EQ(bus.shown[0].title, "Kestrel — EVENT");
    EXPECT_TRUE(bus.shown[0].imagePath.contains("kestrel-notif-")) << "a copy, never the evidence file";
    EXPECT_TRUE(QFile::exists(bus.shown[0].imagePath));

    clock.advance(59);
    manager->narrate("Again.", LogEntry::Level::alert);
    EXPECT_EQ(bus.shown.size(), 1u) << "key alert-x is quiet for 60 s";
    // A warn line needs the notify flag to be raised. It goes out during the alert's quiet period
    // because its key differs.
    manager->narrate("Other.", LogEntry::Level::warn, std::nullopt, QUuid::createUuid(), false, true);
    ASSERT_EQ(bus.shown.size(), 2u) << "key event-x is its own";
    EXPECT_EQ(bus.shown[1].imagePath, "") << "an unknown snapshot gives no picture";
    // Now exactly 60 s after the first alert, so the limit itself is already free again, and the
    // line held back at 59 s did not restart the wait. CAM-02 has a key of its own, so both lines
    // below go out and the count rises from 2 to 4.
    clock.advance(1);
    manager->narrate("Again.", LogEntry::Level::alert, QString("CAM-02"));
    manager->narrate("Again.", LogEntry::Level::alert);
    ASSERT_EQ(bus.shown.size(), 4u);
    EXPECT_EQ(bus.shown[2].title, "Kestrel — CAM-02");
}

TEST_F(Journal, FanOutToUplinkAndPhoneRelay)
{
    // The settings are written before make() and boot() so that they are in place whenever the
    // uplink reads them.
    QFile settings(places.configFile("uplink.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"url":"http://127.0.0.1:9/","token":"t"})");
    settings.close();
    make();
    manager->uplink()->boot();
    // Booting may queue entries of its own, so the test measures growth from this point instead of
    // an absolute count.
    const int queuedAtBoot = int(manager->uplink()->pending().size());
    QSignalSpy offered(manager->whatsapp(), &WhatsAppRelay::offered);

    manager->narrate("Movement started on the Porch.", LogEntry::Level::alert, QString("CAM-01"));
    manager->narrate("Camera warning.", LogEntry::Level::warn, QString("CAM-01"));
    manager->post("NOT AN EVENT", LogEntry::Level::alert);
    EXPECT_EQ(offered.size(), 1) << "only alert lines reach the phone relay, voice switch or not";
    EXPECT_EQ(manager->uplink()->pending().size(), queuedAtBoot + 2) << "every narrated line, no post line";
    EXPECT_EQ(manager->uplink()->pending().last().toObject()["text"].toString(), "Camera warning.");
}

TEST_F(Journal, HindiRewrites)
{
    // The rewrite matches known sentence shapes and carries over the variable parts, such as the
    // place, the seconds or the device name. Text after the matched sentence is dropped: with or
    // without the snapshot remark, the Porch line gives the same result. A line that fits no shape
    // comes back unchanged, as "Movement started somewhere." does for want of "on the" and a
    // place.
    struct Row { const char *in; const char *out; };
    const Row rows[] = {
        {"Movement started on the Porch. Snapshot saved — tap to view.", "Porch पर हलचल शुरू हुई।"},
        {"Movement started on the Porch.", "Porch पर हलचल शुरू हुई।"},
        {"Movement on the Porch settled after 14s.", "Porch पर हलचल 14 सेकंड बाद रुक गई।"},
        {"A person entered the frame on the Gate. Extra words.", "Gate पर एक बंदा frame में आया। Snapshot सेव हो गया।"},
        {"Auto-linked Pixel 7's camera over Wi-Fi (192.168.1.7). Done.", "Pixel 7 का कैमरा Wi-Fi पर जुड़ गया (192.168.1.7)।"},
        {"Android phone left the network — stream removed.", "Android phone network से चला गया — उसका stream हटा दिया।"},
        {"The Garage view went dark — lights off?", "Garage का view डार्क हो गया — light बंद है या lens ढका हुआ।"},
        {"Heads up — someone's been lingering in frame for a while.", "देखो — कोई काफ़ी देर से frame में है।"},
        {"Auto-save armed — I'll save evidence automatically when something happens.",
         "Auto-save armed — कुछ भी हुआ तो evidence अपने आप सेव होगा।"},
        {"Auto-save on standby — automatic evidence capture is paused.",
         "Auto-save standby पर — auto evidence capture रुका हुआ है।"},
        {"The cat sat on the mat.", "The cat sat on the mat."},
        {"Movement started somewhere.", "Movement started somewhere."},
    };
    for (const Row &r : rows)
        EXPECT_EQ(DeviceManager::hinglish(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;

    make();
    manager->setNarration(DeviceManager::Narration::hindi);
    manager->narrate("Loud sound near the Porch. Check it.", LogEntry::Level::alert, QString("CAM-01"));
    // The same sentence as above but flagged as an AI line, so only the flag can explain why it
    // stays in English.
    manager->narrate("Loud sound near the Porch.", LogEntry::Level::ok, std::nullopt, std::nullopt, true);
    EXPECT_EQ(activityTexts(), (QStringList{"Loud sound near the Porch.", "Porch के पास तेज़ आवाज़ आई।"}))
        << "analyst lines are never rewritten";
}

TEST_F(Journal, DiskLogLineShape)
{
    make();
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7)));
    manager->post("BOOT COMPLETE", LogEntry::Level::ok);
    manager->narrate("Movement started on the Porch.", LogEntry::Level::alert, QString("CAM-01"));
    // A disk entry must stay on one line, so "\n" and "\r\n" each become a single space.
    manager->appendDiskLog("AI-FULL", "first line\nsecond\r\nthird", LogEntry::Level::warn, QString("NET-02"));
    manager->narrate("Quiet.");
    // The file runs oldest first, unlike the in-memory lists. The source bracket is left out
    // entirely when a line has no source.
    EXPECT_EQ(diskLines(), (QStringList{
                               "[09:05:07] [SYSTEM] [ok] BOOT COMPLETE",
                               "[09:05:07] [ACTIVITY] [alert] [CAM-01] Movement started on the Porch.",
                               "[09:05:07] [AI-FULL] [warn] [NET-02] first line second third",
                               "[09:05:07] [ACTIVITY] [info] Quiet.",
                           }));
}

TEST_F(Journal, DiskLogFollowsTheDay)
{
    make();
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59)));
    manager->post("LATE");
    // Gets LATE written while it is still the 14th, so the next line has to leave a file already
    // in use.
    manager->flushDiskLog();
    // From 23:59:59, two seconds lead to 00:00:01 on the 15th.
    clock.advance(2);
    manager->post("EARLY");
    manager->post("EARLY TOO");
    EXPECT_EQ(diskLines("20260314"), QStringList{"[23:59:59] [SYSTEM] [info] LATE"});
    EXPECT_EQ(diskLines("20260315"),
              (QStringList{"[00:00:01] [SYSTEM] [info] EARLY", "[00:00:01] [SYSTEM] [info] EARLY TOO"}));
}

TEST_F(Journal, ConcurrentAppendsStayWholeAndOrderedPerThread)
{
    make();
    constexpr int threads = 8, perThread = 300;
    // Long lines make it far more likely that writes which are not kept whole would show up as a
    // broken line.
    const QString filler(400, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            // Each text carries its thread and a running number, from which the checks below can
            // rebuild the order.
            for (int i = 0; i < perThread; ++i)
                manager->appendDiskLog("ACTIVITY", QString("t%1 n%2 %3").arg(t).arg(i).arg(filler),
                                       LogEntry::Level::info, QString("CAM-%1").arg(t));
        });
    for (std::thread &w : writers)
        w.join();
    // Read only after every writer has been joined, so the flush covers all 8 * 300 = 2400 lines.
    const QStringList lines = diskLines();
    ASSERT_EQ(lines.size(), threads * perThread);
    std::vector<int> next(threads, 0);
    // One digit is enough for the thread, as t runs from 0 to 7. The clock stands still, so every
    // line has the same time and only n can show the order.
    const QRegularExpression shape(R"(^\[12:00:00\] \[ACTIVITY\] \[info\] \[CAM-(\d)\] t(\d) n(\d+) x{400}$)");
    for (const QString &line : lines) {
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.left(80).toStdString();
        const int t = m.captured(2).toInt();
        EXPECT_EQ(m.captured(1).toInt(), t);
        // Lines of different threads may mix freely, so a separate counter per thread expects 0,
        // 1, 2 and so on. This also catches lost and doubled lines.
        EXPECT_EQ(m.captured(3).toInt(), next[t]++) << "each thread's lines keep their order";
    }
}

/*
 * Checks which events the relay forwards to the phone, in what form and how often. An alert passes
 * a phrase filter and three time limits before it becomes a POST to the loopback router. The tests
 * look either at the requests that arrived or at the relay's `sending` signal, which is counted
 * straight after the call. The fixture's relayOn() writes the settings, builds a manager and boots
 * its relay, so each call starts with no memory of earlier messages. Time moves only when a test
 * advances the clock, which lets the limits be tested to a tenth of a second.
 */
#include "companion/LoopbackHttp.h"
#include "core/ControllerEnv.h"
#include "fakes/WallSteps.h"
#include "links/WhatsAppRelay.h"
#include "missions/MissionStore.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

class PhoneAlerts : public ControllerEnv
{
protected:
    void writeSettings(const QByteArray &json)
    {
        // WriteOnly alone empties an existing file in QFile, so a shorter text leaves no tail of a
        // longer one. The file is closed on return, before boot() reads it.
        QFile f(places.configFile("whatsapp.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    // A relay switched on against the loopback router.
    WhatsAppRelay &relayOn()
    {
        // The trailing slash of the router URL and the signs in the number are there on purpose:
        // the request test expects /hook/api/send and a number of digits only.
        writeSettings(QStringLiteral(R"({"router_url":"%1/hook/","send_secret":"s3","project_key":"pk","to":"+91 98765-43210"})")
                          .arg(router.base()).toUtf8());
        DeviceManager &dm = make();
        dm.whatsapp()->boot();
        return *dm.whatsapp();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const SeenRequest &r : router.seen)
            out << QJsonDocument::fromJson(r.body).object().value("text").toString();
        return out;
    }
    // Waits for count requests, then a moment more to catch any extra one.
    bool settlesAt(int count)
    {
        // Neither wait's result is used; the comparison at the end decides. With a count of 0 the
        // first wait ends at once, and the second gives an unwanted request 150 ms to show up.
        waitUntil([&] { return router.seen.size() >= count; }, 20000);
        waitUntil([] { return false; }, 150);
        return router.seen.size() == count;
    }
    LoopbackHttp router;
};

TEST_F(PhoneAlerts, OffWithoutUsableSettingsAndOnWithDigits)
{
    // In order: an empty file, an array instead of an object, no keys, a missing number, an empty
    // secret, a number that is not a string, and two numbers without digits.
    const QByteArray off[] = {"", "[]", "{}", R"({"router_url":"http://127.0.0.1:9","send_secret":"s","project_key":"k"})",
                              R"({"router_url":"http://127.0.0.1:9","send_secret":"","project_key":"k","to":"1"})",
                              R"({"router_url":"http://127.0.0.1:9","send_secret":"s","project_key":"k","to":5})",
                              // A number without a single digit would send every alert to nobody.
                              R"({"router_url":"http://127.0.0.1:9","send_secret":"s","project_key":"k","to":"+"})",
                              R"({"router_url":"http://127.0.0.1:9","send_secret":"s","project_key":"k","to":"+ ()-"})"};
    for (const QByteArray &json : off) {
        writeSettings(json);
        WhatsAppRelay relay(platform);
        relay.boot();
        EXPECT_FALSE(relay.enabled()) << json.constData();
        EXPECT_EQ(relay.status(), "OFF");
    }
    // Digits of any script are kept as written and everything else is dropped: "+९१ (98) 7-6"
    // becomes ९१9876. The unknown key x does no harm.
    writeSettings(R"({"router_url":"http://127.0.0.1:9","send_secret":"s","project_key":"k","to":"+९१ (98) 7-6","x":[1]})");
    DeviceManager &dm = make();
    dm.whatsapp()->manager = &dm;
    dm.whatsapp()->boot();
    EXPECT_TRUE(dm.whatsapp()->enabled());
    EXPECT_EQ(dm.whatsapp()->status(), "WHATSAPP → ९१9876");
    ASSERT_FALSE(dm.log().isEmpty());
    EXPECT_EQ(dm.log().first().text, "WHATSAPP ALERTS ON → ९१9876 — IMPORTANT EVENTS PING YOUR PHONE");
}

TEST_F(PhoneAlerts, SendsTheRouterRequest)
{
    WhatsAppRelay &relay = relayOn();
    relay.alert("A person entered the frame on the FRONT DOOR.", QString("FRONT DOOR"), false);
    ASSERT_TRUE(settlesAt(1));
    const SeenRequest &r = router.seen.first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/hook/api/send");
    EXPECT_EQ(r.headers.value("x-router-secret"), "s3");
    EXPECT_EQ(r.headers.value("x-project-key"), "pk");
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(body.value("to"), "919876543210");
    EXPECT_EQ(body.value("text"), "🛰️ Kestrel alert (FRONT DOOR): A person entered the frame on the FRONT DOOR.");
}

TEST_F(PhoneAlerts, PhraseFilter)
{
    // Noise phrases are looked at first and stop a line from any sender. After that an analyst's
    // line passes as it is, and any other line needs a built-in phrase or a word of the active
    // mission.
    struct Case
    {
        QString text;
        bool isAI;
        bool sent;
    } cases[] = {
        {"A person entered the frame on the NETWORK CAMERA.", false, true}, // an unnamed feed's own name is no noise
        {"NETWORK CAMERA LINKED at 127.0.0.1", false, false},
        {"Loud noise, night vision on", false, false}, // noise beats important
        {"Night vision switched on", true, false},     // also for the analyst
        {"The parcel sits by the gate", true, true},   // analyst needs no phrase
        {"The parcel sits by the gate", false, false},
        {"Lingering near the gate", false, true},
        {"दरवाज़े पर कोई frame में आया", false, true},
        {"रसोई में हलचल", false, false},
        // NFD text against NFC phrases: "ज़" written as ज + nukta.
        {QString::fromUtf8("\xe0\xa4\x95\xe0\xa4\xbe\xe0\xa4\xab\xe0\xa4\xbc\xe0\xa5\x80 देर से कोई है"), false, true},
        {"Delivery van parked outside", false, true}, // mission keyword
    };
    for (const Case &c : cases) {
        router.seen.clear();
        // A new relay for each case: all use the source CAM at the same clock time, so the time
        // limits of a shared one would drop every line after the first sent.
        WhatsAppRelay &relay = relayOn();
        MissionSpec m;
        m.name = "Deliveries";
        // The line about the delivery van holds no built-in phrase and passes only through the
        // words of this directive.
        m.directive = "Tell me about every delivery van";
        manager->mission()->upsert(m);
        manager->mission()->activate(m.id);
        // The relay reaches the active mission through its manager, so the pointer must be set
        // before alert().
        relay.manager = manager.get();
        relay.alert(c.text, QString("CAM"), c.isAI);
        EXPECT_TRUE(settlesAt(c.sent ? 1 : 0)) << c.text.toStdString();
    }
}

TEST_F(PhoneAlerts, TimeWindows)
{
    WhatsAppRelay &relay = relayOn();
    // Sent at 0 s. The times below count from here, and the three limits are 20 s between any two
    // messages, 120 s for one source and 600 s for a repeated line.
    relay.alert("A person entered the frame on the GATE. Snapshot saved — click to view.", QString("GATE"), false);
    clock.advance(19.9);
    relay.alert("Loud sound near the DOOR", QString("DOOR"), false); // inside 20 s: dropped, not queued
    clock.advance(0.1);
    relay.alert("Loud sound near the DOOR", QString("DOOR"), false); // 20.0 s: goes
    ASSERT_TRUE(settlesAt(2));
    clock.advance(99.9);
    relay.alert("Loud sound near the gate", QString("GATE"), false); // 119.9 s after GATE's last: dropped
    clock.advance(0.1);
    relay.alert("Loud sound near the gate", QString("GATE"), false); // 120.0 s: goes
    ASSERT_TRUE(settlesAt(3));
    // Same line with other numbers and no snapshot tail, within 600 s of the first: a duplicate.
    clock.advance(300);
    // At 420 s both the general gap and the one for YARD are clear, so only the repeat rule can
    // stop this. The 2 is ignored in the comparison.
    relay.alert("A person entered the frame on the GATE 2.", QString("YARD"), false);
    EXPECT_TRUE(settlesAt(3));
    clock.advance(180); // exactly 600 s after the first
    // The repeat dropped at 420 s did not restart the window, which still counts from the message
    // that was sent.
    relay.alert("A person entered the frame on the GATE 2.", std::nullopt, false);
    ASSERT_TRUE(settlesAt(4));
    EXPECT_EQ(texts().last(), "🛰️ Kestrel alert: A person entered the frame on the GATE 2.");
    clock.advance(60);
    relay.alert("Signal lost on the porch", std::nullopt, false); // "event" key, 60 s after: dropped
    clock.advance(30);
    // At 690 s it is 90 s since the last message without a source. If an empty source shared that
    // key, the 120 s limit would drop this one.
    relay.alert("Signal lost on the porch", QString(""), false); // empty source is its own key
    ASSERT_TRUE(settlesAt(5));
    EXPECT_EQ(texts().last(), "🛰️ Kestrel alert (): Signal lost on the porch");
}

TEST_F(PhoneAlerts, AStepOfTheWallClockNeitherMutesNorHurriesTheRelay)
{
    // Both are replaced by the setup step at the end, and the lambdas hold them by reference, so
    // they work on the current relay.
    WhatsAppRelay *relay = nullptr;
    std::optional<QSignalSpy> sending;
    const auto sent = [&](const char *text, const char *source) {
        const qsizetype before = sending->size();
        relay->alert(text, QString(source), false);
        return sending->size() > before;
    };
    // Each entry lets a single limit decide. The first changes both source and text, the second
    // keeps the source but changes the text, and the third keeps the text but changes the source.
    const std::vector<WallStepWait> waits = {
        {"the gap between any two messages", WhatsAppRelay::globalGap,
         [&] { ASSERT_TRUE(sent("Loud sound near the GATE", "GATE")); },
         [&] { return sent("Loud sound near the DOOR", "DOOR"); }},
        {"the gap between two messages of one camera", WhatsAppRelay::perSourceGap,
         [&] { ASSERT_TRUE(sent("Loud sound near the GATE", "GATE")); },
         [&] { return sent("A person entered the frame on the GATE", "GATE"); }},
        {"the window of a repeated line", WhatsAppRelay::dedupWindow,
         [&] { ASSERT_TRUE(sent("Loud sound near the GATE", "GATE")); },
         [&] { return sent("Loud sound near the GATE", "YARD"); }},
    };
    expectWaitsKeepAcrossWallSteps(clock, waits, [&] {
        relay = &relayOn();
        sending.emplace(relay, &WhatsAppRelay::sending);
    });
}

// Every line sent was remembered for good: a console running for weeks
// grew the list without end.
TEST_F(PhoneAlerts, OnlyLinesThatCanStillBeRepeatsAreRemembered)
{
    WhatsAppRelay &relay = relayOn();
    QSignalSpy sending(&relay, &WhatsAppRelay::sending);
    // Lines go out 20 s apart and count for 600 s, so 600 / 20 + 1 = 31 can matter at once, both
    // ends of the window included.
    const qsizetype most = qsizetype(WhatsAppRelay::dedupWindow / WhatsAppRelay::globalGap) + 1;
    const auto line = [](qsizetype i) { return "Loud sound near the " + QString(QChar(char16_t(u'a' + i % 26))) + QChar(char16_t(u'a' + i / 26)); };
    for (qsizetype i = 0; i < 3 * most; ++i) {
        // A new source each time keeps the 120 s limit out of play, and the 20 s step below
        // satisfies the general gap.
        relay.alert(line(i), "CAM-" + QString::number(i), false);
        EXPECT_LE(relay.rememberedLines(), most) << i;
        clock.advance(WhatsAppRelay::globalGap);
    }
    ASSERT_EQ(sending.size(), 3 * most) << "each line was sent";
    // The newest line is 20 s old and the source is new, so only the repeat rule can hold it back.
    relay.alert(line(3 * most - 1), QString("ELSEWHERE"), false);
    EXPECT_EQ(sending.size(), 3 * most) << "the newest line is still a repeat";
}

TEST(PhoneAlertKey, DropsSnapshotTailNumbersAndPunctuation)
{
    EXPECT_EQ(WhatsAppRelay::normalize("A person entered the frame on the FRONT DOOR. Snapshot saved — click to view."),
              "a person entered the frame on the front door");
    // Digits and punctuation go and case is ignored, so two readings of the same kind count as one
    // line.
    EXPECT_EQ(WhatsAppRelay::normalize("Cam 3: loud sound (12 dB)"), WhatsAppRelay::normalize("cam 7 loud sound 90 db!"));
    // Vowel signs are marks and stay part of the word.
    EXPECT_EQ(WhatsAppRelay::normalize("काफ़ी देर। Snapshot सेव"), QString("काफ़ी देर").normalized(QString::NormalizationForm_C));
}

/*
 * Points four senders of secrets at a loopback server that answers with a redirect to a second
 * loopback server, then checks that the first saw the secret and the second saw nothing. A second
 * test starts the three link senders with different URLs and counts the warnings about unencrypted
 * secrets in the log. Where a row uses a DeviceManager, the config file is written first, then
 * make() builds the manager, the sender gets its manager pointer, and boot() comes last.
 * manager.reset() ends each row, so the next one starts afresh.
 */
#include "companion/LoopbackHttp.h"
#include "core/ControllerEnv.h"
#include "feeds/CameraFeed.h"
#include "links/CloudRelay.h"
#include "links/Uplink.h"
#include "links/WhatsAppRelay.h"
#include "ops/OpsEngine.h"
#include <QCoro/QCoroTask>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <algorithm>

// Every request that carries a secret goes to the configured host and no
// further: a redirect to anywhere else is that request's failure.
class Secrets : public ControllerEnv
{
protected:
    // The text reaches the disk when f goes out of scope and closes, so boot() can read it once
    // this returns. Truncate lets a shorter text replace a longer one from an earlier row. A
    // failed open ends only this helper, not the calling test.
    void writeConfig(const QString &name, const QString &json)
    {
        QFile f(places.configFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json.toUtf8());
    }
    int logCount(const QString &needle) const
    {
        // Reads the log of the current manager, so make() must have run. An entry counts once,
        // however often it holds the needle.
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text.contains(needle) ? 1 : 0;
        return n;
    }
    // Waits until every request of `sender` has ended: one that followed a
    // redirect would only end after reaching `elsewhere`.
    static void settle(const QObject *sender)
    {
        // With no replies left the check is true at once, so it proves something only after the
        // request has reached the configured server, which callers establish first.
        ASSERT_TRUE(waitUntil([sender] {
            const QList<QNetworkReply *> replies = sender->findChildren<QNetworkReply *>();
            return std::all_of(replies.cbegin(), replies.cend(), [](const QNetworkReply *r) { return r->isFinished(); });
        }));
    }
};

TEST_F(Secrets, NoRedirectCarriesASecretToAnotherHost)
{
    enum class Sender { uplink, relay, phoneAlerts, cloudVoice };
    struct Row
    {
        const char *what;
        Sender sender;
        int status;
        QByteArray secretHeader;
    };
    // Status 307 and 308 tell a client to repeat the same method and body at the new address, so a
    // followed POST would arrive there whole.
    const Row rows[] = {
        {"uplink 307", Sender::uplink, 307, "authorization"},
        {"uplink 308", Sender::uplink, 308, "authorization"},
        {"remote view 307", Sender::relay, 307, "authorization"},
        {"remote view 308", Sender::relay, 308, "authorization"},
        {"phone alerts 307", Sender::phoneAlerts, 307, "x-router-secret"},
        {"phone alerts 308", Sender::phoneAlerts, 308, "x-router-secret"},
        {"cloud voice 307", Sender::cloudVoice, 307, "xi-api-key"},
        {"cloud voice 308", Sender::cloudVoice, 308, "xi-api-key"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LoopbackHttp configured;
        LoopbackHttp elsewhere;
        // The redirect keeps the request's own path: /api/event is sent on to the base of
        // `elsewhere` plus /api/event. The lambda refers to row and elsewhere, which both last
        // until this loop pass ends.
        configured.reply = [&](const SeenRequest &r) {
            return LoopbackHttp::Answer{row.status, {}, elsewhere.base().toUtf8() + r.target};
        };
        const QString base = configured.base();
        // The config folder outlasts a row, so a file left by an earlier one would switch on a
        // sender that this row does not test.
        for (const char *name : {"uplink.json", "relay.json", "whatsapp.json", "elevenlabs.key"})
            QFile::remove(places.configFile(name));
        switch (row.sender) {
        case Sender::uplink: {
            writeConfig("uplink.json", QString(R"({"url":"%1/","token":"tok"})").arg(base));
            DeviceManager &dm = make();
            dm.uplink()->manager = &dm;
            dm.uplink()->boot();
            dm.uplink()->sendEvent("A person entered the frame.", LogEntry::Level::warn, std::nullopt);
            // Events are held back until the flush delay has run out on the test's own timer. The
            // line queued by boot() and this event share one batch, hence exactly one request.
            delay.advance(5);
            ASSERT_TRUE(waitUntil([&] { return configured.seen.size() == 1; }));
            settle(dm.uplink());
            EXPECT_TRUE(dm.uplink()->pending().isEmpty()) << "the batch is dropped, as after a failed send";
            EXPECT_EQ(dm.uplink()->status(), "MIRRORING → 127.0.0.1");
            break;
        }
        case Sender::relay: {
            writeConfig("relay.json", QString(R"({"url":"%1/","token":"tok"})").arg(base));
            DeviceManager &dm = make();
            // One camera with one picture gives pushAll() exactly one thing to send. waitFor()
            // returns when the push is complete, so the count below needs no further waiting.
            wall({"FRONT"})[0]->setLatestFrame(Frame::allocate(Frame::Format::BGRA, 64, 36));
            dm.relay()->manager = &dm;
            dm.relay()->boot();
            QCoro::waitFor(dm.relay()->pushAll());
            ASSERT_EQ(configured.seen.size(), 1);
            settle(dm.relay());
            break;
        }
        case Sender::phoneAlerts: {
            writeConfig("whatsapp.json",
                        QString(R"({"router_url":"%1/","send_secret":"s3","project_key":"pk","to":"+91 98765"})").arg(base));
            DeviceManager &dm = make();
            dm.whatsapp()->manager = &dm;
            dm.whatsapp()->boot();
            dm.whatsapp()->alert("A person entered the frame on the FRONT DOOR.", QString("FRONT DOOR"), false);
            ASSERT_TRUE(waitUntil([&] { return configured.seen.size() == 1; }));
            settle(dm.whatsapp());
            break;
        }
        case Sender::cloudVoice: {
            writeConfig("elevenlabs.key", "sk-test-key");
            defaults->set("cloudVoiceURL", base);
            OpsEngine ops(platform);
            // The edge voice is pointed at a path that does not exist, so after the cloud voice
            // fails only the system voice is left to start.
            ops.setEdgePlaces({home() + "/nowhere/edge-tts"});
            QSignalSpy started(&ops, &OpsEngine::speechStarted);
            ops.speakNow("Loud noise detected.");
            ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }, 20000));
            EXPECT_EQ(started[0][1].value<OpsEngine::SpeechVoice>(), OpsEngine::SpeechVoice::system)
                << "the redirect is a failed cloud voice";
            ASSERT_EQ(configured.seen.size(), 1);
            settle(&ops);
            defaults->remove("cloudVoiceURL");
            break;
        }
        }
        // Without this check a request that carried no secret at all would pass the test.
        EXPECT_FALSE(configured.seen.first().headers.value(row.secretHeader).isEmpty());
        // The message is built only when the expectation fails, so first() is not called on an
        // empty list.
        EXPECT_TRUE(elsewhere.seen.isEmpty()) << "followed to " << elsewhere.seen.first().target.constData();
        // The manager goes before the two loopback servers, which end with this loop pass.
        manager.reset();
    }
}

TEST_F(Secrets, PlainHttpToAnotherComputerWarnsOncePerStart)
{
    struct Row
    {
        const char *url;
        // True for plain http to a host other than this machine. The scheme is matched in any
        // case, and https or a loopback host, as IPv4, IPv6 or localhost, gives no warning.
        bool warns;
    };
    // Nothing is sent in this test: no flush or push is let run.
    const Row rows[] = {
        {"http://router.home.arpa:8080/", true},
        {"HTTP://router.home.arpa/", true},
        {"https://router.home.arpa/", false},
        {"http://127.0.0.1:9/", false},
        {"http://[::1]:9/", false},
        {"http://localhost:9/", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        writeConfig("uplink.json", QString(R"({"url":"%1","token":"tok"})").arg(row.url));
        writeConfig("relay.json", QString(R"({"url":"%1","token":"tok"})").arg(row.url));
        writeConfig("whatsapp.json",
                    QString(R"({"router_url":"%1","send_secret":"s3","project_key":"pk","to":"+91 98765"})").arg(row.url));
        DeviceManager &dm = make();
        dm.uplink()->manager = &dm;
        dm.relay()->manager = &dm;
        dm.whatsapp()->manager = &dm;
        dm.uplink()->boot();
        dm.relay()->boot();
        dm.whatsapp()->boot();
        // Each row has a new manager with its own log, so the count covers one start: exactly one
        // warning per link, or none.
        const int n = row.warns ? 1 : 0;
        EXPECT_EQ(logCount("CLOUD LINK TOKEN TRAVELS UNENCRYPTED — "), n);
        EXPECT_EQ(logCount("REMOTE VIEW TOKEN TRAVELS UNENCRYPTED — "), n);
        EXPECT_EQ(logCount("WHATSAPP ROUTER SECRET TRAVELS UNENCRYPTED — "), n);
        for (const LogEntry &e : dm.log())
            if (e.text.contains("TRAVELS UNENCRYPTED")) {
                EXPECT_EQ(e.level, LogEntry::Level::warn);
                // The text must end with the bare host, so the port 8080 of the first row may not
                // stand between the host and the closing words.
                EXPECT_TRUE(e.text.endsWith("router.home.arpa IS PLAIN HTTP")) << e.text.toStdString();
            }
        EXPECT_TRUE(dm.uplink()->enabled() && dm.relay()->enabled() && dm.whatsapp()->enabled())
            << "a home router over plain http keeps working";
        manager.reset();
    }
}

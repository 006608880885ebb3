/*
 * Checks how pushes turn into desktop notifications, chimes and picture copies, with a mock daemon
 * on a private D-Bus bus. A push goes from the notifier through the D-Bus service object to the
 * daemon, whose log file the tests read back, while a signal spy on the sound kit counts chimes.
 * Throttle gaps and picture lifetimes run on fake time moved by delay.advance(), but the daemon's
 * log has to be awaited in real time. The bus must be up before the service is built on its
 * connection, and the notifier posts nothing until a boot has found the daemon.
 */
#include "fakes/PrivateBus.h"
#include "ops/Notifier.h"
#include "ops/SoundKit.h"
#include "ops/Vault.h"
#include "platform/NotificationBus.h"
#include "speech/SpeechEnv.h"
#include <QDBusMessage>
#include <QSignalSpy>

// Notifications against the notification daemon's stand-in on a private bus.
class Notifications : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        Vault::configure(platform);
        kit = std::make_unique<SoundKit>(platform);
        tones = std::make_unique<QSignalSpy>(kit.get(), &SoundKit::played);
    }
    void TearDown() override
    {
        // Users go before what they use: the notifier before the service it reaches through the
        // platform, and the service before the bus whose connection it was built on.
        notifier.reset();
        service.reset();
        tones.reset();
        kit.reset();
        bus.reset();
        TestEnv::TearDown();
    }
    // Starts the daemon (capabilities as a space-separated list, or its
    // defaults) and a booted notifier that talks to it.
    void start(const QString &capabilities = {})
    {
        // The default argument is a null QString, so a plain start() sends no parameters. A list
        // such as "body body-markup" becomes {"capabilities": "body body-markup"}.
        const QString params = capabilities.isNull() ? QString() : QString("{\"capabilities\": \"%1\"}").arg(capabilities);
        ASSERT_TRUE(bus->startMock("notification_daemon", "org.freedesktop.Notifications", logPath(), params));
        connectNotifier();
    }
    void connectNotifier()
    {
        // The old notifier was built on a platform pointing at the old service, so it goes before
        // that service is replaced. platform.notifications is a plain pointer and must hold the
        // new service before the next notifier is made and booted.
        notifier.reset();
        service = std::make_unique<FreedesktopNotifications>(bus->connection());
        platform.notifications = service.get();
        notifier = std::make_unique<Notifier>(platform);
        notifier->boot();
    }
    QString logPath() const { return home() + "/notify.log"; }
    // Reads the whole log afresh on each call and keeps the lines of Notify calls, in the order
    // they were logged. A log that does not exist yet counts as no calls.
    QStringList notifyCalls() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n'))
            if (line.contains(" Notify "))
                out << line;
        return out;
    }
    // Returns as soon as n calls are logged, so it proves "at least n". A test that needs an exact
    // number has to let some time pass and count again.
    bool calls(int n) { return waitUntil([&] { return notifyCalls().size() >= n; }, 15000); }
    QString jpeg(const QString &name)
    {
        const QString path = places.evidenceDir() + "/" + name;
        QDir().mkpath(places.evidenceDir());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(plainJpeg);
        return path;
    }
    QStringList copies() const
    {
        return QDir(places.privateTempDir()).entryList({"kestrel-notif-*"}, QDir::Files);
    }

    // 306 bytes (4 + 300 + 2) that begin and end like a JPEG around filler. The tests compare them
    // byte for byte.
    const QByteArray plainJpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(300, 'j') + QByteArray("\xff\xd9", 2);
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<SoundKit> kit;
    std::unique_ptr<QSignalSpy> tones;
    std::unique_ptr<FreedesktopNotifications> service;
    std::unique_ptr<Notifier> notifier;
};

TEST_F(Notifications, ThrottledPerKeyWithOneChimePerFourSeconds)
{
    start();
    ASSERT_TRUE(notifier->authorized());
    notifier->push("Kestrel — CAM-01", "Movement started on the Porch.", "alert-CAM-01");
    notifier->push("Kestrel — CAM-02", "Movement started on the Gate.", "alert-CAM-02");
    ASSERT_TRUE(calls(2)) << "different keys never hold each other back";
    EXPECT_EQ(tones->size(), 1);
    delay.advance(2);
    notifier->push("Kestrel — CAM-03", "Movement started on the Drive.", "alert-CAM-03");
    ASSERT_TRUE(calls(3));
    EXPECT_EQ(tones->size(), 1) << "the chime keeps its own 4 s gap";

    delay.advance(57); // 59 s after the first
    // This dropped push must not restart the gap: if it did, the one at 60 s would come only 1 s
    // after it and be dropped too.
    notifier->push("Kestrel — CAM-01", "Again.", "alert-CAM-01");
    delay.advance(1); // 60 s
    notifier->push("Kestrel — CAM-01", "At sixty.", "alert-CAM-01");
    notifier->push("Kestrel — CAM-01", "No gap.", "alert-CAM-01", 0);
    ASSERT_TRUE(calls(5));
    // The condition never holds, so this simply waits 200 ms, long enough for an unwanted sixth
    // call to show up in the log.
    waitUntil([] { return false; }, 200);
    const QStringList all = notifyCalls();
    ASSERT_EQ(all.size(), 5);
    EXPECT_FALSE(all.join('\n').contains("Again.")) << "59 s: dropped";
    EXPECT_TRUE(all[3].contains("At sixty.")) << "60 s: posted";
    EXPECT_TRUE(all[4].contains("No gap.")) << "a gap of 0 always posts";
    // Six pushes at 0, 0, 2, 59, 60 and 60 s give two chimes: one at the start and one around the
    // minute.
    EXPECT_EQ(tones->size(), 2);
}

TEST_F(Notifications, WithoutAnAnsweringServiceNothingHappens)
{
    connectNotifier(); // no daemon on the bus
    EXPECT_FALSE(notifier->authorized());
    notifier->push("Kestrel — CAM-01", "Movement.", "alert-CAM-01", 60, jpeg("a.jpg"));
    EXPECT_EQ(tones->size(), 0) << "no tone";
    EXPECT_TRUE(copies().isEmpty()) << "no picture copy";

    // The service appears later: a push needs a new boot, and the dropped
    // push left no trace in the throttle.
    ASSERT_TRUE(bus->startMock("notification_daemon", "org.freedesktop.Notifications", logPath()));
    // The daemon is running now, but the notifier still goes by what its last boot found.
    notifier->push("Kestrel — CAM-01", "Movement.", "alert-CAM-01");
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(notifyCalls().isEmpty());
    notifier->boot();
    // Same key as the two dropped pushes and no fake time in between, so it would be held back if
    // either had been recorded.
    notifier->push("Kestrel — CAM-01", "Movement.", "alert-CAM-01");
    EXPECT_TRUE(calls(1));
}

TEST_F(Notifications, BodyIsEscapedOnlyForMarkupServers)
{
    struct Row
    {
        const char *caps;
        const char *expected;
    };
    for (const Row r : {Row{"body body-markup", "Tom &amp; Jerry &lt;b&gt;x&lt;/b&gt;"},
                        Row{"body", "Tom & Jerry <b>x</b>"}}) {
        // Both rows log to the same path; without this, calls(1) and first() would find the first
        // row's line during the second.
        QFile::remove(logPath());
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        start(r.caps);
        notifier->push("Kestrel — CAM-01", "Tom & Jerry <b>x</b>", "event-CAM-01");
        ASSERT_TRUE(calls(1)) << r.caps;
        EXPECT_TRUE(notifyCalls().first().contains(r.expected)) << notifyCalls().first().toStdString();
    }
}

TEST_F(Notifications, PictureCopiesArePrivateAndShortLived)
{
    // Each push below has a key of its own, so the 60 s gap per key never swallows one.
    start();
    const QString evidence = jpeg("kestrel-cam-01.jpg");

    // A missing picture: posted without one.
    notifier->push("Kestrel — CAM-01", "Missing.", "k1", 60, home() + "/gone.jpg");
    ASSERT_TRUE(calls(1));
    EXPECT_FALSE(notifyCalls()[0].contains("image-path"));

    // A copy in the private folder, removed when the notification closes.
    notifier->push("Kestrel — CAM-01", "Closed.", "k2", 60, evidence);
    ASSERT_TRUE(calls(2));
    ASSERT_EQ(copies().size(), 1);
    const QString copy = places.privateTempDir() + "/" + copies().first();
    EXPECT_TRUE(notifyCalls()[1].contains("file://" + copy)) << notifyCalls()[1].toStdString();
    EXPECT_EQ(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther), 0);
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), plainJpeg);
    // The second notification got id 2 from the daemon.
    QDBusMessage close = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                        "/org/freedesktop/Notifications",
                                                        "org.freedesktop.Notifications", "CloseNotification");
    close << 2;
    // The log shows that the daemon received the call, not that the notifier has handled the
    // reply. Closing by id has to wait until the notifier has the copy on record.
    ASSERT_TRUE(waitUntil([&] { return !notifier->pictureCopies().isEmpty(); }));
    bus->connection().call(close);
    EXPECT_TRUE(waitUntil([&] { return copies().isEmpty(); }, 15000)) << "removed once closed";
    EXPECT_TRUE(QFile::exists(evidence)) << "the evidence itself stays";

    // Never closed: removed after a bounded time.
    notifier->push("Kestrel — CAM-01", "Left open.", "k3", 60, evidence);
    // Checked without waiting: the copy is made inside push() itself.
    ASSERT_EQ(copies().size(), 1);
    delay.advance(Notifier::pictureLifetime - 1);
    EXPECT_EQ(copies().size(), 1);
    delay.advance(1);
    EXPECT_TRUE(copies().isEmpty());

    // Sealed evidence: the notification gets the plain picture, never ciphertext.
    Vault::setSealingEnabled(true);
    const std::optional<QByteArray> sealed = Vault::seal(plainJpeg);
    // Makes sure the bytes really are sealed; otherwise the comparison with the plain picture
    // below would prove nothing.
    ASSERT_TRUE(sealed && sealed->startsWith(Vault::magic()));
    {
        QFile f(evidence);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(*sealed);
    }
    notifier->push("Kestrel — CAM-01", "Sealed.", "k4", 60, evidence);
    ASSERT_EQ(copies().size(), 1);
    QFile s(places.privateTempDir() + "/" + copies().first());
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    EXPECT_EQ(s.readAll(), plainJpeg);

    // Whatever is left goes with the notifier.
    notifier.reset();
    EXPECT_TRUE(copies().isEmpty());
}

// The built console as a user runs it: headless, in its own home, watching a
// loopback MJPEG camera whose scene changes; ended by SIGTERM.
#include "console/ConsoleEnvironment.h"
#include "fakes/TestEnv.h"
#include "feeds/Jpeg.h"
#include "ops/Vault.h"
#include "platform/Defaults.h"
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <vector>

namespace {

// Mid-grey blocks, so the frame has detail; `lit` brightens the left 60 %,
// `lit` with `right` the right 60 %.
QByteArray scene(bool lit, bool right = false)
{
    QImage img(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const bool dark = ((x / 20) + (y / 20)) % 2 == 0;
            int v = dark ? 70 : 130;
            if (lit && (right ? x >= img.width() * 4 / 10 : x < img.width() * 6 / 10))
                v = dark ? 190 : 245;
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return Jpeg::encode(img, 85);
}

// Serves /video as multipart MJPEG at 10 frames a second; /h264 is not there.
// The scene changes `changeAfterMs` after the first picture went out; from
// then on the lit part moves from side to side every second, so a change
// that lands while the console is still settling is followed by more.
class LoopbackCamera final : public QObject
{
public:
    explicit LoopbackCamera(int changeAfterMs) : changeAfterMs(changeAfterMs), before(scene(false)), after(scene(true)), moved(scene(true, true))
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                serve(s);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/video").arg(server.serverPort()); }

private:
    void serve(QTcpSocket *s)
    {
        auto head = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
            if (head->contains("\r\n\r\n"))
                return;
            *head += s->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            if (head->startsWith("GET /h264")) {
                s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
                return;
            }
            s->write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                     "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [this, s] {
                if (!clock.isValid())
                    clock.start();
                const qint64 t = clock.elapsed();
                const QByteArray &jpeg = t < changeAfterMs ? before : ((t - changeAfterMs) / 1000) % 2 ? moved : after;
                s->write("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size())
                         + "\r\n\r\n" + jpeg + "\r\n");
            });
            timer->start(100);
        });
    }

    QTcpServer server;
    const int changeAfterMs;
    const QByteArray before, after, moved;
    QElapsedTimer clock;
};

class Console : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        Vault::configure(platform);
    }
    void TearDown() override
    {
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished(5000);
        }
        Vault::configure(Platform{});
        TestEnv::TearDown();
    }

    void launch(const QString &cameraURL, bool sealing)
    {
        defaults->setRows("networkFeeds", {QVariantMap{{"url", cameraURL}, {"label", "Yard"}}});
        defaults->set("vaultSealing", sealing);
        // A returning operator: past the first run, the console starts at launch.
        defaults->set("onboarded", true);
        // Pairing polls always; here it asks a closed loopback port, never the network.
        defaults->set("rendezvousURL", "http://127.0.0.1:9");
        defaults->sync();
        console.setProcessEnvironment(consoleEnvironment(home()));
        console.setProcessChannelMode(QProcess::MergedChannels);
        console.setWorkingDirectory(home());
        console.start(QStringLiteral(KESTREL_BINARY), {});
        ASSERT_TRUE(console.waitForStarted(60000));
    }

    QString evidence() const { return places.evidenceDir(); }
    QString dailyLog() const
    {
        QString all;
        for (const QFileInfo &fi : QDir(evidence()).entryInfoList({"activity-*.log"}, QDir::Files)) {
            QFile f(fi.absoluteFilePath());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
    QStringList evidenceFiles() const
    {
        QStringList out;
        for (const QString &name : QDir(evidence()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            if (!name.startsWith("activity-"))
                out << name;
        return out;
    }
    // The first frame whose sidecar is there too.
    std::optional<QString> savedFrame() const
    {
        for (const QString &name : evidenceFiles())
            if (name.startsWith("kestrel-net-01-") && name.endsWith(".jpg")
                && QFile::exists(evidence() + "/" + name.chopped(3) + "json"))
                return evidence() + "/" + name;
        return std::nullopt;
    }
    // Every byte on disk under the evidence folder, but the log, is sealed.
    void expectNothingPlain(QStringList &plain) const
    {
        const QByteArray magic = Vault::magic();
        for (const QString &name : evidenceFiles()) {
            QFile f(evidence() + "/" + name);
            if (!f.open(QIODevice::ReadOnly))
                continue; // gone between the listing and the look
            const QByteArray head = f.read(magic.size());
            if (!magic.startsWith(head) && !plain.contains(name))
                plain << name;
        }
    }
    void terminateAndExpectACleanEnd()
    {
        console.terminate(); // SIGTERM
        ASSERT_TRUE(waitUntil([&] { return console.state() == QProcess::NotRunning; }, 60000))
            << console.readAll().toStdString();
        EXPECT_EQ(console.exitStatus(), QProcess::NormalExit) << console.readAll().toStdString();
        EXPECT_EQ(console.exitCode(), 0);
        for (const QString &name : evidenceFiles()) {
            EXPECT_FALSE(EvidenceLeftover(name)) << name.toStdString() << " left behind";
            EXPECT_GT(QFileInfo(evidence() + "/" + name).size(), 0) << name.toStdString() << " is empty";
        }
    }
    static bool EvidenceLeftover(const QString &name) { return name.startsWith(".") || name.endsWith(".part"); }

    QProcess console;
};

} // namespace

TEST_F(Console, SeesMotionSavesEvidenceAndEndsCleanlyOnSigterm)
{
    LoopbackCamera camera(3000);
    launch(camera.url(), false);
    ASSERT_TRUE(waitUntil([&] { return dailyLog().contains("MOTION DETECTED NET-01") && savedFrame(); }, 120000))
        << dailyLog().toStdString() << console.readAll().toStdString();

    const QString frame = *savedFrame();
    EXPECT_TRUE(frame.contains("-motion-")) << frame.toStdString();
    const QImage picture(frame);
    ASSERT_FALSE(picture.isNull()) << "the frame decodes";
    EXPECT_EQ(picture.size(), QSize(640, 360));
    QFile sidecar(frame.chopped(3) + "json");
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const QJsonObject facts = QJsonDocument::fromJson(sidecar.readAll()).object();
    EXPECT_EQ(facts["code"].toString(), "NET-01");
    EXPECT_TRUE(facts["trigger"].toString().startsWith("MOTION")) << facts["trigger"].toString().toStdString();

    terminateAndExpectACleanEnd();
    EXPECT_TRUE(QFile::exists(frame));
}

TEST_F(Console, WithSealingOnNoPlainEvidenceByteIsEverOnDisk)
{
    LoopbackCamera camera(3000);
    launch(camera.url(), true);
    QStringList plain;
    ASSERT_TRUE(waitUntil(
        [&] {
            expectNothingPlain(plain);
            return dailyLog().contains("MOTION DETECTED NET-01") && savedFrame();
        },
        120000))
        << dailyLog().toStdString() << console.readAll().toStdString();
    terminateAndExpectACleanEnd();
    expectNothingPlain(plain);
    EXPECT_TRUE(plain.isEmpty()) << plain.join(", ").toStdString();

    // Sealed, and whole: the frame and its sidecar open with the console's key.
    const QString frame = *savedFrame();
    const std::optional<QByteArray> jpeg = Vault::decryptedData(frame);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), QSize(640, 360));
    const std::optional<QByteArray> json = Vault::decryptedData(frame.chopped(3) + "json");
    ASSERT_TRUE(json);
    EXPECT_EQ(QJsonDocument::fromJson(*json)["code"].toString(), "NET-01");
}

// A damaged settings file, and the console stopped dead at points spread over
// its first five seconds: every stop leaves a settings file that still
// names the cameras, and any copy kept aside holds the damaged bytes as found.
TEST_F(Console, AStopDuringStartWithADamagedSettingsFileNeverLosesTheCameras)
{
    constexpr int stops = 10;
    const QString camera = "http://127.0.0.1:9/video";
    QByteArray damaged;
    std::vector<std::unique_ptr<QProcess>> consoles;
    std::vector<QString> roots;
    for (int i = 0; i < stops; ++i) {
        const QString root = home() + QStringLiteral("/stop-%1").arg(i);
        const QString ini = root + "/.config/kestrel/settings.ini";
        QDir().mkpath(QFileInfo(ini).absolutePath());
        {
            Defaults d(ini);
            d.setRows("networkFeeds", {QVariantMap{{"url", camera}, {"label", "Yard"}}});
            d.set("onboarded", true);
            d.set("rendezvousURL", "http://127.0.0.1:9");
        }
        damaged = damageSettingsFile(ini);
        ASSERT_FALSE(damaged.isEmpty());
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(consoleEnvironment(root));
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setWorkingDirectory(root);
        roots.push_back(root);
        consoles.push_back(std::move(p));
    }
    // All start together; console i is killed (i + 1) / 2 seconds in.
    QElapsedTimer since;
    since.start();
    for (auto &p : consoles)
        p->start(QStringLiteral(KESTREL_BINARY), {});
    for (int i = 0; i < stops; ++i) {
        const qint64 at = (i + 1) * 500;
        while (since.elapsed() < at)
            QThread::msleep(5);
        ::kill(pid_t(consoles[i]->processId()), SIGKILL);
    }
    for (int i = 0; i < stops; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(consoles[i]->waitForFinished(60000));
        const QString config = roots[i] + "/.config/kestrel";
        ASSERT_TRUE(QFile::exists(config + "/settings.ini"));
        QSettings ini(config + "/settings.ini", QSettings::IniFormat);
        EXPECT_EQ(ini.value("networkFeeds/1/url").toString(), camera);
        EXPECT_EQ(ini.value("networkFeeds/1/label").toString(), "Yard");
        for (const QString &name : QDir(config).entryList({"settings.ini.unreadable-*"}, QDir::Files)) {
            QFile kept(config + "/" + name);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), damaged) << name.toStdString();
        }
    }
}

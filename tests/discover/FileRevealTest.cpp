#include "fakes/TestEnv.h"
#include "platform/DesktopFileReveal.h"
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

namespace {
class FileManagerStub final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &startupId) { shown << uris; }
};

} // namespace

// A private session bus per test, and the desktop's opener (xdg-open) a
// stand-in that notes what it was asked to open.
class Reveal : public TestEnv
{
protected:
    void SetUp() override
    {
        TestEnv::SetUp();
        QDir().mkpath(home() + "/bus");
        QFile config(home() + "/bus.conf");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                     "<listen>unix:dir=" + QFile::encodeName(home()) + "/bus</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(60000));
        ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine(); }));
        address = QString::fromLatin1(daemon.readLine()).trimmed();
        const QString bin = home() + "/bin";
        QDir().mkpath(bin);
        QFile opener(bin + "/xdg-open");
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + home() + "/opened.txt'\n").toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.toUtf8() + ":" + path);
    }
    void TearDown() override
    {
        qputenv("PATH", path);
        for (const QString &name : connections)
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished();
        TestEnv::TearDown();
    }
    QDBusConnection connect(const QString &name)
    {
        connections << name;
        return QDBusConnection::connectToBus(address, name);
    }
    QString clip()
    {
        const QString path = places.clipsDir() + "/kestrel-cam-01-20260314-080000.mp4";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    // What the desktop's opener was asked to open so far.
    QList<QUrl> opened() const
    {
        QFile f(home() + "/opened.txt");
        QList<QUrl> urls;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    urls << QUrl(QString::fromUtf8(line));
        return urls;
    }

    QProcess daemon;
    QString address;
    QStringList connections;
    // Put back whatever SetUp got to.
    const QByteArray path = qgetenv("PATH");
};

TEST_F(Reveal, FileManagerShowsTheItem)
{
    QDBusConnection server = connect("file-manager");
    FileManagerStub stub;
    ASSERT_TRUE(server.registerObject("/org/freedesktop/FileManager1", &stub, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));

    DesktopFileReveal reveal(connect("console"));
    const QString path = clip();
    reveal.showItem(path);
    ASSERT_TRUE(waitUntil([&] { return !stub.shown.isEmpty(); }));
    EXPECT_EQ(stub.shown, QStringList{QUrl::fromLocalFile(path).toString()});
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(Reveal, WithoutAFileManagerTheFolderOpens)
{
    const QString path = clip();
    const QUrl folder = QUrl::fromLocalFile(places.clipsDir());

    DesktopFileReveal onBus(connect("console"));
    onBus.showItem(path);
    ASSERT_TRUE(waitUntil([&] { return !opened().isEmpty(); }));
    EXPECT_EQ(opened(), QList<QUrl>{folder});

    DesktopFileReveal noBus(QDBusConnection(QStringLiteral("never-connected")));
    noBus.showItem(path);
    ASSERT_TRUE(waitUntil([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened(), QList<QUrl>({folder, folder}));

    noBus.openFolder(places.evidenceDir());
    ASSERT_TRUE(waitUntil([&] { return opened().size() == 3; }));
    EXPECT_EQ(opened().last(), QUrl::fromLocalFile(places.evidenceDir()));
}

#include "FileRevealTest.moc"

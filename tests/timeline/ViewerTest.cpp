/*
 * Drives the frame and clip viewers through the manager, with files on disk, and checks what the
 * viewer shows and what is left in the folders afterwards. Helpers write a still or record a short
 * clip, register it as the manager's whole list, and open it; the tests then act through keys,
 * mouse clicks or the player. Playback, recording and decrypting finish later, so their results
 * are awaited with waitUntil(), while overlay changes need settle(). File digests taken before and
 * after show whether a sealed or broken clip was altered.
 */
#include "ViewerFixture.h"
#include "fakes/PrivateBus.h"
#include "feeds/CameraFeed.h"
#include "feeds/Frame.h"
#include "ops/ClipRecorder.h"
#include "ops/Vault.h"
#include "platform/DesktopFileReveal.h"
#include "ui/kit/FlatButton.h"
#include "ui/screens/ClipPlayer.h"
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QUrl>
#include <sys/stat.h>

namespace {

// Stands in for the desktop's file manager on the bus: the class info gives it the interface name
// callers address, and ShowItems only records the URIs. Q_OBJECT in a .cpp file is why the .moc is
// included at the end.
class FileManagerStub final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A colour ramp with vertical bars that move with phase, so successive pictures differ. Bars are
// 32 pixels wide and repeat every 160: at phase 0 they start at x = 0, 160, 320, and a step in
// phase shifts them 9 pixels left.
FramePtr testFrame(int w, int h, int phase)
{
    auto f = Frame::allocate(Frame::Format::BGRA, w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f->mutablePlane(0) + y * f->stride(0);
        for (int x = 0; x < w; ++x) {
            const bool bar = ((x + phase * 9) / 32) % 5 == 0;
            // Bytes go in B, G, R, A order. With w = 640, x = 639 gives 639 * 255 / 640 = 254, so
            // the ramp stays inside a byte.
            row[4 * x + 0] = uint8_t((x * 255) / w);
            row[4 * x + 1] = uint8_t((y * 255) / h);
            row[4 * x + 2] = bar ? 230 : 40;
            row[4 * x + 3] = 255;
        }
    }
    return f;
}

} // namespace

class ViewerTest : public ViewerFixture
{
protected:
    // A saved frame with its sidecar, in the evidence folder.
    Snapshot savedFrame(const QString &name = "kestrel-cam-01-20260314-214000.jpg")
    {
        QDir().mkpath(places.evidenceDir());
        const QString path = places.evidenceDir() + "/" + name;
        QImage img(960, 540, QImage::Format_RGB32);
        img.fill(QColor(40, 70, 60));
        QPainter p(&img);
        p.setPen(QPen(QColor(200, 230, 190), 6));
        p.drawRect(200, 120, 300, 260);
        p.drawLine(0, 540, 960, 0);
        p.end();
        img.save(path, "JPG");
        // completeBaseName() drops just the last suffix, so the sidecar is
        // kestrel-cam-01-20260314-214000.json next to the picture.
        QFile side(QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + ".json");
        side.open(QIODevice::WriteOnly);
        side.write("{}");
        side.close();
        Snapshot s(QDateTime(QDate(2026, 3, 14), QTime(21, 40, 0)), path, img, "Porch", "CAM-01", "MOTION 41%");
        manager->setSnapshots({s});
        return s;
    }

    // A two-second clip written by the recorder.
    QString recordedClip()
    {
        clock.set(QDateTime(QDate(2026, 3, 14), QTime(21, 5, 3)));
        CameraFeed feed(QUrl("http://127.0.0.1:8080/video"), "Porch", 1, &clock);
        feed.setLatestFrame(testFrame(640, 360, 0));
        ClipRecorder rec(platform);
        const auto file = rec.start(&feed);
        EXPECT_TRUE(file);
        // Sixty pictures at 30 a second make two seconds. Pumping by hand avoids waiting for them
        // in real time.
        for (int i = 0; i < 60; ++i) {
            feed.setLatestFrame(testFrame(640, 360, i));
            rec.pumpNow(1);
        }
        bool done = false;
        std::optional<QString> finished;
        rec.stop([&](std::optional<QString> f) {
            finished = f;
            done = true;
        });
        // stop() reports through a callback, so the event loop runs until it has. A recording
        // without a result gives an empty path, which the callers assert against.
        EXPECT_TRUE(waitUntil([&] { return done; }, 20000));
        return finished.value_or(QString());
    }

    Clip clipOf(const QString &path, const QString &trigger = "AUTO")
    {
        Clip c(QDateTime(QDate(2026, 3, 14), QTime(21, 5, 3)), path, QImage(), "NET-02", 2.0, trigger);
        manager->setClips({c});
        return c;
    }

    // Null when the clip layer isn't showing. The viewer may not have reached playing on return,
    // so callers wait for the state they expect.
    ClipViewer *openClip(const Clip &c)
    {
        manager->openViewer(c);
        settle();
        return shown<ClipViewer>(RootView::Layer::clipViewer);
    }

    // Plain copies currently in the private folder. A missing folder lists as empty, so this also
    // works before the first decrypt.
    QStringList vaultCopies() const
    {
        return QDir(places.privateTempDir() + "/kestrel-vault").entryList(QDir::Files);
    }
};

// Delete and Backspace remove the frame and close; Escape only closes; with Ctrl held neither
// happens; and a focused text field keeps the keys for itself.
TEST_F(ViewerTest, FrameViewerKeys)
{
    const struct { QKeyCombination key; bool typing; bool deletes; bool closes; } cases[] = {
        {Qt::Key_Backspace, false, true, true},
        {Qt::Key_Delete, false, true, true},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Backspace), false, false, false},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Delete), false, false, false},
        {Qt::Key_Escape, false, false, true},
        {Qt::Key_Backspace, true, false, false},
        {Qt::Key_Delete, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + (c.typing ? " typing" : ""));
        const Snapshot s = savedFrame();
        manager->openViewer(s);
        settle();
        ASSERT_TRUE(shown<SnapshotViewer>(RootView::Layer::snapshotViewer));
        QLineEdit *field = nullptr;
        if (c.typing) {
            field = new QLineEdit(root.get());
            field->setText("abc");
            field->show();
            field->setFocus();
        }
        press(c.key);
        settle();
        EXPECT_EQ(!QFile::exists(s.url), c.deletes);
        EXPECT_EQ(manager->snapshots().isEmpty(), c.deletes);
        EXPECT_EQ(!manager->viewerSnapshot(), c.closes);
        // Frees the field before the next round, so it can't hold the focus and swallow later
        // keys. closeViewer() is for the rounds where the viewer stayed open.
        delete field;
        manager->closeViewer();
        settle();
    }
}

TEST_F(ViewerTest, FrameViewerShowsTheFrameAndClosesOnTheBackdrop)
{
    Snapshot s = savedFrame();
    s.flagged = true;
    manager->openViewer(s);
    settle();
    auto *v = shown<SnapshotViewer>(RootView::Layer::snapshotViewer);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->fileName(), "kestrel-cam-01-20260314-214000.jpg");
    QStringList texts;
    for (QLabel *l : v->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("NSFW"));
    EXPECT_TRUE(texts.contains(EvidenceViewer::stamp(s.date)));
    saveScreen(root.get(), "frame-viewer");

    // The picture is fitted, brackets on its own corners.
    EXPECT_EQ(SnapshotViewer::fitted({2000, 500}, {0, 0, 400, 400}), QRectF(0, 150, 400, 100));
    // The scale is the smaller of the two ratios: min(400 / 500, 400 / 2000) = 0.2 gives 100 x
    // 400, and the spare 300 pixels are split evenly, so x = 150.
    EXPECT_EQ(SnapshotViewer::fitted({500, 2000}, {0, 0, 400, 400}), QRectF(150, 0, 100, 400));

    // Five pixels in from the bottom left corner is outside the fitted picture, so the click lands
    // on the backdrop.
    QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(5, v->height() - 5));
    EXPECT_FALSE(manager->viewerSnapshot());
    EXPECT_TRUE(QFile::exists(s.url));
}

// Both ends talk over a private bus inside this process: the stub must own the object and the name
// before the button is clicked, and the wait runs the event loop that delivers the call.
TEST_F(ViewerTest, RevealAsksTheFileManagerAndLeavesTheViewerOpen)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), "file-manager");
    FileManagerStub stub;
    ASSERT_TRUE(server.registerObject("/org/freedesktop/FileManager1", &stub, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));
    DesktopFileReveal reveal(QDBusConnection::connectToBus(bus.address(), "console"));
    platform.fileReveal = &reveal;

    const Snapshot s = savedFrame();
    manager->openViewer(s);
    settle();
    auto *v = shown<SnapshotViewer>(RootView::Layer::snapshotViewer);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->revealButton()->text(), "REVEAL IN FILES");
    QTest::mouseClick(v->revealButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !stub.shown.isEmpty(); }));
    EXPECT_EQ(stub.shown, QStringList{QUrl::fromLocalFile(s.url).toString()});
    EXPECT_TRUE(manager->viewerSnapshot());
    // The reveal object is local, so the platform's pointer is cleared before it dies. Closing the
    // named connections lets the names be used again on a new bus.
    platform.fileReveal = nullptr;
    QDBusConnection::disconnectFromBus("console");
    QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(ViewerTest, ClipViewerPlaysSeeksAndPausesARecordedClip)
{
    const QString file = recordedClip();
    ASSERT_FALSE(file.isEmpty());
    ClipViewer *v = openClip(clipOf(file));
    ASSERT_TRUE(v);
    ASSERT_TRUE(waitUntil([&] { return v->state() == ClipViewer::State::playing; }));
    EXPECT_EQ(v->playPath(), file) << "a plain clip plays from its own file";
    EXPECT_FALSE(v->tempPath());
    EXPECT_TRUE(vaultCopies().isEmpty());
    ClipPlayer *player = v->player();
    // Sixty pictures pumped, plus any the recorder's own 30 Hz ticks wrote
    // before the first pump on a busy machine.
    const double length = player->duration();
    EXPECT_GE(length, 2.0 - 0.05);
    EXPECT_LT(length, 2.5);
    EXPECT_EQ(player->videoSize(), QSize(640, 360));
    ASSERT_TRUE(waitUntil([&] { return player->position() > 0.2; }, 20000)) << "plays by itself";
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(player->frame().isNull());

    QTest::mouseClick(v->playButton(), Qt::LeftButton);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(v->playButton()->text(), "PLAY");
    player->seek(1.0);
    // At 30 pictures a second one lasts 0.033 s, so 0.04 accepts the neighbouring picture but no
    // further.
    ASSERT_TRUE(waitUntil([&] { return std::abs(player->position() - 1.0) < 0.04; }));
    EXPECT_EQ(v->timeText(), "0:01 / 0:02");
    // The bar counts thousandths of the length: second 1 of 2.0 is 500, of 2.4 about 417.
    EXPECT_NEAR(v->seekBar()->value(), 1000.0 / length, 20);
    const double held = player->position();
    // The condition never holds, so this just runs the event loop for the given time, in which a
    // running player would move on.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(player->position(), held) << "paused stays put";
    saveScreen(root.get(), "clip-viewer-paused");

    // To the end: it stops on the last picture; PLAY starts over.
    player->seek(5);
    player->play();
    ASSERT_TRUE(waitUntil([&] { return !player->isPlaying() && player->position() > 1.9; }, 20000))
        << player->position();
    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->position() < 0.5; }));

    press(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(manager->viewerClip());
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ViewerTest, SealedClipPlaysFromAPrivateCopyThatGoesOnClose)
{
    const QString file = recordedClip();
    ASSERT_FALSE(file.isEmpty());
    Vault::setSealingEnabled(true);
    Vault::encryptInPlace(file);
    ASSERT_TRUE(Vault::isSealed(file));
    const QByteArray sealed = digest(file);

    {
        // Decrypting happens off the main thread, and says so meanwhile.
        ClipViewer direct(clipOf(file), manager.get());
        // Seeded with the current state, because the constructor has already entered decrypting
        // before anything can be connected.
        QList<ClipViewer::State> states{direct.state()};
        QObject::connect(&direct, &ClipViewer::stateChanged, [&] { states << direct.state(); });
        direct.resize(900, 560);
        saveScreen(&direct, "clip-viewer-decrypting");
        ASSERT_TRUE(waitUntil([&] { return direct.state() == ClipViewer::State::playing; }));
        EXPECT_EQ(states, QList<ClipViewer::State>({ClipViewer::State::decrypting, ClipViewer::State::playing}));
        ASSERT_TRUE(direct.tempPath());
        EXPECT_TRUE(QFile::exists(*direct.tempPath()));
    }
    EXPECT_TRUE(vaultCopies().isEmpty()) << "a viewer that goes away takes its copy along";

    ClipViewer *v = openClip(clipOf(file));
    ASSERT_TRUE(v);
    ASSERT_TRUE(waitUntil([&] { return v->state() == ClipViewer::State::playing; }));
    ASSERT_TRUE(v->tempPath());
    const QString copy = *v->tempPath();
    EXPECT_EQ(v->playPath(), copy);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(places.privateTempDir() + "/kestrel-vault").absoluteFilePath());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    // Owner-only rights on the copy, and below on its folder: other accounts can neither read the
    // one nor list the other.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(copy).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(waitUntil([&] { return v->player()->position() > 0.1; }));
    v->player()->seek(1.5);
    ASSERT_TRUE(waitUntil([&] { return v->player()->position() >= 1.45; }));

    manager->closeViewer();
    // Checked before settle(), so the removal can't be waiting for the closing animation.
    EXPECT_FALSE(QFile::exists(copy)) << "the copy goes as the viewer starts to leave";
    settle();
    EXPECT_TRUE(vaultCopies().isEmpty());
    EXPECT_EQ(digest(file), sealed) << "the sealed clip is untouched";

    // Deleting while it plays removes the sealed file and the copy.
    v = openClip(clipOf(file));
    ASSERT_TRUE(v);
    ASSERT_TRUE(waitUntil([&] { return v->state() == ClipViewer::State::playing; }));
    const QString second = *v->tempPath();
    press(Qt::Key_Delete);
    settle();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_FALSE(manager->viewerClip());
}

TEST_F(ViewerTest, UndecryptableClipShowsAnEmptyAreaAndDeletesNothing)
{
    QDir().mkpath(places.clipsDir());
    const QString file = places.clipsDir() + "/kestrel-net-02-20260314-210503.mp4";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts like a sealed file but has a body that can't be decrypted, so what fails is the
    // decrypting and not the recognition.
    f.write(Vault::magic() + QByteArray(200, '\x5a'));
    f.close();
    const QByteArray before = digest(file);

    ClipViewer *v = openClip(clipOf(file, "REC"));
    ASSERT_TRUE(v);
    ASSERT_TRUE(waitUntil([&] { return v->state() == ClipViewer::State::unavailable; }));
    EXPECT_FALSE(v->tempPath());
    EXPECT_FALSE(v->playPath());
    EXPECT_TRUE(vaultCopies().isEmpty());
    // isVisibleTo() asks about the bar's own state within the viewer, whether or not the viewer
    // itself is on screen.
    EXPECT_FALSE(v->seekBar()->isVisibleTo(v));
    EXPECT_EQ(v->fileName(), "kestrel-net-02-20260314-210503.mp4");
    manager->closeViewer();
    settle();
    EXPECT_EQ(digest(file), before);

    // A plain file that is no video at all behaves the same.
    QFile junk(places.clipsDir() + "/junk.mp4");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a movie");
    junk.close();
    v = openClip(clipOf(junk.fileName()));
    ASSERT_TRUE(v);
    ASSERT_TRUE(waitUntil([&] { return v->state() == ClipViewer::State::unavailable; }));
    manager->closeViewer();
    settle();
    EXPECT_TRUE(QFile::exists(junk.fileName()));
}

// The length is cut, not rounded: 12.9 shows as 12S. NaN has to be caught before a cast to an
// integer, which is undefined for it, and shows as 0S.
TEST_F(ViewerTest, ClipTriggerChip)
{
    const struct { QString trigger; double duration; QString text; } cases[] = {
        {"AUTO", 12.4, "AUTO · 12S"},
        {"AUTO", 12.9, "AUTO · 12S"},
        {"REC", 59.2, "REC · 59S"},
        {"REC", std::nan(""), "REC · 0S"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipViewer::triggerText(Clip(QDateTime(), "/c.mp4", QImage(), "CAM-01", c.duration, c.trigger)), c.text);
}

#include "ViewerTest.moc"

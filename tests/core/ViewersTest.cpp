#include "core/ControllerEnv.h"
#include <QDir>
#include <QFile>

class Viewers : public ControllerEnv
{
protected:
    QString touch(const QString &name)
    {
        const QString path = places.evidenceDir() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    Snapshot frame(const QString &stem)
    {
        return Snapshot(clock.now(), touch(stem + ".jpg"), QImage(), "PORCH", "CAM-01", "MOTION 5");
    }
};

TEST_F(Viewers, OpenAndClose)
{
    make();
    const Snapshot a = frame("a"), b = frame("b");
    manager->setSnapshots({a, b});
    manager->openViewer(std::optional<QUuid>());
    manager->openViewer(std::optional<QUuid>(QUuid::createUuid()));
    EXPECT_FALSE(manager->viewerSnapshot());
    manager->openViewer(std::optional<QUuid>(b.id));
    EXPECT_EQ(manager->viewerSnapshot()->id, b.id);
    const Clip clip(clock.now(), touch("c.mp4"), QImage(), "CAM-01", 4, "REC");
    manager->openViewer(clip);
    EXPECT_EQ(manager->viewerSnapshot()->id, b.id) << "opening a clip leaves the frame viewer";
    manager->closeViewer();
    EXPECT_FALSE(manager->viewerSnapshot());
    EXPECT_FALSE(manager->viewerClip());
}

TEST_F(Viewers, DeletingFrames)
{
    make();
    const Snapshot shown = frame("kestrel-cam-01-20260314-120000-motion-5");
    const Snapshot other = frame("kestrel-cam-01-20260314-120100-person");
    touch("kestrel-cam-01-20260314-120100-person.json");
    manager->setSnapshots({shown, other});
    manager->openViewer(shown);

    manager->deleteSnapshot(other);
    EXPECT_FALSE(QFile::exists(other.url));
    EXPECT_FALSE(QFile::exists(places.evidenceDir() + "/kestrel-cam-01-20260314-120100-person.json"));
    EXPECT_TRUE(manager->viewerSnapshot()) << "another frame's deletion leaves the viewer open";
    EXPECT_EQ(manager->log().first().text, "FRAME DELETED — KESTREL-CAM-01-20260314-120100-PERSON.JPG");
    EXPECT_EQ(manager->log().first().level, LogEntry::Level::warn);

    // This one never had a sidecar.
    manager->deleteSnapshot(shown);
    EXPECT_FALSE(QFile::exists(shown.url));
    EXPECT_TRUE(manager->snapshots().isEmpty());
    EXPECT_FALSE(manager->viewerSnapshot()) << "deleting the shown frame closes the viewer";
    EXPECT_EQ(manager->log().first().text, "FRAME DELETED — KESTREL-CAM-01-20260314-120000-MOTION-5.JPG");
}

TEST_F(Viewers, AFrameThatCannotBeRemovedIsKept)
{
    make();
    // A non-empty folder in place of the image file cannot be removed.
    const QString path = places.evidenceDir() + "/stuck.jpg";
    ASSERT_TRUE(QDir().mkpath(path + "/inner"));
    const Snapshot stuck(clock.now(), path, QImage(), "PORCH", "CAM-01", "MANUAL");
    manager->setSnapshots({stuck});
    manager->openViewer(stuck);
    manager->deleteSnapshot(stuck);
    EXPECT_EQ(manager->snapshots().size(), 1);
    EXPECT_TRUE(manager->viewerSnapshot());
    EXPECT_EQ(manager->log().first().text, "FRAME NOT DELETED — STUCK.JPG");
}

TEST_F(Viewers, DeletingClips)
{
    make();
    const Clip a(clock.now(), touch("kestrel-cam-01-20260314-120000.mp4"), QImage(), "CAM-01", 4, "REC");
    const Clip gone(clock.now(), places.clipsDir() + "/missing.mp4", QImage(), "CAM-01", 4, "AUTO");
    manager->setClips({a});
    manager->setClipCount(1);
    manager->openViewer(a);
    manager->deleteClip(a);
    EXPECT_FALSE(QFile::exists(a.url));
    EXPECT_TRUE(manager->clips().isEmpty());
    EXPECT_EQ(manager->clipCount(), 0);
    EXPECT_FALSE(manager->viewerClip());
    EXPECT_EQ(manager->log().first().text, "CLIP DELETED — KESTREL-CAM-01-20260314-120000.MP4");

    manager->deleteClip(gone);
    EXPECT_EQ(manager->clipCount(), 0) << "never below zero";
    EXPECT_EQ(manager->log().first().text, "CLIP DELETED — MISSING.MP4") << "an absent file is already deleted";

    const QString stuckPath = places.clipsDir() + "/stuck.mp4";
    ASSERT_TRUE(QDir().mkpath(stuckPath + "/inner"));
    const Clip stuck(clock.now(), stuckPath, QImage(), "CAM-01", 4, "REC");
    manager->setClips({stuck});
    manager->setClipCount(1);
    manager->deleteClip(stuck);
    EXPECT_EQ(manager->clips().size(), 1);
    EXPECT_EQ(manager->clipCount(), 1);
    EXPECT_EQ(manager->log().first().text, "CLIP NOT DELETED — STUCK.MP4");
}

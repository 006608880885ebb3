#include "core/ControllerEnv.h"
#include <QDir>
#include <QFile>

class DeleteFrame : public ControllerEnv
{
};

// A sidecar that cannot be removed (a non-empty folder in its place) must
// not leave a record whose image is already gone.
TEST_F(DeleteFrame, AStuckSidecarLeavesTheFrameWholeAndListed)
{
    make();
    const QString image = places.evidenceDir() + "/kestrel-cam-01-20260314-120000-manual.jpg";
    const QString sidecar = places.evidenceDir() + "/kestrel-cam-01-20260314-120000-manual.json";
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    ASSERT_TRUE(QDir().mkpath(sidecar + "/inner"));
    const Snapshot shot(clock.now(), image, QImage(), "PORCH", "CAM-01", "MANUAL");
    manager->setSnapshots({shot});

    manager->deleteSnapshot(shot);
    EXPECT_TRUE(QFile::exists(image)) << "the image outlives a sidecar that stays";
    ASSERT_EQ(manager->snapshots().size(), 1);
    EXPECT_EQ(manager->log().first().text, "FRAME NOT DELETED — KESTREL-CAM-01-20260314-120000-MANUAL.JPG");

    // Once the sidecar can go, both go and so does the record.
    ASSERT_TRUE(QDir(sidecar).removeRecursively());
    manager->deleteSnapshot(shot);
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_TRUE(manager->snapshots().isEmpty());
    EXPECT_EQ(manager->log().first().text, "FRAME DELETED — KESTREL-CAM-01-20260314-120000-MANUAL.JPG");
}

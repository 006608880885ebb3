#pragma once
#include "core/KeptClips.h"
#include "loop/LoopEnv.h"
#include "ops/ClipRecorder.h"
#include "ops/Vault.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <atomic>
#include <memory>

// A controller with the vault configured for it, on a fake disk whose free
// space the test sets.
class SealedEnv : public LoopEnv
{
protected:
    void SetUp() override
    {
        LoopEnv::SetUp();
        Vault::configure(platform);
        fakeSpace();
    }
    // A controller whose kept clips see the fake disk below.
    DeviceManager &make()
    {
        LoopEnv::make();
        fakeSpace();
        return *manager;
    }
    void TearDown() override
    {
        Vault::configure(Platform{}); // the vault must not outlive this test's services
        LoopEnv::TearDown();
    }
    QString dir() const { return places.evidenceDir(); }
    void sealingOn()
    {
        Vault::setSealingEnabled(true);
        ASSERT_TRUE(Vault::seal("probe")) << "a usable key";
    }
    // Sealing on, but a file stands where the config folder should be: no
    // key can be kept, so nothing can be sealed this run.
    void brokenKey()
    {
        const QString config = places.configDir(); // asking again would make it anew
        QDir(config).removeRecursively();
        QFile blocker(config);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Vault::configure(platform);
        Vault::setSealingEnabled(true);
        ASSERT_FALSE(Vault::seal("probe"));
    }
    // The next start after brokenKey(), with the key readable again.
    void restartWithTheKeyReadable()
    {
        manager.reset();
        ASSERT_TRUE(QFile::remove(places.configDir())); // the file that stood in the folder's place
        Vault::configure(platform);
        make();
        auto booting = manager->boot();
        ASSERT_TRUE(waitUntil([&] { return booting.isReady(); }));
    }
    // A manual recording of a one-camera wall under way; the clip's path, or
    // nothing when none started.
    QString recordPorch()
    {
        CameraFeed *porch = wall({"Porch"}).first();
        QImage still(320, 240, QImage::Format_RGB32);
        still.fill(Qt::darkCyan);
        porch->setDisplayImage(still);
        manager->setPrimaryID(porch->id());
        manager->toggleRecording();
        return manager->recorder()->isRecording() ? manager->recorder()->url().value_or(QString()) : QString();
    }
    const LogEntry *logLine(const QString &prefix) const
    {
        for (const LogEntry &e : manager->log())
            if (e.text.startsWith(prefix))
                return &e;
        return nullptr;
    }
    QStringList logTexts() const
    {
        QStringList texts;
        for (const LogEntry &e : manager->log())
            texts << e.text;
        return texts;
    }
    // Every job of the pool done and every answer it sent handled.
    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The disk the kept clips' looks see: its size and what is free on it,
    // which a test may change at any moment.
    static constexpr quint64 diskBytes = 10ull << 30;
    std::shared_ptr<std::atomic<quint64>> freeBytes = std::make_shared<std::atomic<quint64>>(8ull << 30);
    void fakeSpace()
    {
        manager->keptClips()->setSpaceSource([free = freeBytes](const QString &) {
            return std::optional<KeptClips::Space>(KeptClips::Space{free->load(), diskBytes});
        });
    }
};

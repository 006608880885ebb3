#include "core/ClipListing.h"
#include "core/DeviceManager.h"
#include "core/KeptClips.h"
#include "core/StorageMeter.h"
#include "feeds/CameraFeed.h"
#include "ops/ClipRecorder.h"
#include "ops/OpsEngine.h"
#include "ops/Vault.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/FileReveal.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>
#include <functional>

namespace {
constexpr double AutoClipSeconds = 12.0;
constexpr int ClipListCap = 40;

ClipMedia::DecryptToTemp vaultCopy()
{
    return [](const QString &path) { return Vault::decryptToTemp(path); };
}

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

// Stops the recorder; once it has finished, lowers `recording` and, when a
// clip came out, announces it by file name, lists it and re-measures storage.
void stopAndList(DeviceManager *manager, const QString &code, const QString &trigger,
                 std::function<void(DeviceManager &, const QString &)> announce)
{
    QPointer<DeviceManager> self = manager;
    manager->recorder()->stop([self, code, trigger, announce](std::optional<QString> file) {
        if (!self)
            return;
        self->setRecording(false);
        if (!file)
            return;
        // A sealed clip is announced once it is sealed: until then it may yet be lost.
        if (!Vault::sealingEnabled())
            announce(*self, fileName(*file));
        self->registerClip(*file, code, trigger, [announce, name = fileName(*file)](DeviceManager &dm) {
            if (Vault::sealingEnabled())
                announce(dm, name);
        });
        self->refreshStorage();
    });
}

void stopByHand(DeviceManager *manager, const QString &code)
{
    stopAndList(manager, code, QStringLiteral("REC"), [](DeviceManager &dm, const QString &name) {
        dm.post(QStringLiteral("RECORDING SAVED → %1").arg(name), LogEntry::Level::ok);
        dm.narrate(QStringLiteral("Recording saved to ~/Videos/Kestrel."), LogEntry::Level::ok);
    });
}

void stopAutoClip(DeviceManager *manager, const QString &code)
{
    stopAndList(manager, code, QStringLiteral("AUTO"), [](DeviceManager &dm, const QString &name) {
        dm.post(QStringLiteral("AUTO-CLIP SAVED → %1").arg(name), LogEntry::Level::ok);
    });
}

// The motion episode the feed is in, if any.
std::optional<std::pair<QString, qint64>> episodeOf(CameraFeed *feed)
{
    if (const std::optional<qint64> start = feed->watch().loop.motionStart)
        return std::make_pair(feed->id(), *start);
    return std::nullopt;
}
} // namespace

QString DeviceManager::rawValue(LibraryKind v)
{
    switch (v) {
    case LibraryKind::recordings: return QStringLiteral("RECORDINGS");
    case LibraryKind::images: return QStringLiteral("IMAGES");
    case LibraryKind::audio: return QStringLiteral("AUDIO EVENTS");
    }
    return {};
}

template <> QList<DeviceManager::LibraryKind> DeviceManager::allCases<DeviceManager::LibraryKind>()
{
    return {LibraryKind::recordings, LibraryKind::images, LibraryKind::audio};
}

// ---- Recording --------------------------------------------------------------

void DeviceManager::toggleRecording()
{
    CameraFeed *feed = primary();
    if (!feed)
        return;
    if (!m_recorder->isRecording()) {
        if (m_quitBegun)
            return;
        const std::optional<QString> path = m_recorder->start(feed);
        if (!path)
            return;
        ++m_recordingSerial;
        m_recordingCode = feed->shortCode();
        m_recordingAuto = false;
        setRecording(true);
        post(QStringLiteral("RECORDING STARTED %1 → %2").arg(feed->shortCode(), fileName(*path)),
             LogEntry::Level::alert);
        narrate(QStringLiteral("Recording the %1 now.").arg(feed->humanName()), LogEntry::Level::alert,
                feed->shortCode());
        return;
    }
    const CameraFeed *recorded = m_recorder->feed();
    stopByHand(this, recorded ? recorded->shortCode() : feed->shortCode());
}

void DeviceManager::autoClip(CameraFeed *feed, double /*seconds*/)
{
    // A capture that finishes while the console quits must not start a clip
    // the quit would cut to a fraction of a second.
    if (!feed || m_quitBegun || !m_ops->autoClips() || m_recorder->isRecording() || !m_armed)
        return;
    // A clip that failed in this motion episode, at its start or as it
    // wrote, is not tried again before the next one: one try, one line.
    const std::optional<std::pair<QString, qint64>> episode = episodeOf(feed);
    if (m_autoClipFailed && episode && episode == m_autoClipEpisode)
        return;
    m_autoClipEpisode = episode;
    m_autoClipFailed = false;
    const std::optional<QString> path = m_recorder->start(feed);
    if (!path) {
        m_autoClipFailed = true;
        return;
    }
    const quint64 serial = ++m_recordingSerial;
    m_recordingCode = feed->shortCode();
    m_recordingAuto = true;
    setRecording(true);
    const QString code = feed->shortCode();
    platform.delay->after(AutoClipSeconds, this, [this, serial, code] {
        // Only this clip is stopped: by now the operator may have stopped it
        // and started a recording of their own (possibly under the same name).
        if (!m_recorder->isRecording() || m_recordingSerial != serial)
            return;
        stopAutoClip(this, code);
    });
}

// ---- Clip list ------------------------------------------------------------------

ClipMeta DeviceManager::clipMeta(const QString &url) { return ClipMedia::read(url); }

ClipMeta DeviceManager::clipMetaSecure(const QString &url) { return ClipMedia::readSecure(url, vaultCopy()); }

QString DeviceManager::keptUnsealedLine(const QString &url, Vault::Failure why)
{
    return KeptClips::keptLine(url, why);
}

void DeviceManager::lookAtKeptClips() { m_kept->look(KeptClips::Occasion::frameSaved); }

void DeviceManager::watchRecorder()
{
    const auto cause = [](H264Writer::Failure why) {
        switch (why) {
        case H264Writer::Failure::space: return QStringLiteral("NO SPACE LEFT ON THE DISK");
        case H264Writer::Failure::disk: return QStringLiteral("THE DISK FAILED A WRITE");
        case H264Writer::Failure::denied: return QStringLiteral("THE CLIPS FOLDER CANNOT BE WRITTEN");
        case H264Writer::Failure::none:
        case H264Writer::Failure::encoder: break;
        }
        return QStringLiteral("THE ENCODER FAILED");
    };
    connect(m_recorder.get(), &ClipRecorder::cutShort, this, [this, cause](const QString &path, bool kept, H264Writer::Failure why) {
        // A clip kept short is listed and sealed as any other; its end is what is missing.
        post(QStringLiteral("%1 — %2: %3").arg(kept ? QStringLiteral("CLIP CUT SHORT") : QStringLiteral("CLIP LOST"), cause(why), fileName(path)),
             LogEntry::Level::alert);
    });
    connect(m_recorder.get(), &ClipRecorder::notRecorded, this, [this, cause](const QString &path, H264Writer::Failure why) {
        post(QStringLiteral("CLIP NOT RECORDED — %1: %2").arg(cause(why), fileName(path)), LogEntry::Level::alert);
    });
    // A recording the disk stopped ends now, and is listed as at its stop.
    connect(m_recorder.get(), &ClipRecorder::writingFailed, this, [this] {
        if (m_recordingAuto) {
            m_autoClipFailed = true;
            stopAutoClip(this, m_recordingCode);
        } else {
            stopByHand(this, m_recordingCode);
        }
    });
}

void DeviceManager::registerClip(const QString &url, const QString &code, const QString &trigger,
                                 std::function<void(DeviceManager &)> listed)
{
    const QDateTime date = platform.clock->now();
    const bool sealing = Vault::sealingEnabled();
    const KeptClips::SpaceSource space = m_kept->spaceSource();
    struct Outcome
    {
        ClipMeta meta;
        Vault::Kept kept = Vault::Kept::plain;
        Vault::Failure why = Vault::Failure::none;
    };
    // The poster is read before sealing, while the file is still plain.
    QtConcurrent::run([url, sealing, space] {
        Outcome out;
        out.meta = clipMeta(url);
        if (!sealing)
            return out;
        // A copy that would take the room kept for recording would fail the
        // recording that may start meanwhile, or fill the disk beside a
        // kept clip's seal: it waits like any kept clip.
        if (!KeptClips::roomToSeal(space, url)) {
            Vault::markForSealing(url);
            out.why = Vault::Failure::space;
            return out;
        }
        // Deleting it would lose the evidence and protect nothing: it was
        // plain on disk for as long as it recorded. It keeps a mark, so a
        // later look or the next start seals it.
        out.kept = Vault::sealClip(url, &out.why);
        return out;
    }).then(this, [this, date, url, code, trigger, listed, sealing](const Outcome &out) {
        // Deleted from outside while it was being sealed: there is no clip.
        if (out.kept == Vault::Kept::gone)
            return;
        if (sealing && out.kept == Vault::Kept::plain) {
            m_kept->keepFresh(url, out.why);
        } else {
            if (listed)
                listed(*this);
            // A seal worked: clips kept earlier may be sealed now, by the
            // one job that seals them.
            if (sealing)
                m_kept->look(KeptClips::Occasion::clipSealed);
        }
        m_clips.prepend(Clip(date, url, out.meta.poster, code, out.meta.duration, trigger));
        while (m_clips.size() > ClipListCap)
            m_clips.removeLast();
        emit clipsChanged();
    });
}

void DeviceManager::loadClips()
{
    ClipListing::scanAsync(platform.places->clipsDir(), vaultCopy())
        .then(this, [this](const std::optional<QList<Clip>> &found) {
            if (found)
                setClips(*found);
        });
}

// ---- Library folders ----------------------------------------------------------

QString DeviceManager::libraryFolder(LibraryKind kind) const
{
    return kind == LibraryKind::recordings ? platform.places->clipsDir() : platform.places->evidenceDir();
}

QStringList DeviceManager::libraryFiles(LibraryKind kind) const
{
    const auto keep = [kind](const QFileInfo &entry) {
        switch (kind) {
        case LibraryKind::recordings: return ClipListing::isMp4(entry);
        case LibraryKind::images: return entry.suffix() == QLatin1String("jpg");
        case LibraryKind::audio:
            return entry.suffix() == QLatin1String("jpg") && entry.fileName().contains(QLatin1String("-audio-"));
        }
        return false;
    };
    QStringList paths;
    for (const QFileInfo &entry : ClipListing::entries(libraryFolder(kind), keep).value_or(QList<QFileInfo>{}))
        paths << entry.absoluteFilePath();
    return paths;
}

void DeviceManager::revealLibrary(LibraryKind kind)
{
    // The folder is made on the way (Places creates it on demand).
    const QString folder = libraryFolder(kind);
    if (!platform.fileReveal)
        return;
    const QStringList files = libraryFiles(kind);
    if (files.isEmpty())
        platform.fileReveal->openFolder(folder);
    else
        platform.fileReveal->showItem(files.first());
}

void DeviceManager::refreshStorage()
{
    StorageMeter::measureAsync({platform.places->evidenceDir(), platform.places->clipsDir()})
        .then(this, [this](const StorageTotals &totals) {
            setStorageBytes(totals.bytes);
            setClipCount(totals.clipCount);
        });
}

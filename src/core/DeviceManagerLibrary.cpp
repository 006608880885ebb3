#include "core/ClipListing.h"
#include "core/DeviceManager.h"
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
        setRecording(true);
        post(QStringLiteral("RECORDING STARTED %1 → %2").arg(feed->shortCode(), fileName(*path)),
             LogEntry::Level::alert);
        narrate(QStringLiteral("Recording the %1 now.").arg(feed->humanName()), LogEntry::Level::alert,
                feed->shortCode());
        return;
    }
    const CameraFeed *recorded = m_recorder->feed();
    const QString code = recorded ? recorded->shortCode() : feed->shortCode();
    stopAndList(this, code, QStringLiteral("REC"), [](DeviceManager &dm, const QString &name) {
        dm.post(QStringLiteral("RECORDING SAVED → %1").arg(name), LogEntry::Level::ok);
        dm.narrate(QStringLiteral("Recording saved to ~/Videos/Kestrel."), LogEntry::Level::ok);
    });
}

void DeviceManager::autoClip(CameraFeed *feed, double /*seconds*/)
{
    // A capture that finishes while the console quits must not start a clip
    // the quit would cut to a fraction of a second.
    if (!feed || m_quitBegun || !m_ops->autoClips() || m_recorder->isRecording() || !m_armed)
        return;
    const std::optional<QString> path = m_recorder->start(feed);
    if (!path)
        return;
    const quint64 serial = ++m_recordingSerial;
    setRecording(true);
    const QString code = feed->shortCode();
    platform.delay->after(AutoClipSeconds, this, [this, serial, code] {
        // Only this clip is stopped: by now the operator may have stopped it
        // and started a recording of their own (possibly under the same name).
        if (!m_recorder->isRecording() || m_recordingSerial != serial)
            return;
        stopAndList(this, code, QStringLiteral("AUTO"), [](DeviceManager &dm, const QString &name) {
            dm.post(QStringLiteral("AUTO-CLIP SAVED → %1").arg(name), LogEntry::Level::ok);
        });
    });
}

// ---- Clip list ------------------------------------------------------------------

ClipMeta DeviceManager::clipMeta(const QString &url) { return ClipMedia::read(url); }

ClipMeta DeviceManager::clipMetaSecure(const QString &url) { return ClipMedia::readSecure(url, vaultCopy()); }

namespace {
constexpr double KeptLookSeconds = 30.0;

// Why a clip is still plain, and when it will be sealed.
QString causeAndPromise(Vault::Failure why)
{
    switch (why) {
    case Vault::Failure::key: return QStringLiteral("KEY UNREADABLE — SEALED WHEN THE KEY CAN BE READ");
    case Vault::Failure::space: return QStringLiteral("NO SPACE LEFT ON THE DISK — SEALED WHEN THERE IS SPACE");
    case Vault::Failure::changed: return QStringLiteral("THE FILE CHANGED WHILE IT WAS SEALED — SEALED AT THE NEXT TRY");
    case Vault::Failure::none:
    case Vault::Failure::io: break;
    }
    return QStringLiteral("THE DISK FAILED A READ OR WRITE — SEALED AT THE NEXT TRY");
}
} // namespace

QString DeviceManager::keptUnsealedLine(const QString &url, Vault::Failure why)
{
    return QStringLiteral("CLIP KEPT UNSEALED — SEALING FAILED: %1 — %2").arg(fileName(url), causeAndPromise(why));
}

void DeviceManager::keepUnsealed(const QStringList &clips, Vault::Failure why)
{
    for (const QString &clip : clips)
        if (!m_keptUnsealed.contains(clip))
            m_keptUnsealed << clip;
    if (!clips.isEmpty() && why != m_keptCause) {
        const qsizetype n = clips.size();
        post(QStringLiteral("%1 %2 KEPT UNSEALED — %3")
                 .arg(QString::number(n), n == 1 ? QStringLiteral("CLIP") : QStringLiteral("CLIPS"), causeAndPromise(why)),
             LogEntry::Level::alert);
        m_keptCause = why;
    }
    // The key may become readable, or space be freed, with no clip or frame
    // to seal for hours: waiting clips are looked at again meanwhile.
    if (m_keptLookDue || m_quitBegun)
        return;
    m_keptLookDue = true;
    platform.delay->after(KeptLookSeconds, this, [this] {
        m_keptLookDue = false;
        lookAtKeptClips();
    });
}

void DeviceManager::lookAtKeptClips()
{
    if (m_keptLookRunning || m_keptUnsealed.isEmpty() || !Vault::sealingEnabled())
        return;
    m_keptLookRunning = true;
    const QStringList waiting = m_keptUnsealed;
    struct Outcome
    {
        QStringList plain;
        Vault::Failure why = Vault::Failure::none;
    };
    QtConcurrent::run([waiting] {
        Outcome out;
        for (const QString &clip : waiting) {
            Vault::Failure why = Vault::Failure::none;
            if (Vault::sealClip(clip, &why) != Vault::Kept::plain)
                continue;
            if (out.plain.isEmpty())
                out.why = why;
            out.plain << clip;
        }
        return out;
    }).then(this, [this, waiting](const Outcome &out) {
        m_keptLookRunning = false;
        for (const QString &clip : waiting)
            if (!out.plain.contains(clip))
                m_keptUnsealed.removeAll(clip);
        if (m_keptUnsealed.isEmpty())
            m_keptCause = Vault::Failure::none;
        else
            keepUnsealed(out.plain, out.why);
    });
}

void DeviceManager::registerClip(const QString &url, const QString &code, const QString &trigger,
                                 std::function<void(DeviceManager &)> listed)
{
    const QDateTime date = platform.clock->now();
    const bool sealing = Vault::sealingEnabled();
    // Clips an earlier failure left plain are sealed as soon as a seal works again.
    const QStringList waiting = sealing ? m_keptUnsealed : QStringList();
    struct Outcome
    {
        ClipMeta meta;
        Vault::Kept kept = Vault::Kept::plain;
        Vault::Failure why = Vault::Failure::none;
        QStringList settled; // earlier clips sealed now, or gone
    };
    // The poster is read before sealing, while the file is still plain.
    QtConcurrent::run([url, sealing, waiting] {
        Outcome out;
        out.meta = clipMeta(url);
        if (!sealing)
            return out;
        // Deleting it would lose the evidence and protect nothing: it was
        // plain on disk for as long as it recorded. It keeps a mark, so the
        // next start seals it if nothing here does first.
        out.kept = Vault::sealClip(url, &out.why);
        if (out.kept != Vault::Kept::sealed)
            return out;
        for (const QString &earlier : waiting)
            if (Vault::sealClip(earlier) != Vault::Kept::plain)
                out.settled << earlier;
        return out;
    }).then(this, [this, date, url, code, trigger, listed, sealing](const Outcome &out) {
        for (const QString &earlier : out.settled)
            m_keptUnsealed.removeAll(earlier);
        if (m_keptUnsealed.isEmpty())
            m_keptCause = Vault::Failure::none;
        // Deleted from outside while it was being sealed: there is no clip.
        if (out.kept == Vault::Kept::gone)
            return;
        if (sealing && out.kept == Vault::Kept::plain) {
            post(keptUnsealedLine(url, out.why), LogEntry::Level::alert);
            // Said of this clip already: a look that fails alike stays quiet.
            m_keptCause = out.why;
            keepUnsealed({url}, out.why);
        } else if (listed) {
            listed(*this);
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

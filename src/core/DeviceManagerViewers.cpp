#include "core/DeviceManager.h"
#include "ops/Vault.h"
#include <QFileInfo>
#include <QFile>

namespace {
// Removes a file; true when nothing is left at the path afterwards.
bool removeFile(const QString &path)
{
    QFile::remove(path);
    return !QFileInfo::exists(path);
}

QString sidecarOf(const QString &imagePath)
{
    const QFileInfo info(imagePath);
    return info.path() + "/" + info.completeBaseName() + ".json";
}
} // namespace

void DeviceManager::setViewerSnapshot(std::optional<Snapshot> s)
{
    const bool same = (!s && !m_viewerSnapshot) || (s && m_viewerSnapshot && s->id == m_viewerSnapshot->id);
    m_viewerSnapshot = std::move(s);
    if (!same)
        emit viewerSnapshotChanged();
}

void DeviceManager::setViewerClip(std::optional<Clip> c)
{
    const bool same = (!c && !m_viewerClip) || (c && m_viewerClip && c->id == m_viewerClip->id);
    m_viewerClip = std::move(c);
    if (!same)
        emit viewerClipChanged();
}

void DeviceManager::openViewer(const std::optional<QUuid> &snapshotID)
{
    if (!snapshotID)
        return;
    for (const Snapshot &s : m_snapshots)
        if (s.id == *snapshotID) {
            setViewerSnapshot(s);
            return;
        }
}

void DeviceManager::openViewer(const Snapshot &snapshot) { setViewerSnapshot(snapshot); }

void DeviceManager::openViewer(const Clip &clip) { setViewerClip(clip); }

void DeviceManager::closeViewer()
{
    setViewerSnapshot(std::nullopt);
    setViewerClip(std::nullopt);
}

void DeviceManager::deleteSnapshot(const Snapshot &snapshot)
{
    const QString name = QFileInfo(snapshot.url).fileName().toUpper();
    // The sidecar goes first: a frame whose sidecar stays is left whole, and
    // the record stays exactly as long as its image is on disk.
    if (!removeFile(sidecarOf(snapshot.url)) || !removeFile(snapshot.url)) {
        post(QStringLiteral("FRAME NOT DELETED — %1").arg(name), LogEntry::Level::warn);
        return;
    }
    const auto before = m_snapshots.size();
    m_snapshots.removeIf([&](const Snapshot &s) { return s.id == snapshot.id; });
    if (m_snapshots.size() != before)
        emit snapshotsChanged();
    if (m_viewerSnapshot && m_viewerSnapshot->id == snapshot.id)
        closeViewer();
    post(QStringLiteral("FRAME DELETED — %1").arg(name), LogEntry::Level::warn);
}

void DeviceManager::deleteClip(const Clip &clip)
{
    const QString name = QFileInfo(clip.url).fileName().toUpper();
    // In turn with a seal under way, which then leaves it deleted.
    if (!Vault::remove(clip.url)) {
        post(QStringLiteral("CLIP NOT DELETED — %1").arg(name), LogEntry::Level::warn);
        return;
    }
    const auto before = m_clips.size();
    m_clips.removeIf([&](const Clip &c) { return c.id == clip.id; });
    if (m_clips.size() != before)
        emit clipsChanged();
    setClipCount(std::max(0, m_clipCount - 1));
    if (m_viewerClip && m_viewerClip->id == clip.id)
        closeViewer();
    post(QStringLiteral("CLIP DELETED — %1").arg(name), LogEntry::Level::warn);
}

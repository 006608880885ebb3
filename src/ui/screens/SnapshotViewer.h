#pragma once
#include "feeds/Snapshot.h"
#include "ui/screens/EvidenceViewer.h"

// One saved frame over the whole window.
class SnapshotViewer final : public EvidenceViewer
{
    Q_OBJECT
public:
    SnapshotViewer(const Snapshot &snapshot, DeviceManager *manager, QWidget *parent = nullptr);
    static void mount(RootView &root);

    // Where a picture of `size` sits fitted into `area`, centred.
    static QRectF fitted(const QSizeF &size, const QRectF &area);

    void remove() override;

private:
    Snapshot m_snapshot;
};

/*
 * Shows one saved frame in the evidence viewer, with chips and texts for its camera, trigger and
 * date. The constructor fills the viewer's bar and sets a Picture as its stage; fitted() gives the
 * picture's place for painting and for mouse hits alike. mount() registers a factory that builds
 * the viewer and then binds its keys, and deletion goes through the manager.
 */
#include "ui/screens/SnapshotViewer.h"
#include "core/DeviceManager.h"
#include "ui/kit/RecordColors.h"
#include "ui/kit/Theme.h"
#include "ui/shell/RootView.h"
#include "ui/wall/TileDecorations.h"
#include <QMouseEvent>
#include <QPainter>

namespace {

// The frame fitted into its area, corner brackets on the picture's corners.
class Picture final : public QWidget
{
public:
    Picture(QImage image, QWidget *parent) : QWidget(parent), image(std::move(image))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QRectF pictureRect() const { return SnapshotViewer::fitted(image.size(), rect()); }

protected:
    // Drops the scaled copy; the next paint makes one for the new size.
    void resizeEvent(QResizeEvent *) override { scaled = {}; }
    void paintEvent(QPaintEvent *) override
    {
        if (image.isNull())
            return;
        // The bitmap needs whole pixels, so the fitted rectangle is rounded outwards. It already
        // has the picture's proportions, which is why the scaling below may ignore them.
        const QRect r = pictureRect().toAlignedRect();
        // Scaled once per size, not on every paint.
        if (scaled.size() != r.size())
            scaled = image.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter p(this);
        p.drawImage(r.topLeft(), scaled);
        QColor c = Theme::accent;
        c.setAlphaF(0.7);
        p.setRenderHint(QPainter::Antialiasing);
        TileDecorations::paintBrackets(p, pictureRect(), c, 1.5);
    }
    // An accepted release ends here, while an ignored one goes on to the parent widget, which can
    // treat it as a click on the backdrop.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Around the picture is backdrop.
        if (pictureRect().contains(e->position()))
            e->accept();
        else
            e->ignore();
    }

private:
    QImage image;
    QImage scaled;
};

} // namespace

SnapshotViewer::SnapshotViewer(const Snapshot &snapshot, DeviceManager *manager, QWidget *parent)
    : EvidenceViewer(manager, snapshot.url, parent), m_snapshot(snapshot)
{
    setObjectName(QStringLiteral("snapshotViewer"));
    addChip(snapshot.code, Theme::accent);
    addChip(snapshot.trigger, RecordColors::triggerColor(snapshot));
    addText(snapshot.deviceName);
    addText(stamp(snapshot.date));
    // A frame with no verdict yet counts as not flagged.
    if (snapshot.flagged.value_or(false))
        addChip(QStringLiteral("NSFW"), Theme::red, Qt::white);
    setStage(new Picture(snapshot.image, this));
}

void SnapshotViewer::mount(RootView &root)
{
    root.setSnapshotViewer([&root](const Snapshot &snapshot) -> QWidget * {
        auto *v = new SnapshotViewer(snapshot, root.manager());
        v->bindKeys(root);
        return v;
    });
}

// A 1920×1080 picture in an 800×800 area becomes 800×450 with its top at 175. Small pictures are
// enlarged just the same. An empty size or area gives an empty rectangle, which contains no point,
// so no click counts as on the picture.
QRectF SnapshotViewer::fitted(const QSizeF &size, const QRectF &area)
{
    if (size.isEmpty() || area.isEmpty())
        return {};
    const QSizeF s = size.scaled(area.size(), Qt::KeepAspectRatio);
    return {area.center().x() - s.width() / 2, area.center().y() - s.height() / 2, s.width(), s.height()};
}

// Deletes by the viewer's own copy of the record, so it does not depend on the caller's snapshot
// still existing.
void SnapshotViewer::remove()
{
    if (m_manager)
        m_manager->deleteSnapshot(m_snapshot);
}

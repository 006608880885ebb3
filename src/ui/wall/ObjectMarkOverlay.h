#pragma once
#include "intel/SceneMark.h"
#include "ui/wall/OverlayGeometry.h"
#include <QHash>
#include <QRectF>
#include <QVector>

class QPainter;

// Boxes of the last scan, gliding from where they were to where the new scan
// put them. Keeps only each mark's starting rectangle; the tile supplies the
// glide's progress (a spring that may overshoot 1) and the lock pulse.
class ObjectMarkOverlay final
{
public:
    // New marks: each one that was shown before starts from where it is now.
    void setMarks(const QVector<SceneMark> &marks, double progressNow);
    const QVector<SceneMark> &marks() const { return current; }
    // A mark's normalised rectangle at this point of the glide.
    QRectF displayedRect(const SceneMark &mark, double progress) const;

    struct Pose
    {
        double rotation = 0;
        bool flipH = false;
        bool flipV = false;
    };
    // Painted inside the picture's transform; labels counter-turn by `pose`
    // and stay inside `room` (the shown picture below the tile's header, in
    // the same coordinates). `pulse` 0...1 lifts people's marks from 0.7 to 1.0.
    void paint(QPainter &p, const QRectF &content, const QRectF &room, double progress, double pulse,
               const Pose &pose) const;
    // The marks' labels in picture coordinates, each painted counter-turned
    // about its centre; placed as they are read, turned and mirrored, so
    // what is kept apart is what is painted. Empty: no room for that label.
    QList<OverlayGeometry::LabelPlace> labels(const QRectF &content, const QRectF &room, double progress,
                                              const Pose &pose) const;

private:
    QVector<SceneMark> current;
    QHash<QString, QRectF> from;
};

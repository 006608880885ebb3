/*
 * Glides each mark from a stored starting rectangle to its latest one and paints brackets,
 * crosshairs and labels at the given progress. Progress 0 shows the starts and 1 the new
 * positions. setMarks needs the progress of the glide still running, since it takes what is on
 * screen at that moment as the next start. Labels are placed in the orientation the viewer sees,
 * then carried back into picture coordinates for painting. Boxes and labels are matched by index,
 * so both must keep the order of the marks.
 */
#include "ui/wall/ObjectMarkOverlay.h"
#include "ui/kit/LaidText.h"
#include "ui/kit/Theme.h"
#include "ui/wall/OverlayGeometry.h"
#include "ui/wall/TileDecorations.h"
#include "ui/wall/VideoGeometry.h"
#include <QPainter>

namespace {
// Not clamped: from x 0 to 100, t = 1.1 gives 110, which lets a spring overshoot.
QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}
} // namespace

void ObjectMarkOverlay::setMarks(const QVector<SceneMark> &marks, double progressNow)
{
    QHash<QString, QRectF> start;
    for (const SceneMark &m : marks) {
        bool known = false;
        for (const SceneMark &old : current)
            if (old.id == m.id) {
                // displayedRect still reads the old starts, so new ones are collected in `start`
                // and stored only after the loop. A mark halfway from x 0.2 to 0.6 restarts at
                // 0.4.
                start.insert(m.id, displayedRect(old, progressNow));
                known = true;
                break;
            }
        // A mark with a new id starts at its own target, so it appears in place without gliding.
        if (!known)
            start.insert(m.id, m.rect);
    }
    from = start;
    current = marks;
}

QRectF ObjectMarkOverlay::displayedRect(const SceneMark &mark, double progress) const
{
    return lerp(from.value(mark.id, mark.rect), mark.rect, progress);
}

namespace {
QFont labelFont() { return Theme::mono(7, QFont::Bold); }

QList<OverlayGeometry::MarkBox> boxesOf(const ObjectMarkOverlay &overlay, const QRectF &content, double progress)
{
    QList<OverlayGeometry::MarkBox> boxes;
    for (const SceneMark &mark : overlay.marks()) {
        SceneMark shown = mark;
        shown.rect = overlay.displayedRect(mark, progress);
        boxes << OverlayGeometry::markBox(shown, content);
    }
    return boxes;
}
} // namespace

QList<OverlayGeometry::LabelPlace> ObjectMarkOverlay::labels(const QRectF &content, const QRectF &room,
                                                             double progress, const Pose &pose) const
{
    // The picture as it is seen: turned and mirrored about its centre (the
    // zoom only scales it). Labels are placed there, upright.
    const QPointF c = content.center();
    QTransform seen;
    // QTransform applies these calls to a point in reverse order: centre to origin, turn, mirror,
    // move back. With only flipH and a centre at x = 50, x = 30 becomes 70.
    seen.translate(c.x(), c.y());
    seen.scale(pose.flipH ? -1 : 1, pose.flipV ? -1 : 1);
    seen.rotate(pose.rotation);
    seen.translate(-c.x(), -c.y());
    QList<OverlayGeometry::MarkBox> boxes = boxesOf(*this, content, progress);
    // mapRect returns the upright bounding rectangle, so a quarter turn swaps the box's width and
    // height.
    for (OverlayGeometry::MarkBox &m : boxes)
        m.box = seen.mapRect(m.box);
    QList<OverlayGeometry::LabelPlace> placed = OverlayGeometry::placeLabels(boxes, seen.mapRect(room), labelFont());
    const QTransform back = seen.inverted();
    for (OverlayGeometry::LabelPlace &l : placed) {
        // An empty rectangle stays empty; paint takes it as "no label".
        if (l.rect.isEmpty())
            continue;
        QRectF r(QPointF(0, 0), l.rect.size());
        // Only the centre is mapped back. The size stays as it is read, because paint turns the
        // label about that centre.
        r.moveCenter(back.map(l.rect.center()));
        l.rect = r;
    }
    return placed;
}

void ObjectMarkOverlay::paint(QPainter &p, const QRectF &content, const QRectF &room, double progress, double pulse,
                              const Pose &pose) const
{
    const QFont font = labelFont();
    const QList<OverlayGeometry::MarkBox> boxes = boxesOf(*this, content, progress);
    const QList<OverlayGeometry::LabelPlace> labels = this->labels(content, room, progress, pose);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const OverlayGeometry::MarkBox &m = boxes[i];
        // For bounds 0.7 and 1.0, a pulse of 0.5 gives 0.85; with equal bounds the pulse has no
        // effect.
        p.setOpacity(m.opacityLow + (m.opacityHigh - m.opacityLow) * pulse);
        TileDecorations::paintBrackets(p, m.box, m.color, m.lineWidth);
        if (m.crosshair) {
            QColor c = m.color;
            c.setAlphaF(0.8f);
            p.setPen(QPen(c, 1));
            for (const QLineF &l : OverlayGeometry::crosshair(m.box))
                p.drawLine(l);
        }
    }
    // Labels after every box, so no bracket of a neighbour runs across one.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const OverlayGeometry::MarkBox &m = boxes[i];
        const QRectF label = labels[i].rect;
        if (label.isEmpty())
            continue;
        p.setOpacity(m.opacityLow + (m.opacityHigh - m.opacityLow) * pulse);
        // The label turns back by the picture's own turn and mirror so it
        // reads upright. Laid out once: the marks are painted with every picture.
        p.save();
        // `true` combines this with the picture's transform instead of replacing it. The save and
        // restore around it keep one label's turn from carrying over to the next.
        p.setTransform(uprightLabelTransform(label.center(), pose.rotation, pose.flipH, pose.flipV), true);
        QColor bg = m.color;
        bg.setAlphaF(0.92f);
        p.fillRect(label, bg);
        p.setPen(Qt::black);
        LaidText::draw(p, label, font, labels[i].text, Qt::AlignHCenter);
        p.restore();
    }
    p.restore();
}

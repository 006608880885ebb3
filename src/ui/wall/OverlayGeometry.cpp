/*
 * Turns normalised marks, heat grids and canvas sizes into the rectangles, lines, colours and
 * texts of the layers over a picture. The functions share no mutable state and can be called in
 * any order. For a mark, markBox joins the rectangle, the text and the style of its kind.
 * placeLabels then needs the whole list at once, because each label has to avoid those already
 * placed.
 */
#include "ui/wall/OverlayGeometry.h"
#include "ui/kit/LaidText.h"
#include "ui/kit/Theme.h"
#include <QFontMetricsF>
#include <QLineF>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace OverlayGeometry {

QList<HeatBlob> heatBlobs(const QVector<float> &grid, QRectF content)
{
    QList<HeatBlob> out;
    if (grid.size() != heatColumns * heatRows)
        return out;
    const double cw = content.width() / heatColumns;
    const double ch = content.height() / heatRows;
    for (int r = 0; r < heatRows; ++r)
        for (int c = 0; c < heatColumns; ++c) {
            const float raw = grid[r * heatColumns + c];
            // Written as a negated comparison so that NaN is skipped too.
            if (!(raw > 0.08f))
                continue;
            // Capped so that hue and alpha stay in range: 1.0 gives hue 0 and alpha 0.48, 0.5
            // gives hue 0.33 and alpha 0.29.
            const double v = std::min(double(raw), 1.0);
            const QRectF cell(content.left() + c * cw, content.top() + r * ch, cw, ch);
            QColor colour = QColor::fromHsvF(float((1 - v) * 0.66), 1.0f, 1.0f);
            colour.setAlphaF(float(v * 0.38 + 0.1));
            // A cell 40 wide becomes an ellipse 68 wide, so neighbouring spots overlap.
            out.append({cell.adjusted(-0.35 * cw, -0.35 * ch, 0.35 * cw, 0.35 * ch), colour});
        }
    return out;
}

QRectF markRect(QRectF n, QRectF content)
{
    const double w = n.width() * content.width();
    const double h = n.height() * content.height();
    const double cx = content.left() + n.x() * content.width() + w / 2;
    // Flips the vertical axis. With y 0.1, height 0.2 and content from 0 to 100, the top edge is
    // (1 - 0.3) * 100 = 70 and the box spans 70 to 90.
    const double cy = content.top() + (1 - (n.y() + n.height())) * content.height() + h / 2;
    return QRectF(cx - w / 2, cy - h / 2, w, h);
}

QString markLabel(const SceneMark &mark)
{
    if (mark.kind == SceneMark::Kind::human)
        return mark.label + QStringLiteral(" · LOCK");
    // NaN and infinity count as 0, since converting them to int below would be undefined.
    const double c = std::isfinite(mark.confidence) ? mark.confidence : 0;
    // Truncated, not rounded, and padded to two digits: 0.876 reads 87%, 0.057 reads 05%.
    return mark.label + QString::asprintf(" %02d%%", int(std::trunc(c * 100)));
}

MarkBox markBox(const SceneMark &mark, QRectF content)
{
    MarkBox m;
    m.box = markRect(mark.rect, content);
    m.label = markLabel(mark);
    m.kind = mark.kind;
    // Animals and objects change only the colour and keep MarkBox's defaults: a 1 px line, no
    // crosshair and an opacity that ignores the pulse.
    switch (mark.kind) {
    case SceneMark::Kind::human:
        m.color = Theme::red;
        m.lineWidth = 1.5;
        m.crosshair = true;
        m.opacityLow = 0.7;
        m.opacityHigh = 1.0;
        break;
    case SceneMark::Kind::animal:
        m.color = Theme::amber;
        break;
    case SceneMark::Kind::object:
        m.color = Theme::accent;
        break;
    }
    return m;
}

QList<LabelPlace> placeLabels(const QList<MarkBox> &marks, QRectF room, const QFont &font)
{
    const QFontMetricsF fm(font);
    const double h = fm.height() + 3;
    // A hair of slack: boxes glide, and a label that only touches an edge is inside.
    const QRectF inside = room.adjusted(-0.01, -0.01, 0.01, 0.01);
    QList<LabelPlace> out(marks.size());
    QList<qsizetype> order(marks.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, not marks, so results can be written back in the caller's order. Priority
    // follows the numeric order of the Kind enumerators, so reordering that enum changes who gets
    // space first. Within a kind, the earlier mark goes first.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return int(marks[a].kind) < int(marks[b].kind); });
    QList<QRectF> taken;
    const auto free = [&](const QRectF &r) {
        // Labels that merely share an edge do not intersect, so they may touch.
        return inside.contains(r) && std::none_of(taken.begin(), taken.end(), [&](const QRectF &t) { return t.intersects(r); });
    };
    const auto widthOf = [&](const QString &text) { return LaidText::advance(font, text) + 6; };
    // The text, then ever shorter with "…", down to a stub that still names
    // something; none wider than `width`.
    const auto texts = [&](const QString &text, double width) {
        // Candidates run from longest to shortest, so the first that fits is the longest. "PERSON
        // · LOCK" cut to 8 letters ends in the dot and is skipped; cuts to 7 and 6 both give
        // "PERSON…", which is listed once. The length minimum applies to cuts only, so a short
        // full text is still offered.
        QStringList out;
        if (widthOf(text) <= width)
            out << text;
        for (qsizetype n = text.size() - 1; n >= minLabelLetters; --n) {
            const QString cut = text.left(n).trimmed();
            if (cut.size() < minLabelLetters || cut.endsWith(u'·'))
                continue;
            const QString s = cut + QStringLiteral("…");
            if (widthOf(s) <= width && !out.contains(s))
                out << s;
        }
        return out;
    };
    for (const qsizetype i : order) {
        const MarkBox &m = marks[i];
        // At the box's left edge, pulled back in where it would run off the picture's right.
        const auto at = [&](double y, const QString &text) {
            const double w = widthOf(text);
            // In a room from 0 to 200, a 50 wide label for a box starting at 180 moves left to
            // 150.
            const double x = std::max(room.left(), std::min(m.box.left(), room.right() - w));
            return QRectF(x, y, w, h);
        };
        // Next to its box only: above its top-left corner, else in the top
        // rows of the box (the part below the header). At each place the
        // label shortens before it tries the next; with no place it is not drawn.
        struct Place
        {
            double y;
            double width;
        };
        // Above the box a label may be as wide as the room and overhang its box; the inside rows
        // added below are held to the box's width.
        QList<Place> places{{m.box.top() - 13, room.width()}};
        const double bottom = std::min(m.box.bottom(), room.bottom());
        const double top = std::max(m.box.top(), room.top());
        // Only rows that fit completely are added. With h = 12, top = 50 and bottom = 80, rows
        // start at 50 and 63; a third at 76 would end at 88.
        for (int row = 0; row < insideRows && top + row * (h + 1) + h <= bottom + 0.01; ++row)
            places << Place{top + row * (h + 1), std::min(m.box.width(), room.width())};
        for (const Place &place : places) {
            // The break further down leaves only the loop over texts, so this test ends the search
            // once a place was found.
            if (!out[i].rect.isEmpty())
                break;
            for (const QString &text : texts(m.label, place.width))
                if (const QRectF r = at(place.y, text); free(r)) {
                    // Recording the rectangle in `taken` is what keeps later labels off this one.
                    out[i] = {r, text};
                    taken << r;
                    break;
                }
        }
    }
    return out;
}

QList<QLineF> crosshair(QRectF box)
{
    const QPointF c = box.center();
    return {QLineF(c.x() - 7, c.y(), c.x() + 7, c.y()), QLineF(c.x(), c.y() - 7, c.x(), c.y() + 7)};
}

QList<QPolygonF> bracketPolylines(QRectF r)
{
    constexpr double arm = 18;
    return {
        QPolygonF({{r.left(), r.top() + arm}, {r.left(), r.top()}, {r.left() + arm, r.top()}}),
        QPolygonF({{r.right() - arm, r.top()}, {r.right(), r.top()}, {r.right(), r.top() + arm}}),
        QPolygonF({{r.right(), r.bottom() - arm}, {r.right(), r.bottom()}, {r.right() - arm, r.bottom()}}),
        QPolygonF({{r.left() + arm, r.bottom()}, {r.left(), r.bottom()}, {r.left(), r.bottom() - arm}}),
    };
}

QPainterPath cornerBrackets(QRectF r)
{
    QPainterPath path;
    for (const QPolygonF &p : bracketPolylines(r)) {
        // Each corner starts with its own moveTo, so the four brackets stay unconnected.
        path.moveTo(p[0]);
        path.lineTo(p[1]);
        path.lineTo(p[2]);
    }
    return path;
}

QList<QRectF> rulerTicks(QSizeF canvas)
{
    const double W = canvas.width(), H = canvas.height();
    QList<QRectF> out;
    for (double x = 30; x < W; x += 30) {
        // The remainder is compared with 1 rather than 0 to tolerate rounding: 150 and 300 get 8
        // px ticks, 180 gets 4.
        const double len = std::fmod(x, 150.0) < 1 ? 8 : 4;
        out.append(QRectF(x, 0, 1, len));
        // Bottom ticks start at H - len so that they grow upwards from the edge.
        out.append(QRectF(x, H - len, 1, len));
    }
    for (double y = 30; y < H; y += 30) {
        out.append(QRectF(0, y, 4, 1));
        out.append(QRectF(W - 4, y, 4, 1));
    }
    return out;
}

QList<double> scanlineRows(double height)
{
    QList<double> out;
    for (double y = 0; y < height; y += 3)
        out.append(y);
    return out;
}

double sweepOffset(double height, double seconds)
{
    constexpr double period = 4.5;
    // Negative times are held at the start of the loop.
    double phase = std::fmod(std::max(seconds, 0.0), period) / period;
    // The band starts 120 above the picture and ends 120 below it. For a height of 600 it runs
    // from -120 to 720 and is at 300 after 2.25 s.
    return -120 + phase * (height + 240);
}

} // namespace OverlayGeometry

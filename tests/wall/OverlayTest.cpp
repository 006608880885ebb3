/*
 * Pins the numbers behind what is drawn over a camera picture: heat blobs, mark boxes and their
 * labels, corner brackets, ruler ticks, scan lines and the moving sweep. The functions take a
 * rectangle, a size or a time and return shapes that can be compared directly, so no window is
 * opened. Heat and marks start as grid cells or fractions of the picture and are scaled into a
 * content rectangle, which may sit between letterbox bars. The one object with state across calls
 * is the heatmap overlay, whose image must be reused until its input changes.
 */
#include "ui/kit/Theme.h"
#include "ui/wall/HUDOverlay.h"
#include "ui/wall/HeatmapOverlay.h"
#include "ui/wall/OverlayGeometry.h"
#include "ui/wall/VideoGeometry.h"
#include <gtest/gtest.h>

using namespace OverlayGeometry;

namespace {

// Builds a full-size grid that is cold except for the listed cells. Cells are numbered row by row,
// so 2 * 24 + 5 is row 2, column 5. An empty list still gives a full grid of zeros, which is a
// different case from an empty vector.
QVector<float> heat(std::initializer_list<std::pair<int, float>> cells)
{
    QVector<float> g(heatColumns * heatRows, 0.0f);
    for (auto [i, v] : cells)
        g[i] = v;
    return g;
}

TEST(HeatBlobs, OnlyWarmCellsOfAFullGrid)
{
    const QRectF content(0, 0, 240, 140); // 10 x 10 cells
    EXPECT_TRUE(heatBlobs(heat({}), content).isEmpty());
    // One cell short of 24 × 14 = 336: a grid of the wrong size gives no blobs, however hot its
    // cells are.
    EXPECT_TRUE(heatBlobs(QVector<float>(335, 1.0f), content).isEmpty());
    EXPECT_TRUE(heatBlobs({}, content).isEmpty());
    // The limit is exclusive: 0.08 still counts as cold, and a value just above it gives a blob.
    EXPECT_TRUE(heatBlobs(heat({{0, 0.08f}}), content).isEmpty());
    EXPECT_EQ(heatBlobs(heat({{0, 0.0801f}}), content).size(), 1);

    // One full cell: red at 0.48, centred on the cell, 1.7 cells across.
    const auto blobs = heatBlobs(heat({{2 * 24 + 5, 1.0f}}), content);
    // An assertion that stops the test, because the lines after it index the first blob.
    ASSERT_EQ(blobs.size(), 1);
    // Cells are 10 px wide, so column 5 has its centre at 5.5 × 10 = 55, and row 2 at 2.5 × 10 =
    // 25.
    EXPECT_NEAR(blobs[0].ellipse.center().x(), 55, 1e-9);
    EXPECT_NEAR(blobs[0].ellipse.center().y(), 25, 1e-9);
    EXPECT_NEAR(blobs[0].ellipse.width(), 17, 1e-9);
    EXPECT_NEAR(blobs[0].ellipse.height(), 17, 1e-9);
    EXPECT_NEAR(blobs[0].color.hueF(), 0, 1e-3);
    EXPECT_NEAR(blobs[0].color.alphaF(), 0.48, 0.002);

    // Faint heat is blue and nearly clear.
    const auto faint = heatBlobs(heat({{0, 0.09f}}), content);
    // Hue runs from 0.66 (blue) down to 0 (red) as heat rises, so 0.09 gives (1 - 0.09) × 0.66.
    // Both tested opacities fit 0.1 + 0.38 × heat: about 0.134 here and 0.48 for a full cell.
    EXPECT_NEAR(faint[0].color.hueF(), 0.91 * 0.66, 0.005);
    EXPECT_NEAR(faint[0].color.alphaF(), 0.134, 0.003);
}

TEST(HeatBlobs, SitOnThePictureNotTheBars)
{
    // A 16:9 picture fitted into a 400 px square is 400 × 225, leaving bars of (400 - 225) / 2 =
    // 87.5 px above and below.
    const QRectF content = videoContentRect({1920, 1080}, {400, 400}, false);
    const auto blobs = heatBlobs(heat({{0, 1.0f}}), content);
    ASSERT_EQ(blobs.size(), 1);
    // Height of one grid cell on the fitted picture. A blob is 1.7 cells tall and centred on its
    // cell, so it reaches (1.7 - 1) / 2 = 0.35 of a cell above the picture's top edge.
    const double ch = 225.0 / 14;
    EXPECT_NEAR(blobs[0].ellipse.top(), 87.5 - 0.35 * ch, 1e-9);
}

TEST(HeatmapOverlay, RendersOncePerGridAndSize)
{
    HeatmapOverlay overlay;
    const QRectF layer(0, 0, 480, 270);
    const QVector<float> g = heat({{100, 1.0f}});
    const QImage &a = overlay.render(layer, layer, g);
    ASSERT_FALSE(a.isNull());
    // The key is copied out as a number before the next call, since render returns a reference to
    // an image that a later call may replace. An equal key means the same image came back without
    // being drawn again.
    const qint64 key = a.cacheKey();
    EXPECT_EQ(overlay.render(layer, layer, g).cacheKey(), key);
    // Same size, but the hot cell has moved by one, which must be enough to force a new image.
    EXPECT_NE(overlay.render(layer, layer, heat({{101, 1.0f}})).cacheKey(), key);
    // Blurred: the glow spreads beyond the blob's own rectangle.
    const QImage &img = overlay.render(layer, layer, g);
    const auto blob = heatBlobs(g, layer)[0].ellipse;
    EXPECT_EQ(img.size(), QSize(480, 270));
    // Cell 100 is row 4, column 4. Its blob is 20 × 1.7 = 34 px wide around x = 90 and ends at
    // 107, so the sample is taken at x = 113, where only the blur can have left colour.
    const QPoint outside(blob.right() + 6, blob.center().y());
    EXPECT_GT(qAlpha(img.pixel(outside)), 0);
    // A grid without warm cells gives a null image, not a transparent one.
    EXPECT_TRUE(overlay.render(layer, layer, heat({})).isNull());
}

TEST(Marks, PlacedFromTheBottomLeftOrigin)
{
    // Marks are fractions of the picture with y counted upwards, so y from 0.5 to 1 is the upper
    // half and the centre lands at 56.25. Read from the top, it would land at 168.75.
    const QRectF r = markRect(QRectF(0.25, 0.5, 0.5, 0.5), QRectF(0, 0, 400, 225));
    EXPECT_DOUBLE_EQ(r.width(), 200);
    EXPECT_DOUBLE_EQ(r.height(), 112.5);
    EXPECT_DOUBLE_EQ(r.center().x(), 200);
    EXPECT_DOUBLE_EQ(r.center().y(), 56.25);
    // Offset content (letterboxed picture) moves the box with it.
    const QRectF shifted = markRect(QRectF(0, 0, 0.5, 0.5), QRectF(10, 87.5, 400, 225));
    EXPECT_DOUBLE_EQ(shifted.left(), 10);
    EXPECT_DOUBLE_EQ(shifted.bottom(), 87.5 + 225);
}

TEST(Marks, LooksByKind)
{
    struct Case
    {
        SceneMark::Kind kind;
        QString label;
        double confidence;
        QString text;
        QColor color;
        double width;
        bool crosshair;
        // The two ends of the box's opacity. They differ for a human mark and are equal for the
        // others, whose opacity therefore has no range to move in.
        double low, high;
    };
    // The percentage is cut, not rounded (0.876 reads 87%), and padded to two digits (05%). A
    // human mark shows LOCK in place of its confidence.
    const Case cases[] = {
        {SceneMark::Kind::human, "person", 0.5, "person · LOCK", Theme::red, 1.5, true, 0.7, 1.0},
        {SceneMark::Kind::animal, "cat", 0.05, "cat 05%", Theme::amber, 1, false, 0.9, 0.9},
        {SceneMark::Kind::object, "cup", 0.876, "cup 87%", Theme::accent, 1, false, 0.9, 0.9},
        {SceneMark::Kind::object, "box", 1.0, "box 100%", Theme::accent, 1, false, 0.9, 0.9},
    };
    for (const Case &c : cases) {
        SceneMark m;
        m.kind = c.kind;
        m.label = c.label;
        m.confidence = c.confidence;
        // The box's place has no bearing on the looks checked here, so one rectangle serves all
        // the cases.
        m.rect = QRectF(0.1, 0.1, 0.2, 0.2);
        const MarkBox b = markBox(m, QRectF(0, 0, 100, 100));
        EXPECT_EQ(b.label, c.text);
        EXPECT_EQ(b.color, c.color);
        EXPECT_EQ(b.lineWidth, c.width);
        EXPECT_EQ(b.crosshair, c.crosshair);
        EXPECT_EQ(b.opacityLow, c.low);
        EXPECT_EQ(b.opacityHigh, c.high);
    }
    // The centre of a 40 × 20 box is (20, 10), and the lines reach 7 px to either side of it:
    // first the horizontal one, then the vertical.
    const auto cross = crosshair(QRectF(0, 0, 40, 20));
    EXPECT_EQ(cross[0], QLineF(13, 10, 27, 10));
    EXPECT_EQ(cross[1], QLineF(20, 3, 20, 17));
}

// Labels ride 13 px above their box where there is room; where that would
// cover another label or run under the tile's header row, they go inside the
// top of their box. People are placed first, whatever the list's order.
TEST(Marks, LabelsNeverPileUpNorRunUnderTheHeader)
{
    // Labels are measured in this font, so their widths, and with them the collisions below,
    // depend on it.
    const QFont font = Theme::mono(7, QFont::Bold);
    // A 16:9 picture in a grid tile, the header row over its top 42 px.
    const QRectF room(0, 42, 640, 360 - 42);
    // Fills in just the kind, the text and the box, with the same kind of suffix a real label
    // carries so that the widths are realistic.
    const auto mark = [](SceneMark::Kind kind, const QString &label, QRectF box) {
        MarkBox m;
        m.kind = kind;
        m.label = kind == SceneMark::Kind::human ? label + " · LOCK" : label + " 91%";
        m.box = box;
        return m;
    };
    using K = SceneMark::Kind;
    struct Case
    {
        const char *name;
        QList<MarkBox> marks;
        QList<bool> ownPlace; // label 13 px above its box
    };
    // With the box top at 200 a label sits at 187. At 46 it would sit at 33, above the room's top
    // of 42, so it has to go inside the box. In the level pair the second label would start 32 px
    // to the right of the first and 2 px lower, and so cover it.
    const Case cases[] = {
        {"one subject with room above", {mark(K::human, "SUBJECT 01", {300, 200, 60, 120})}, {true}},
        {"two close subjects, level",
         {mark(K::human, "SUBJECT 03", {200, 150, 50, 150}), mark(K::human, "SUBJECT 04", {232, 152, 50, 150})},
         {true, false}},
        {"two close subjects at the top, under the header",
         {mark(K::human, "SUBJECT 03", {40, 46, 50, 150}), mark(K::human, "SUBJECT 04", {64, 50, 50, 150})},
         {false, false}},
        {"a cat listed first yields to the person beside it",
         {mark(K::animal, "cat", {402, 200, 60, 40}), mark(K::human, "SUBJECT 02", {400, 202, 50, 150})},
         {false, true}},
        {"a box on the right edge", {mark(K::object, "backpack", {610, 250, 30, 30})}, {true}},
        {"three abreast at the top",
         {mark(K::human, "SUBJECT 01", {300, 30, 40, 140}), mark(K::human, "SUBJECT 02", {318, 34, 40, 140}),
          mark(K::human, "SUBJECT 03", {336, 38, 40, 140})},
         {false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LabelPlace> placed = placeLabels(c.marks, room, font);
        // Places come back in the order of the marks, even though people are placed first, so one
        // index serves both lists.
        ASSERT_EQ(placed.size(), c.marks.size());
        for (qsizetype i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(i);
            const QRectF r = placed[i].rect;
            ASSERT_FALSE(r.isEmpty()) << "every label here has a free place";
            EXPECT_TRUE(room.contains(r)) << "inside the picture, below the header";
            for (qsizetype j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(r.intersects(placed[j].rect)) << "covers label " << j;
            const QRectF box = c.marks[i].box;
            // Exact comparison works here because the box tops are whole numbers.
            const bool own = r.top() == box.top() - 13;
            EXPECT_EQ(own, c.ownPlace[i]);
            // At its box's left edge, pulled back in where it would run off the picture.
            EXPECT_DOUBLE_EQ(r.left(), std::min(box.left(), room.right() - r.width()));
            if (!own) {
                // Moved, it stays at the top of its own box (the part below the header).
                EXPECT_GE(r.top(), std::max(box.top(), room.top()));
                EXPECT_LE(r.bottom(), box.bottom());
                // Leaves room for starts at 0, 1 and 2 label heights down, enough for three people
                // abreast to stack their labels.
                EXPECT_LT(r.top(), std::max(box.top(), room.top()) + 3 * r.height());
            }
            // A label may be shortened. Without its ellipsis, what remains must still be the
            // beginning of the full text.
            EXPECT_TRUE(c.marks[i].label.startsWith(placed[i].text.chopped(placed[i].text.endsWith("…") ? 1 : 0)));
        }
    }
}

TEST(CornerBrackets, FourFixedArms)
{
    const auto arms = bracketPolylines(QRectF(0, 0, 100, 60));
    ASSERT_EQ(arms.size(), 4);
    // Arms are 18 px long and run clockwise from the top left. The middle point of each line is
    // the corner itself.
    EXPECT_EQ(arms[0], QPolygonF({{0, 18}, {0, 0}, {18, 0}}));
    EXPECT_EQ(arms[1], QPolygonF({{82, 0}, {100, 0}, {100, 18}}));
    EXPECT_EQ(arms[2], QPolygonF({{100, 42}, {100, 60}, {82, 60}}));
    EXPECT_EQ(arms[3], QPolygonF({{18, 60}, {0, 60}, {0, 42}}));
    // Narrower than two arms: they cross rather than shrink.
    const auto narrow = bracketPolylines(QRectF(0, 0, 30, 30));
    // On a 30 px side the left arm ends at 18 and the right one starts at 30 - 18 = 12, an overlap
    // of 6 px.
    EXPECT_EQ(narrow[0][2], QPointF(18, 0));
    EXPECT_EQ(narrow[1][0], QPointF(12, 0));
}

TEST(Rulers, TicksEveryThirtyLongerAtOneFifty)
{
    // Ticks fall at 30, 60 and 90, once along the top and once along the bottom, which makes the
    // six counted below.
    const auto small = rulerTicks({100, 20});
    QList<QRectF> top;
    for (const QRectF &t : small)
        if (t.top() == 0 && t.width() == 1)
            top << t;
    ASSERT_EQ(top.size(), 3);
    for (const QRectF &t : top)
        EXPECT_EQ(t.height(), 4);
    EXPECT_EQ(top[0].left(), 30);
    EXPECT_EQ(top[2].left(), 90);
    // 20 px high: no side ticks at all.
    EXPECT_EQ(small.size(), 6);

    const auto wide = rulerTicks({400, 100});
    int longTicks = 0;
    // A shape 1 px wide and 8 px high picks out the long ticks of the top and bottom edges.
    for (const QRectF &t : wide)
        if (t.width() == 1 && t.height() == 8) {
            ++longTicks;
            EXPECT_TRUE(t.left() == 150 || t.left() == 300);
        }
    EXPECT_EQ(longTicks, 4); // top and bottom at 150 and 300
    // A tick that would fall exactly on the far end is left out, so a 30 px side has none.
    EXPECT_TRUE(rulerTicks({30, 30}).isEmpty());
}

TEST(ScanDecor, LinesAndSweep)
{
    // Every third row from 0, as long as it lies above the height.
    EXPECT_EQ(scanlineRows(10), (QList<double>{0, 3, 6, 9}));
    EXPECT_TRUE(scanlineRows(0).isEmpty());
    // The sweep starts 120 px before the edge and ends 120 px past it: 300 + 240 = 540 px in 4.5
    // s. Halfway through, at 2.25 s, it stands at -120 + 270 = 150.
    EXPECT_DOUBLE_EQ(sweepOffset(300, 0), -120);
    EXPECT_NEAR(sweepOffset(300, 4.4999), 420, 0.1);
    EXPECT_DOUBLE_EQ(sweepOffset(300, 4.5), -120); // jumps back and starts again
    EXPECT_DOUBLE_EQ(sweepOffset(300, 2.25), 150);
    // A turn every 16 s fits both figures: 4 s is a quarter turn, and 20 s is a full turn plus the
    // same quarter.
    EXPECT_DOUBLE_EQ(HUDOverlay::ringAngle(4), 90);
    EXPECT_DOUBLE_EQ(HUDOverlay::ringAngle(20), 90); // constant speed, never reverses
}

} // namespace

/*
 * Checks the decisions behind the wall's tiles, stage and small widgets: when an alarm shows,
 * which layers and controls a tile gets, how figures are worded and coloured, and how the stage is
 * divided. Plain values or a small input struct go in and a value comes out, so no widget is
 * built. Most cases sit on either side of a limit or pass input that a sensor or an edited setting
 * could deliver, such as NaN or a fraction that is too large.
 */
#include "ui/kit/Theme.h"
#include "ui/wall/StageLayout.h"
#include "ui/wall/TileRules.h"
#include "ui/wall/WidgetRules.h"
#include <gtest/gtest.h>
#include <limits>

namespace {

using Status = CameraFeed::Status;
using Night = CameraFeed::NightMode;
// Comparisons with NaN are false, so a plain range check can let it through. The tests that use it
// expect a quiet fallback: no alarm, a zero reading or the default share.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(TileAlarms, Thresholds)
{
    // The limit itself is still calm; the alarm starts above 0.18.
    EXPECT_FALSE(TileRules::motionAlarm(0.18));
    EXPECT_TRUE(TileRules::motionAlarm(0.181));
    EXPECT_FALSE(TileRules::motionAlarm(nan));

    struct Case
    {
        Status status;
        // Empty means not measured yet, which must not be taken for a black picture with luma 0.
        std::optional<double> luma;
        bool night, banner;
    };
    // The banner needs a live feed, a luma below the limit (0.005 is dark, 0.01 is not) and night
    // mode off. A feed on standby or in fault is black for another reason and shows none.
    const Case cases[] = {
        {Status::live, 0.01, false, false},   {Status::live, 0.005, false, true},
        {Status::live, 0.005, true, false},   {Status::standby, 0.0, false, false},
        {Status::fault, 0.0, false, false},   {Status::live, 0.0, false, true},
        {Status::live, std::nullopt, false, false}, // live, not measured yet
    };
    for (const Case &c : cases)
        EXPECT_EQ(TileRules::darkBanner(c.status, c.luma, c.night), c.banner) << c.luma.value_or(-1);
}

TEST(TileLayers, PrimaryOnlyLayersAndMarksOfThisCamera)
{
    using L = TileRules::Layers;
    struct Case
    {
        const char *what;
        bool primary, intel;
        std::optional<QString> scanned;
        // The third flag is the marks layer: it drops out without an engine, and when the marks
        // belong to another or an unknown camera.
        L expected;
    };
    const std::optional<QString> self = QStringLiteral("cam-a"), other = QStringLiteral("cam-b");
    const Case cases[] = {
        {"primary with engine, marks of this camera", true, true, self, {true, true, true, true}},
        {"primary, marks of another camera", true, true, other, {true, true, false, true}},
        {"primary, camera of the marks unknown", true, true, std::nullopt, {true, true, false, true}},
        {"primary without engine", true, false, self, {true, true, false, true}},
        {"not primary, every switch on", false, true, self, {true, false, false, true}},
    };
    for (const Case &c : cases) {
        TileRules::LayerInputs in;
        in.isPrimary = c.primary;
        in.hasIntel = c.intel;
        // With all four switches on, a layer missing from the result was held back by the rule and
        // not by the user.
        in.showHeat = in.showMarks = in.showHUD = in.showFX = true;
        in.marksFeedID = c.scanned;
        in.feedID = *self;
        EXPECT_EQ(TileRules::layers(in), c.expected) << c.what;
    }
    // The reverse case: everything else allows the layers, but the switches keep their defaults,
    // and no layer may show.
    TileRules::LayerInputs off;
    off.isPrimary = off.hasIntel = true;
    off.marksFeedID = off.feedID = "x";
    EXPECT_EQ(TileRules::layers(off), L{});
}

// Flattens each control to one string, its label or else its icon name, with a star when lit, so a
// whole row can be compared in order.
QStringList captions(const QList<TileRules::Control> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << (c.label.isEmpty() ? c.icon : c.label) + (c.lit ? "*" : "");
    return out;
}

TEST(TileControls, TableOfPillsAndChips)
{
    TileRules::ControlInputs in;
    in.isPrimary = true;
    in.showHUD = in.showMarks = true;
    EXPECT_EQ(captions(TileRules::controls(in)),
              QStringList({"minus.magnifyingglass", "1.0x", "plus.magnifyingglass", "HUD*", "MARKS*", "HEAT", "FX",
                           "FIT", "NV OFF", "arrow.up.left.and.arrow.down.right"}));
    // The same input is changed step by step, so showHUD and showMarks are still set. A tile that
    // is not primary leaves out the layer chips and the fullscreen button all the same, and five
    // controls remain.
    in.isPrimary = false;
    in.zoom = 2.5;
    in.fillMode = true;
    in.nightMode = Night::autoMode;
    in.nightOn = true;
    const auto list = TileRules::controls(in);
    // The zoom figure lights once it differs from 1.0x. In automatic night mode the caption gains
    // ·ON while night vision is active.
    EXPECT_EQ(captions(list), QStringList({"minus.magnifyingglass", "2.5x*", "plus.magnifyingglass", "FILL",
                                           "NV AUTO·ON*"}));
    EXPECT_EQ(list[3].icon, "arrow.down.right.and.arrow.up.left");
    EXPECT_EQ(list[4].icon, "moon.fill");

    // This struct hides the file's Night alias inside the test, which is why the modes are spelled
    // out in full here.
    struct Night
    {
        CameraFeed::NightMode mode;
        bool on;
        QString caption;
    };
    for (const auto &n : {Night{CameraFeed::NightMode::autoMode, false, "NV AUTO"},
                          Night{CameraFeed::NightMode::on, true, "NV ON*"},
                          Night{CameraFeed::NightMode::off, false, "NV OFF"}}) {
        in.nightMode = n.mode;
        in.nightOn = n.on;
        // On a tile that is not primary the night control is the fifth, at index 4.
        EXPECT_EQ(captions(TileRules::controls(in)).at(4), n.caption);
    }

    in.isPrimary = true;
    in.showHeat = true;
    in.fullscreenSet = true;
    // Primary again, so ten controls: HUD is at index 3, HEAT at 5 and the fullscreen button at 9.
    const auto primary = TileRules::controls(in);
    EXPECT_EQ(primary[5].color, Theme::amber); // HEAT lights amber, the others accent
    EXPECT_EQ(primary[3].color, Theme::accent);
    EXPECT_TRUE(primary[9].lit);
    EXPECT_EQ(primary[9].icon, "arrow.down.right.and.arrow.up.left");
    EXPECT_EQ(TileRules::chipHelp("HEAT"), "Toggle HEAT layer");
}

TEST(TileFooter, Readouts)
{
    // One decimal, padded to four characters so the figure keeps its width. Here the value is
    // rounded: 29.97 reads 30.0.
    EXPECT_EQ(TileRules::fpsText(7.5), "07.5 FPS");
    EXPECT_EQ(TileRules::fpsText(29.97), "30.0 FPS");
    EXPECT_EQ(TileRules::fpsText(0), "00.0 FPS");
    struct Case
    {
        double v;
        QString text;
        QColor colour;
    };
    // The text is cut to whole percent, but the colour follows the exact value: 0.18 and 0.185
    // both read 18%, and only the second is over the alarm limit.
    for (const Case &c : {Case{0.05, "MOT 05%", Theme::accent}, Case{1.0, "MOT 100%", Theme::red},
                          Case{0.18, "MOT 18%", Theme::accent}, Case{0.185, "MOT 18%", Theme::red},
                          Case{nan, "MOT 00%", Theme::accent}}) {
        EXPECT_EQ(TileRules::motionReadout(c.v), (TileRules::Readout{c.text, c.colour})) << c.v;
    }
    // Levels are cut towards zero and padded to three characters, sign included. Red starts above
    // -18, so -17.6 is red and -18.0 is not.
    for (const Case &c : {Case{-5.2, "-05 dB", Theme::red}, Case{-60, "-60 dB", Theme::accent},
                          Case{0, "000 dB", Theme::red}, Case{-17.6, "-17 dB", Theme::red},
                          Case{-18.0, "-18 dB", Theme::accent}}) {
        EXPECT_EQ(TileRules::audioReadout(c.v), (TileRules::Readout{c.text, c.colour})) << c.v;
    }
}

TEST(StageGrid, ColumnsAndScrolling)
{
    // Two columns serve up to four feeds, and from five on there are three, even for twenty.
    const std::pair<int, int> columns[] = {{1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {20, 3}};
    for (auto [n, cols] : columns)
        EXPECT_EQ(StageLayout::gridColumns(n), cols) << n;

    // Four feeds in a 16:9 stage fit; twenty do not and the grid grows to scroll.
    const auto four = StageLayout::grid(4, {1203, 678});
    EXPECT_EQ(four.cells.size(), 4);
    EXPECT_DOUBLE_EQ(four.cells[0].width(), 600);
    EXPECT_DOUBLE_EQ(four.cells[0].height(), 337.5);
    EXPECT_LE(four.contentHeight, 678);
    // Three columns of 398 px give rows of about 224 px. Seven of them need some 1585 px, far more
    // than the 600 available.
    const auto twenty = StageLayout::grid(20, {1200, 600});
    EXPECT_EQ(twenty.columns, 3);
    EXPECT_GT(twenty.contentHeight, 600);
    for (const QRectF &cell : twenty.cells) {
        EXPECT_NEAR(cell.width() / cell.height(), 16.0 / 9.0, 1e-9); // never squeezed
        EXPECT_LE(cell.bottom(), twenty.contentHeight);
    }
    // The short last row starts at the left like the others.
    const auto five = StageLayout::grid(5, {904, 600});
    // Cells are numbered row by row, three to a row, so index 3 lies under 0 and index 4 under 1.
    EXPECT_EQ(five.cells[3].left(), five.cells[0].left());
    EXPECT_EQ(five.cells[4].left(), five.cells[1].left());
}

TEST(StageStrip, HeightAndHandleDrag)
{
    // The strip takes its share of the height, but at least 110 px (300 × 0.24 would be 72) and at
    // most 0.55 of the stage. NaN falls back to 0.24.
    EXPECT_DOUBLE_EQ(StageLayout::stripHeight(600, 0.24), 144);
    EXPECT_DOUBLE_EQ(StageLayout::stripHeight(300, 0.24), 110);
    EXPECT_DOUBLE_EQ(StageLayout::stripHeight(1000, 0.55), 550);
    EXPECT_DOUBLE_EQ(StageLayout::stripHeight(1000, 0.9), 550); // edited setting: still capped
    EXPECT_DOUBLE_EQ(StageLayout::stripHeight(1000, nan), 240);
    // Dragging up is negative and enlarges the strip: 0.24 + 60 / 600 = 0.34. The result is held
    // between 0.14 and 0.55.
    EXPECT_NEAR(StageLayout::dragFraction(0.24, -60, 600), 0.34, 1e-12);
    EXPECT_DOUBLE_EQ(StageLayout::dragFraction(0.24, 5000, 600), 0.14);
    EXPECT_DOUBLE_EQ(StageLayout::dragFraction(0.24, -5000, 600), 0.55);
    EXPECT_DOUBLE_EQ(StageLayout::dragFraction(0.24, -0.2, 0), 0.44); // a zero-high stage divides by 1

    // With nothing for the strip, the primary tile takes the whole stage and there is no handle to
    // drag.
    const auto one = StageLayout::spotlight({800, 600}, 0.24, 0);
    EXPECT_EQ(one.primary, QRectF(0, 0, 800, 600));
    EXPECT_TRUE(one.handle.isEmpty());
    const auto three = StageLayout::spotlight({800, 600}, 0.24, 3);
    EXPECT_DOUBLE_EQ(three.strip.height(), 144);
    EXPECT_DOUBLE_EQ(three.handle.height(), 12);
    EXPECT_DOUBLE_EQ(three.strip.bottom(), 600);
    EXPECT_EQ(three.stripCells.size(), 3);
    // The last cell ends at the stage's right edge, so the gaps and cells use up the full width.
    EXPECT_NEAR(three.stripCells[2].right(), 800, 1e-9);
}

TEST(SmallWidgets, SparklineMeterAndNames)
{
    // A line needs two points, so one sample draws nothing.
    EXPECT_TRUE(WidgetRules::sparklinePoints({}, 100, 20).isEmpty());
    EXPECT_TRUE(WidgetRules::sparklinePoints({0.5}, 100, 20).isEmpty());
    EXPECT_EQ(WidgetRules::sparklinePoints({0, 1}, 100, 20), (QList<QPointF>{{0, 20}, {100, 0}}));
    // Samples are held to 0..1 and NaN counts as 0. Since y grows downwards, 1 is at the top and 0
    // at y = 20.
    EXPECT_EQ(WidgetRules::sparklinePoints({1.5, -0.2, nan}, 100, 20), (QList<QPointF>{{0, 0}, {50, 20}, {100, 20}}));

    // A sliver of 3 px stays visible at zero, below zero and for NaN; above 1 the bar stops at the
    // full width.
    EXPECT_EQ(WidgetRules::meterWidth(200, 0), 3);
    EXPECT_EQ(WidgetRules::meterWidth(200, -1), 3);
    EXPECT_EQ(WidgetRules::meterWidth(200, nan), 3);
    EXPECT_EQ(WidgetRules::meterWidth(200, 0.5), 100);
    EXPECT_EQ(WidgetRules::meterWidth(200, 2), 200);

    using B = WidgetRules::Badge;
    struct Case
    {
        QString name, shown;
        B badge;
    };
    // A platform word is dropped at the front in any case, while "my ipad" keeps the one at its
    // end and a bare "iPhone" stays whole. The badge is read from the full name, so "iPad Pro"
    // keeps its badge though the shown name is just "Pro".
    for (const Case &c : {Case{"Pixel 8 Android", "Pixel 8", B::android}, Case{"iPhone", "iPhone", B::apple},
                          Case{"iPad Pro  ", "Pro", B::apple}, Case{"Desk Camera", "Desk Camera", B::none},
                          Case{"my ipad", "my ipad", B::apple}, Case{"\tANDROID cam", "cam", B::android}}) {
        EXPECT_EQ(WidgetRules::strippedName(c.name), c.shown) << c.name.toStdString();
        EXPECT_EQ(WidgetRules::nameBadge(c.name), c.badge) << c.name.toStdString();
    }
}

} // namespace

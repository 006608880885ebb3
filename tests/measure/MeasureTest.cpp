/*
 * Checks brightness grids, mean luma, image conversion and motion heat against values worked out
 * by hand. Synthetic frames go into FrameMeasure::lumaGrid, which yields 336 cells (14 rows of 24)
 * or nothing when the frame can't be measured, and quality reduces such a grid to two numbers. The
 * MotionTracker tests skip frames and feed handmade grids straight to sample. Its results depend
 * on the grid and heat left by the previous call, so the order of samples within a test matters.
 */
#include "FrameKit.h"
#include "feeds/FrameImage.h"
#include "feeds/FrameMeasure.h"
#include "feeds/MotionTracker.h"
#include <gtest/gtest.h>

using Format = Frame::Format;
namespace {
const Format allFormats[] = {Format::NV12, Format::I420, Format::YUYV, Format::BGRA};
const char *nameOf(Format f)
{
    // There is no default label, so compilers that check enum switches can point out a format
    // added later. Unknown and out-of-range values both end at the return below.
    switch (f) {
    case Format::NV12: return "NV12";
    case Format::I420: return "I420";
    case Format::YUYV: return "YUYV";
    case Format::BGRA: return "BGRA";
    case Format::Unknown: break;
    }
    return "Unknown";
}
} // namespace

TEST(LumaGrid, EveryFormatMeasuresTheSameBrightness)
{
    // A bright block over exactly one cell's area: only that cell lights up.
    const int w = 960, h = 540, r = 3, c = 5;
    // Integer division gives x 200 to 239 and y 115 to 153 for row 3, column 5. 540 / 14 is not
    // whole, so cell heights alternate between 38 and 39 pixels.
    const int x0 = c * w / 24, x1 = (c + 1) * w / 24, y0 = r * h / 14, y1 = (r + 1) * h / 14;
    auto block = [&](int x, int y) { return uint8_t(x >= x0 && x < x1 && y >= y0 && y < y1 ? 200 : 40); };
    for (Format f : allFormats) {
        SCOPED_TRACE(nameOf(f));
        const auto grid = FrameMeasure::lumaGrid(*kit::frame(f, w, h, block));
        ASSERT_EQ(grid.size(), 336u);
        // Cells are stored row by row, so the lit one is 3 * 24 + 5 = 77. The neighbours must stay
        // at 40, which shows that none of their samples falls inside the block.
        for (int i = 0; i < 336; ++i)
            EXPECT_FLOAT_EQ(grid[size_t(i)], i == r * 24 + c ? 200.f : 40.f) << "cell " << i;
        // Rows 0, 16, ... and columns 0, 32, ...: the block holds 2 of 34 rows
        // and 1 of 30 columns of that lattice.
        const double lit = 2.0 * 1.0 / (34.0 * 30.0);
        // The mean is scaled to 0..1 while the grid stays on the 0..255 scale: (40 + 0.314) / 255
        // is about 0.158.
        EXPECT_NEAR(FrameMeasure::meanLuma(*kit::frame(f, w, h, block)), (40 + lit * 160) / 255.0, 1e-9);
    }
}

TEST(LumaGrid, CellAveragesItsFivePointCross)
{
    // Only the right-hand sample of cell 0 is bright: the cell is a fifth of it.
    const int w = 960, h = 540, x = w / 48 + w / 96, y = h / 28;
    const auto grid = FrameMeasure::lumaGrid(
        *kit::frame(Format::BGRA, w, h, [&](int px, int py) { return uint8_t(px == x && py == y ? 250 : 0); }));
    ASSERT_EQ(grid.size(), 336u);
    EXPECT_FLOAT_EQ(grid[0], 50.f);
    EXPECT_FLOAT_EQ(grid[1], 0.f);
}

TEST(LumaGrid, BgraSampleWeighsGreenTwice)
{
    // The shift drops the remainder of 241 / 4, and the tight tolerance on the mean below requires
    // the same truncation per sample: 60.25 / 255 would fail.
    auto f = kit::bgra(64, 32, 10, 100, 31); // (10 + 200 + 31) >> 2 = 60
    EXPECT_FLOAT_EQ(FrameMeasure::lumaGrid(*f)[100], 60.f);
    EXPECT_NEAR(FrameMeasure::meanLuma(*f), 60 / 255.0, 1e-12);
}

// Frames that must measure as nothing, and odd but sound ones that must not,
// all over exact-size buffers (the sanitizer build checks for stray reads).
TEST(LumaGrid, BadFramesMeasureAsNothing)
{
    // The flags are separate because a frame too small for a grid can still have a mean luma and
    // an image.
    struct Row
    {
        const char *what;
        FramePtr frame;
        bool grid;
        bool luma;
        bool image;
    };
    auto grey = kit::flat(120);
    auto shortStride = [&] {
        auto f = kit::frame(Format::BGRA, 64, 32, grey);
        // The stride is 255 bytes where a row needs 256. The plane pointer is borrowed from f,
        // whose local handle ends with the lambda, so f is passed along as the last argument.
        return Frame::wrap(Format::BGRA, 64, 32, {f->plane(0), nullptr, nullptr}, {64 * 4 - 1, 0, 0}, f);
    };
    // A grid needs more than 24 pixels across and more than 14 down: 24x15 and 25x14 give none,
    // 25x15 does. Mean luma and the image work down to 1x1. A missing plane, even a chroma one,
    // makes all three results fail.
    const Row rows[] = {
        {"24x15 too narrow", kit::frame(Format::BGRA, 24, 15, grey), false, true, true},
        {"25x14 too low", kit::frame(Format::NV12, 25, 14, grey), false, true, true},
        {"25x15 smallest", kit::frame(Format::NV12, 25, 15, grey), true, true, true},
        {"1x1", kit::frame(Format::I420, 1, 1, grey), false, true, true},
        {"odd size, odd strides NV12", kit::frame(Format::NV12, 33, 17, grey, 3), true, true, true},
        {"odd size, odd strides I420", kit::frame(Format::I420, 33, 17, grey, 1), true, true, true},
        {"odd size, odd strides YUYV", kit::frame(Format::YUYV, 33, 17, grey, 5), true, true, true},
        {"odd strides BGRA", kit::frame(Format::BGRA, 33, 17, grey, 3), true, true, true},
        {"no luma plane", kit::frame(Format::NV12, 64, 32, grey, 0, 128, 128, 0), false, false, false},
        {"no chroma plane", kit::frame(Format::I420, 64, 32, grey, 0, 128, 128, 2), false, false, false},
        {"stride shorter than a row", shortStride(), false, false, false},
        {"unknown format", Frame::wrap(Format::Unknown, 64, 32, {}, {}, nullptr), false, false, false},
        {"zero size", Frame::allocate(Format::BGRA, 0, 0), false, false, false},
        {"negative size", Frame::allocate(Format::NV12, -5, 20), false, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const auto grid = FrameMeasure::lumaGrid(*r.frame);
        EXPECT_EQ(grid.size(), r.grid ? 336u : 0u);
        if (r.grid) {
            // Cell 335 is the bottom right one, whose samples lie closest to the end of the
            // exact-size buffer.
            EXPECT_FLOAT_EQ(grid[335], 120.f);
        }
        EXPECT_NEAR(FrameMeasure::meanLuma(*r.frame), r.luma ? 120 / 255.0 : 0.0, 1e-12);
        const QImage image = FrameImage::toImage(r.frame, 16);
        EXPECT_EQ(!image.isNull(), r.image);
        if (r.image) {
            EXPECT_LE(image.width(), 16);
            EXPECT_EQ(FrameImage::toImage(*r.frame).size(), QSize(r.frame->width(), r.frame->height()));
        }
    }
}

TEST(FrameQuality, FlatFrameHasNoDetail)
{
    // An empty grid is what an unmeasurable frame yields, so quality has to answer zeros for it
    // instead of averaging over no cells.
    EXPECT_EQ(FrameMeasure::quality({}).luma, 0);
    EXPECT_EQ(FrameMeasure::quality({}).detail, 0);
    const auto flat = FrameMeasure::quality(FrameMeasure::lumaGrid(*kit::frame(Format::NV12, 320, 240, kit::flat(102))));
    EXPECT_NEAR(flat.luma, 0.4, 1e-6);
    EXPECT_EQ(flat.detail, 0);
    // Half the cells at 0, half at 200: mean 100, deviation 100.
    std::vector<float> halves(336, 0.f);
    std::fill(halves.begin(), halves.begin() + 168, 200.f);
    // The deviation divides by all 336 cells; dividing by 335 would give about 100.15, outside the
    // tolerance.
    EXPECT_NEAR(FrameMeasure::quality(halves).detail, 100.0, 1e-3);
    EXPECT_NEAR(FrameMeasure::quality(halves).luma, 100 / 255.0, 1e-6);
}

namespace {
std::vector<float> gridOf(float v) { return std::vector<float>(336, v); }
} // namespace

TEST(MotionTracker, ChangeMustExceedThreshold)
{
    struct Row
    {
        float delta;
        bool changed;
    };
    // A cell counts as changed only when it moves by more than 14 in either direction; exactly 14
    // is still noise.
    const Row rows[] = {{14.0f, false}, {14.01f, true}, {-14.0f, false}, {-14.01f, true}, {0.f, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.delta);
        // A new tracker per row keeps the previous row's grid from becoming the comparison.
        MotionTracker t;
        QVector<bool> cells;
        EXPECT_EQ(t.sample(gridOf(100.f), cells), 0.0) << "first sample has nothing to compare";
        auto next = gridOf(100.f);
        next[7] += r.delta;
        // The return value is the share of changed cells, here one of 336, while cells receives
        // one flag per cell.
        EXPECT_DOUBLE_EQ(t.sample(next, cells), r.changed ? 1.0 / 336 : 0.0);
        ASSERT_EQ(cells.size(), 336);
        EXPECT_EQ(cells[7], r.changed);
        EXPECT_EQ(cells.count(true), r.changed ? 1 : 0);
    }
}

TEST(MotionTracker, HeatRisesAndDecaysToZero)
{
    MotionTracker t;
    QVector<bool> cells;
    t.sample(gridOf(0), cells);
    ASSERT_EQ(t.heat().size(), 336);
    EXPECT_EQ(t.heat().count(0.f), 336);

    // Cell 0 flips every sample; the rest stay still.
    float level = 0;
    // Level is only ever assigned 0 or 100, so comparing it with 0 is exact, and each flip moves
    // the cell well past the threshold.
    auto flip = [&] {
        level = level == 0 ? 100.f : 0.f;
        auto g = gridOf(0);
        g[0] = level;
        return t.sample(g, cells);
    };
    // Each change closes 45% of the gap to 1: 0.45, then 0.45 + 0.55 * 0.45 = 0.6975, then 0.6975
    // + 0.3025 * 0.45 = 0.833625.
    const float rising[] = {0.45f, 0.6975f, 0.833625f};
    for (float expected : rising) {
        EXPECT_NEAR(flip(), 1.0 / 336, 1e-12);
        EXPECT_NEAR(t.heat()[0], expected, 1e-6);
        EXPECT_EQ(t.heat()[1], 0.f);
    }
    for (int i = 0; i < 100; ++i)
        flip();
    ASSERT_GT(t.heat()[0], 0.9999f) << "as close to 1 as a float gets";

    auto still = gridOf(0);
    // The still grid repeats the last flipped level; any other value would count as one more
    // change and raise the heat again.
    still[0] = level;
    int samples = 0;
    float previous = t.heat()[0];
    // The limit of 100 samples turns heat that never reaches zero into a failed count instead of
    // an endless loop.
    while (t.heat()[0] > 0.f && samples < 100) {
        t.sample(still, cells);
        ++samples;
        // Each still sample keeps 84% of the heat, except the last, which drops straight to 0 and
        // so can't be compared with the product.
        if (t.heat()[0] > 0.f) {
            EXPECT_NEAR(t.heat()[0], previous * 0.84f, 1e-6);
        }
        previous = t.heat()[0];
    }
    // From 1, 26 steps leave about 0.0107 and 27 would leave about 0.0090, so the cut to zero lies
    // between those two values.
    EXPECT_EQ(samples, 27);
}

TEST(MotionTracker, UnmeasurableFrameResetsComparison)
{
    MotionTracker t;
    QVector<bool> cells;
    t.sample(gridOf(0), cells);
    t.sample(gridOf(200), cells);
    ASSERT_EQ(cells.count(true), 336);
    EXPECT_GT(t.heat()[0], 0.f);

    // An empty grid clears the flags and the heat as well as the grid to compare with.
    EXPECT_EQ(t.sample({}, cells), 0.0);
    EXPECT_TRUE(cells.isEmpty());
    EXPECT_TRUE(t.heat().isEmpty());

    // Going from 200 to 0 would mark all cells as changed if the grid from before the empty sample
    // were still remembered.
    EXPECT_EQ(t.sample(gridOf(0), cells), 0.0) << "no comparable previous grid";
    EXPECT_EQ(cells.count(true), 0);
    EXPECT_EQ(t.heat().size(), 336);
    EXPECT_EQ(t.heat().count(0.f), 336);
}

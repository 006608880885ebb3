/*
 * Samples brightness from a frame in two ways: a 24x14 grid of small averages for comparing
 * pictures, and one sparse mean for the whole picture. Both entry points check the frame first,
 * then byFormat picks the sampler for its pixel layout, so the loops are compiled per layout with
 * no format test per pixel. Quality works on a finished grid and never touches the frame.
 */
#include "feeds/FrameMeasure.h"
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {
// One brightness value per pixel, by layout: the luma byte of planar and
// packed YUV, a cheap weighted sum for BGRA.
struct PlanarLuma
{
    static int at(const uint8_t *row, int x) { return row[x]; }
};
struct PackedLuma
{
    static int at(const uint8_t *row, int x) { return row[std::ptrdiff_t(x) * 2]; }
};
struct BgraLuma
{
    // Green counts twice, so the weights sum to 4 and the shift brings the result back to 0...255:
    // white gives (255 + 510 + 255) >> 2 = 255.
    static int at(const uint8_t *row, int x)
    {
        const uint8_t *p = row + std::ptrdiff_t(x) * 4;
        return (p[0] + 2 * p[1] + p[2]) >> 2;
    }
};

template <typename Sample>
std::vector<float> grid(const Frame &frame)
{
    const int width = frame.width();
    const int height = frame.height();
    const uint8_t *base = frame.plane(0);
    const std::ptrdiff_t stride = frame.stride(0);
    auto row = [&](int y) { return base + std::ptrdiff_t(y) * stride; };

    // The arms of the sampling cross reach a quarter of a cell, at least one pixel. At 1920 wide a
    // cell is 80 pixels and dx is 20.
    const int dx = width < 96 ? 1 : width / 96;
    const int dy = height < 56 ? 1 : height / 56;
    std::vector<float> cells(FrameMeasure::gridCells);
    float *out = cells.data();
    for (int r = 0; r < FrameMeasure::gridRows; ++r) {
        // Cell start plus half a cell; at most 27/28 of the height, so y stays inside the frame.
        // The 64-bit product cannot overflow.
        const int y = int(int64_t(r) * height / FrameMeasure::gridRows) + height / 28;
        const uint8_t *mid = row(y);
        const uint8_t *below = row(std::min(y + dy, height - 1));
        const uint8_t *above = row(std::max(y - dy, 0));
        for (int c = 0; c < FrameMeasure::gridColumns; ++c) {
            const int x = int(int64_t(c) * width / FrameMeasure::gridColumns) + width / 48;
            const int sum = Sample::at(mid, x) + Sample::at(mid, std::min(x + dx, width - 1))
                + Sample::at(mid, std::max(x - dx, 0)) + Sample::at(below, x) + Sample::at(above, x);
            *out++ = float(sum / 5.0);
        }
    }
    return cells;
}

template <typename Sample>
double mean(const Frame &frame)
{
    const uint8_t *base = frame.plane(0);
    const std::ptrdiff_t stride = frame.stride(0);
    uint64_t sum = 0;
    uint64_t count = 0;
    // A 1920x1080 frame is read at 68 rows of 60 pixels, 4080 samples in all.
    for (int y = 0; y < frame.height(); y += 16) {
        const uint8_t *row = base + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < frame.width(); x += 32) {
            sum += Sample::at(row, x);
            ++count;
        }
    }
    return count ? double(sum) / double(count) / 255.0 : 0.0;
}

// Fn is a class template because a function template cannot be passed as a template argument;
// GridFn and MeanFn below are thin wrappers for that.
template <template <typename> class Fn, typename Result>
Result byFormat(const Frame &frame, Result none)
{
    switch (frame.format()) {
    case Frame::Format::NV12:
    case Frame::Format::I420: return Fn<PlanarLuma>::run(frame);
    case Frame::Format::YUYV: return Fn<PackedLuma>::run(frame);
    case Frame::Format::BGRA: return Fn<BgraLuma>::run(frame);
    case Frame::Format::Unknown: break;
    }
    return none;
}

template <typename S>
struct GridFn
{
    static std::vector<float> run(const Frame &f) { return grid<S>(f); }
};
template <typename S>
struct MeanFn
{
    static double run(const Frame &f) { return mean<S>(f); }
};
} // namespace

std::vector<float> FrameMeasure::lumaGrid(const Frame &frame)
{
    // Only frames whose every plane is present and whose strides cover the
    // width are read; anything else would read past the caller's memory.
    if (!frame.isValid() || frame.width() < minWidth || frame.height() < minHeight)
        return {};
    return byFormat<GridFn>(frame, std::vector<float>{});
}

double FrameMeasure::meanLuma(const Frame &frame)
{
    // No minimum size here, unlike lumaGrid, since no cells have to fit. A black picture also
    // gives 0.
    if (!frame.isValid())
        return 0;
    return byFormat<MeanFn>(frame, 0.0);
}

FrameMeasure::Quality FrameMeasure::quality(const std::vector<float> &grid)
{
    if (grid.empty())
        return {};
    const float n = float(grid.size());
    float sum = 0;
    for (float v : grid)
        sum += v;
    const float m = sum / n;
    float squares = 0;
    for (float v : grid)
        squares += (v - m) * (v - m);
    // Only the mean is scaled to 0...1. Two cells of 100 and 200 give luma 150 / 255 = 0.59 and
    // detail sqrt(5000 / 2) = 50.
    return {double(m) / 255.0, double(std::sqrt(squares / n))};
}

#pragma once
#include "feeds/Frame.h"
#include <vector>

// Brightness sampling of a frame, shared by motion, the measuring window and
// the evidence quality check. Pure functions: safe on any thread, and a frame
// that cannot be read safely (too small, missing plane, short stride, unknown
// format) measures as nothing rather than being read.
namespace FrameMeasure {
inline constexpr int gridColumns = 24;
inline constexpr int gridRows = 14;
inline constexpr int gridCells = gridColumns * gridRows;
inline constexpr int minWidth = 25;
inline constexpr int minHeight = 15;

// The 24x14 grid of mean samples (0...255), row by row; empty when the frame
// cannot be measured.
std::vector<float> lumaGrid(const Frame &frame);

// Mean brightness 0...1 over a sparse lattice; 0 when it cannot be measured.
double meanLuma(const Frame &frame);

struct Quality
{
    double luma = 0;   // 0...1
    double detail = 0; // standard deviation of the cells, 0...255
};
// Brightness and structure of a grid; (0, 0) for an empty one.
Quality quality(const std::vector<float> &grid);
} // namespace FrameMeasure

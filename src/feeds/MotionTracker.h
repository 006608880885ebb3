#pragma once
#include <QVector>
#include <vector>

// Compares each luma grid with the previous one and keeps the decaying heat
// map. Lives on one feed's frame thread; not shared.
class MotionTracker
{
public:
    static constexpr float changeThreshold = 14.0f; // 0...255 units, strictly greater
    static constexpr float heatRise = 0.45f;
    static constexpr float heatDecay = 0.16f;
    static constexpr float heatFloor = 0.01f;

    // Takes one sample: fills `changed` (one flag per cell) and returns the
    // changed fraction 0...1. A grid that cannot be compared with the previous
    // one (first sample, or a size change) reports no motion.
    double sample(const std::vector<float> &grid, QVector<bool> &changed);

    // Heat per cell 0...1 after the last sample; empty after an empty grid.
    const QVector<float> &heat() const { return heatAccum; }

private:
    std::vector<float> prevGrid;
    QVector<float> heatAccum;
};

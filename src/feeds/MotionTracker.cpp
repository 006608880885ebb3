/*
 * Flags the cells that differ from the previous grid, then moves each cell's heat towards 1 or 0
 * by those flags.
 */
#include "feeds/MotionTracker.h"
#include <cmath>

double MotionTracker::sample(const std::vector<float> &grid, QVector<bool> &changed)
{
    const qsizetype n = qsizetype(grid.size());
    changed = QVector<bool>(n, false);
    int count = 0;
    if (n > 0 && qsizetype(prevGrid.size()) == n) {
        for (qsizetype i = 0; i < n; ++i) {
            if (std::fabs(grid[size_t(i)] - prevGrid[size_t(i)]) > changeThreshold) {
                changed[i] = true;
                ++count;
            }
        }
    }
    prevGrid = grid;

    if (heatAccum.size() != n)
        heatAccum = QVector<float>(n, 0.0f);
    float *h = heatAccum.data();
    for (qsizetype i = 0; i < n; ++i) {
        const float target = changed[i] ? 1.0f : 0.0f;
        const float rate = changed[i] ? heatRise : heatDecay;
        // A changed cell goes from 0 to 0.45, then 0.6975; unchanged after 0.45, it falls to
        // 0.378. The floor ends that decay at exactly 0.
        float v = h[i] + rate * (target - h[i]);
        h[i] = v < heatFloor ? 0.0f : v;
    }
    return n > 0 ? double(count) / double(n) : 0.0;
}

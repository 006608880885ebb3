/*
 * Decides whether a scan rests from a waking deadline and a count that each call of rests updates.
 */
#include "intel/vision/RestPolicy.h"
#include <algorithm>

namespace {
constexpr qint64 awakeMs = 60000;
constexpr qint64 relitAwakeMs = 6000; // three scans 2 s apart
constexpr int longestRest = 7;
} // namespace

// The later deadline wins, so a relight cannot cut a reported minute short.
void RestPolicy::relit(qint64 nowMs) { awakeUntilMs = std::max(awakeUntilMs, nowMs + relitAwakeMs); }

void RestPolicy::reported(qint64 nowMs) { awakeUntilMs = nowMs + awakeMs; }

bool RestPolicy::rests(bool quiet, qint64 nowMs)
{
    const bool rest = quiet && nowMs >= awakeUntilMs && rested < longestRest;
    rested = rest ? rested + 1 : 0;
    return rest;
}

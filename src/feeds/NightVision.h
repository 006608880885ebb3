#pragma once
#include "feeds/Frame.h"
#include <QImage>

// The night boost: exposure (EV stops, in linear light), then gamma, then
// saturation, applied to a 32-bit image in one lookup-table pass.
struct NightParams
{
    double exposureEV = 0;
    double gamma = 1;      // output = input ^ gamma (power < 1 brightens)
    double saturation = 1; // 1 keeps colour, 0 is grey
};

namespace NightVision {
inline constexpr NightParams still{2.5, 1.0, 1.0};
inline constexpr NightParams analysis{3.0, 0.65, 1.0};
inline constexpr NightParams display{1.8, 0.85, 0.75};
inline constexpr NightParams clip{1.8, 1.0, 1.0};

// Applies the boost in place; images of other formats are converted first.
// Neutral parameters leave the image untouched.
void apply(QImage &image, const NightParams &params);

// The boosted copy of `source`, read and written in the same single pass
// (no intermediate copy of a shared or read-only image).
QImage rendered(const QImage &source, const NightParams &params);

// Renders a 32-bit image into a BGRA frame of the same size (a pooled
// buffer, so display frames are rendered without a fresh allocation);
// false when the two do not fit together.
bool renderInto(const QImage &source, Frame &target, const NightParams &params);

// Forces the portable pass even where the CPU has a wider one; both give
// identical pixels, which tests and benchmarks check and compare.
void usePortablePass(bool on);

// The widest pass that may be used, for comparing each one on the same CPU;
// a pass the CPU lacks falls back to the next narrower one. `widest` is the
// 64-byte permute pass (AVX-512 VBMI), `avx2` the 16-entry shuffle pass.
enum class Pass { widest, avx2, portable };
void usePass(Pass most);
bool hasPass(Pass pass);
} // namespace NightVision

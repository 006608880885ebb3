#pragma once

// The short synthesised cues of the boot lines.
enum class Blip { key, confirm, resolve };

struct BlipSound
{
    double freq;     // Hz
    double duration; // s
    float gain;
};

inline BlipSound blipSound(Blip b)
{
    switch (b) {
    case Blip::key: return {1180, 0.028, 0.16f};
    case Blip::confirm: return {1720, 0.045, 0.22f};
    case Blip::resolve: return {528, 0.7, 0.4f};
    }
    return {0, 0, 0};
}

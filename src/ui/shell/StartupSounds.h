#pragma once
#include "ops/Blip.h"
#include <functional>

class SoundKit;

// The sounds the boot overlay and the first run make, as calls the views
// can be given (and tests can record). An empty call is silence.
struct StartupSounds
{
    std::function<void(Blip)> blip;
    std::function<void()> startBootBed;
    std::function<void(double fade)> endBootBed;
    std::function<void()> bootTone;

    // The calls on the process's sound kit (which decides whether anything
    // sounds); a kit that is gone is silence.
    static StartupSounds of(SoundKit *kit);
};

#include "ui/shell/StartupSounds.h"
#include "ops/SoundKit.h"
#include <QPointer>

StartupSounds StartupSounds::of(SoundKit *kit)
{
    StartupSounds s;
    QPointer<SoundKit> k(kit);
    s.bootTone = [k] {
        if (k)
            k->play(Tone::boot);
    };
    s.blip = [k](Blip b) {
        if (k)
            k->blip(b);
    };
    s.startBootBed = [k] {
        if (k)
            k->startBootBed();
    };
    s.endBootBed = [k](double fade) {
        if (k)
            k->endBootBed(fade);
    };
    return s;
}

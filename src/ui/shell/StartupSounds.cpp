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
    // The blips and the boot bed are synthesised by the sound kit's mixer;
    // until it plays them these calls stay silent.
    return s;
}

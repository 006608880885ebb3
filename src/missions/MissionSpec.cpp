#include "missions/MissionSpec.h"

const MissionSpec &MissionSpec::fallback()
{
    static const MissionSpec general{
        QStringLiteral("builtin.general"),
        QStringLiteral("General Watch"),
        QStringLiteral("eye"),
        QStringLiteral("Watch this space and report what is actually happening. Describe people, animals, "
                       "vehicles and objects that are present or moving, what they are doing, and anything "
                       "that changes. Treat an unattended space as normal \u2014 do not manufacture drama from "
                       "an empty room."),
        Readout::none,
        std::nullopt,
        QStringLiteral("Nothing is counted in general watch mode."),
        false,
        false,
        true,
        true,
    };
    return general;
}

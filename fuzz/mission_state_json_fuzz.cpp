// Whatever mission-state.json holds, the tally is a whole number of at least
// 0 and the clock lies within one day.
#include "Check.h"
#include "missions/MissionFiles.h"
#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<MissionFiles::State> state = MissionFiles::decodeState(bytes);
    if (!state)
        return 0;
    check(state->count >= 0);
    check(std::isfinite(state->duration) && state->duration >= 0 && state->duration <= 86'400);
    const auto again = MissionFiles::decodeState(MissionFiles::encodeState(
        state->day.value_or(QString()), state->count, state->duration, state->mission.value_or(QString())));
    check(again && again->count == state->count && again->duration == state->duration);
    return 0;
}

// Whatever missions.json holds, loading yields a library with every built-in
// mission, an active id from it, and missions that survive a save and reload.
#include "Check.h"
#include "missions/MissionFiles.h"
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<MissionFiles::Library> lib = MissionFiles::decodeLibrary(bytes);
    if (!lib)
        return 0;
    bool activeFound = false;
    for (const MissionSpec &m : lib->missions)
        activeFound = activeFound || m.id == lib->activeID;
    check(activeFound);
    for (const MissionSpec &t : MissionSpec::templates()) {
        bool present = false;
        for (const MissionSpec &m : lib->missions)
            present = present || m.id == t.id;
        check(present);
    }
    const std::optional<MissionFiles::Library> again =
        MissionFiles::decodeLibrary(MissionFiles::encodeLibrary(lib->missions, lib->activeID));
    check(again.has_value());
    check(again->missions == lib->missions);
    check(again->activeID == lib->activeID);
    return 0;
}

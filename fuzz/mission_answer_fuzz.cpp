// The model's answer to "configure this watch": whatever text comes back, a
// configuration read from it has a title of at most 38 graphemes, an icon
// the console has, and an upper-case label only with a readout.
#include "Check.h"
#include "missions/MissionAutoConfig.h"
#include "missions/Words.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<MissionConfig> config = MissionAutoConfig::readAnswer(text);
    if (!config)
        return 0;
    check(!config->name.isEmpty() && Words::graphemes(config->name) <= 38);
    check(MissionAutoConfig::icons().contains(config->icon));
    check(config->readout != MissionSpec::Readout::none || !config->label);
    check(!config->label || (!config->label->isEmpty() && *config->label == config->label->toUpper()));
    return 0;
}

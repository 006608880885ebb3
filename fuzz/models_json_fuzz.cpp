// Whatever models.json holds, the model settings read back as written.
#include "missions/MissionFiles.h"
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

// Decodes the input, fills in each setting that is absent, then encodes and decodes again and
// aborts unless all three values return unchanged; input that does not decode ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<MissionFiles::Models> models = MissionFiles::decodeModels(bytes);
    if (!models)
        return 0;
    // encodeModels() gets a value for each setting, so an absent one is replaced here and the
    // comparison below is against the replacement.
    const QString watcher = models->watcher.value_or(QStringLiteral("w"));
    const QString adjudicator = models->adjudicator.value_or(QStringLiteral("a"));
    const bool escalate = models->useAdjudicator.value_or(true);
    const auto again = MissionFiles::decodeModels(MissionFiles::encodeModels(watcher, adjudicator, escalate));
    if (!again || again->watcher != watcher || again->adjudicator != adjudicator || again->useAdjudicator != escalate)
        abort();
    return 0;
}

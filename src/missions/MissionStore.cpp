#include "missions/MissionStore.h"
#include "core/DeviceManager.h"
#include "intel/SpendMeter.h"

MissionStore::MissionStore(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), meter(std::make_unique<SpendMeter>(platform))
{
}

MissionStore::~MissionStore() = default;

void MissionStore::autoConfigurePending()
{
    // Only built-in missions exist so far, and they need no configuration.
}

MissionSpec MissionStore::active() const { return standIn.value_or(MissionSpec::fallback()); }

QString MissionStore::directive() const
{
    const QString own = active().directive.trimmed();
    return own.isEmpty() ? MissionSpec::fallback().directive : own;
}

void MissionStore::record(bool matched, const QString &subject, int countDelta, int priority,
                          const QString &source, std::optional<QUuid> snapshotID)
{
    // The general mission keeps no tally or clock.
    records.append({matched, subject, countDelta, priority, source, snapshotID});
}

bool MissionStore::tracksAnimals() const
{
    const QString text = directive().toLower();
    static const char16_t *const words[] = {u"pet", u"animal", u"dog", u"cat", u"puppy", u"kitten", u"bird",
                                            u"पालतू", u"कुत्ता", u"बिल्ली"};
    for (const char16_t *w : words)
        if (text.contains(QString::fromUtf16(w)))
            return true;
    return false;
}

void MissionStore::setStandIn(const MissionSpec &spec, int count)
{
    standIn = spec;
    if (tally != count) {
        tally = count;
        emit countChanged();
    }
}

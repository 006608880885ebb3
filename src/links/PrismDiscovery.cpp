#include "links/PrismDiscovery.h"
#include "core/DeviceManager.h"

PrismDiscovery::PrismDiscovery(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

void PrismDiscovery::start()
{
    // No mDNS browser is built yet: nothing listens, so nothing is announced.
}

#include "links/CloudRelay.h"
#include "core/DeviceManager.h"

CloudRelay::CloudRelay(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

void CloudRelay::boot()
{
    // The frame push is not built yet, so the relay stays off.
}

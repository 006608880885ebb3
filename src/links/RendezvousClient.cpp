#include "links/RendezvousClient.h"
#include "core/DeviceManager.h"

RendezvousClient::RendezvousClient(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

void RendezvousClient::start()
{
    // The rendezvous poll is not built yet.
}

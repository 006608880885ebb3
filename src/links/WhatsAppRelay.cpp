#include "links/WhatsAppRelay.h"
#include "core/DeviceManager.h"

WhatsAppRelay::WhatsAppRelay(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

void WhatsAppRelay::boot()
{
    // The router client is not built yet, so phone alerts stay off.
}

void WhatsAppRelay::alert(const QString &text, const std::optional<QString> &source, bool isAI)
{
    // Filters and sending arrive with the router client; until then the
    // relay is off and nothing leaves.
    emit offered(text, source, isAI);
}

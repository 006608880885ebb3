#include "core/DeviceManager.h"
#include "core/HostDiscovery.h"
#include "feeds/CameraFeed.h"
#include "links/PrismDiscovery.h"
#include "platform/Platform.h"

HostDiscovery &DeviceManager::hostDiscovery()
{
    if (m_hostDiscovery)
        return *m_hostDiscovery;
    m_hostDiscovery = new HostDiscovery(platform.mdns, this);
    // The wall is read when a job ends, so a feed linked meanwhile counts.
    m_hostDiscovery->setWallUrls([this] {
        QStringList urls;
        for (const CameraFeed *feed : std::as_const(m_feeds))
            if (!feed->networkURL().isEmpty())
                urls << feed->networkURL().toString();
        return urls;
    });
    connect(m_hostDiscovery, &HostDiscovery::sweeping, this, &DeviceManager::setScanningLAN);
    connect(m_hostDiscovery, &HostDiscovery::finished, this, [this](const DiscoveryOutcome &outcome) {
        for (const auto &[text, level] : outcome.notes)
            post(text, level);
        setDiscoveredHosts(outcome.hosts);
        setDiscoveringHosts(false);
        setDiscoveryStatus(outcome.status);
        post(outcome.logLine(), outcome.level);
    });
    return *m_hostDiscovery;
}

void DeviceManager::discoverHosts()
{
    if (m_discoveringHosts)
        return;
    m_discovery->start();
    setDiscoveringHosts(true);
    post(HostDiscovery::startLine, LogEntry::Level::ok);
    // A job with nothing to wait for may finish inside start().
    hostDiscovery().start();
}

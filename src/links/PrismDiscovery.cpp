#include "links/PrismDiscovery.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "links/AndroidBridge.h"
#include "links/PhoneStream.h"
#include "platform/Delay.h"
#include "platform/Platform.h"

const QString PrismDiscovery::serviceType = QStringLiteral("_prism._tcp");

PrismDiscovery::PrismDiscovery(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

void PrismDiscovery::start()
{
    // Without a controller nothing could be linked: browsing waits for boot.
    if (running || !manager)
        return;
    running = true;
    if (!platform.mdns) {
        reported = true;
        if (manager)
            manager->post(QStringLiteral("MDNS DISCOVERY UNAVAILABLE — NO MDNS SERVICE ON THIS COMPUTER"),
                          LogEntry::Level::warn);
        return;
    }
    runBrowser();
}

QCoro::Task<> PrismDiscovery::runBrowser()
{
    QPointer<PrismDiscovery> self(this);
    for (;;) {
        QCoro::Task<MdnsBrowse> look = platform.mdns->browse(serviceType, browseTimeoutMs);
        const MdnsBrowse seen = co_await look;
        if (!self)
            co_return;
        // The start line waits for the first look, so a missing daemon is
        // said plainly instead of claiming to listen.
        if (!reported && manager) {
            reported = true;
            if (seen.available)
                manager->post(QStringLiteral("MDNS DISCOVERY ON — LISTENING FOR PRISM CAMERAS"), LogEntry::Level::ok);
            else
                manager->post(QStringLiteral("MDNS DISCOVERY UNAVAILABLE — ")
                                  + (seen.problem.isEmpty() ? QStringLiteral("NO AVAHI DAEMON") : seen.problem),
                              LogEntry::Level::warn);
        }
        if (seen.available)
            take(seen.services);
        auto nap = platform.delay->sleep(browsePeriod, this);
        co_await nap;
        if (!self)
            co_return;
    }
}

void PrismDiscovery::take(const QList<MdnsService> &services)
{
    if (!manager)
        return;
    // Avahi reports a service once per interface and protocol.
    QMap<QString, QString> best;
    for (const MdnsService &s : services) {
        const std::optional<QString> url = PhoneStream::url(PhoneStream::cleanMdnsAddress(s.address), s.port);
        if (!url)
            continue;
        const bool v4 = !url->contains('[');
        auto it = best.find(s.name);
        if (it == best.end())
            best.insert(s.name, *url);
        else if (v4 && it->contains('['))
            *it = *url;
    }
    // A service gone from the announcements is offered again when it returns.
    for (auto it = streams.begin(); it != streams.end();)
        it = best.contains(it.key()) ? std::next(it) : streams.erase(it);
    for (auto it = best.cbegin(); it != best.cend(); ++it) {
        if (streams.value(it.key()) == it.value())
            continue;
        streams.insert(it.key(), it.value());
        link(it.value(), it.key());
    }
}

void PrismDiscovery::reoffer()
{
    for (auto it = streams.cbegin(); it != streams.cend(); ++it)
        link(it.value(), it.key());
}

void PrismDiscovery::link(const QString &url, const QString &name)
{
    if (!manager)
        return;
    for (const CameraFeed *feed : manager->feeds())
        if (feed->networkURL().toString() == url)
            return;
    if (manager->android() && manager->android()->isSuppressed(url))
        return;
    manager->addNetworkFeed(PhoneStream::label(name), url, true);
}

#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "feeds/LocalCapture.h"
#include "feeds/UrlText.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "links/AndroidBridge.h"
#include "links/PrismDiscovery.h"
#include "links/RendezvousClient.h"
#include "platform/CameraBackend.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include <algorithm>

namespace {
const QString disabledKey = QStringLiteral("disabledOptics");
const QString networkFeedsKey = QStringLiteral("networkFeeds");

// Where a stream is served from, so two paths on one camera count as one
// camera. A missing port is the scheme's own.
QString endpointKey(const QUrl &url, const QString &hostless)
{
    const int port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    return (url.host().isEmpty() ? hostless : url.host()) + QLatin1Char(':') + QString::number(port);
}

std::optional<QString> firstRemainingID(const QList<CameraFeed *> &feeds)
{
    return feeds.isEmpty() ? std::nullopt : std::optional<QString>(feeds.first()->id());
}
} // namespace

QSet<QString> DeviceManager::disabledDeviceIDs() const
{
    const QStringList ids = platform.defaults->stringList(disabledKey).value_or(QStringList());
    return QSet<QString>(ids.begin(), ids.end());
}

void DeviceManager::setDisabledDeviceIDs(const QSet<QString> &ids)
{
    platform.defaults->set(disabledKey, QStringList(ids.begin(), ids.end()));
    setDisabledOpticsCount(int(ids.size()));
}

// Events are routed by short code, so a camera that comes back takes the
// lowest number free on the wall rather than one another camera still shows.
int DeviceManager::freeLocalIndex() const
{
    QSet<QString> used;
    for (const CameraFeed *f : m_feeds)
        if (!f->isNetwork())
            used.insert(f->shortCode());
    int index = 0;
    while (used.contains(QString::asprintf("CAM-%02d", index + 1)))
        ++index;
    return index;
}

void DeviceManager::discover()
{
    CameraBackend *backend = platform.cameras;
    const QList<CameraDevice> cameras = backend ? backend->cameras() : QList<CameraDevice>();
    const QList<AudioDevice> microphones = backend ? backend->microphones() : QList<AudioDevice>();
    const std::optional<AudioDevice> systemMicrophone = backend ? backend->defaultMicrophone() : std::nullopt;

    for (const CameraDevice &camera : cameras) {
        const bool onWall =
            std::any_of(m_feeds.begin(), m_feeds.end(), [&](const CameraFeed *f) { return f->id() == camera.id; });
        if (onWall || disabledDeviceIDs().contains(camera.id))
            continue;

        auto *feed = new CameraFeed(CaptureDevice{camera.id, camera.name, camera.node}, freeLocalIndex(),
                                    platform.clock, this);
        feed->attachCapture(backend, platform.delay);
        applySavedName(feed);
        QString failure;
        const QMetaObject::Connection heard =
            connect(feed, &CameraFeed::configureFailed, this, [&failure](const QString &why) { failure = why; });
        const bool configured =
            feed->configure(LocalCapture::microphoneFor(camera.name, microphones, systemMicrophone));
        disconnect(heard);
        if (!configured) {
            // Never on the wall and never started; the next discovery tries it again.
            post(QStringLiteral("FAULT %1: %2").arg(camera.name.toUpper(), failure), LogEntry::Level::alert);
            delete feed;
            continue;
        }

        wireFeed(feed);
        setFeeds(m_feeds + QList<CameraFeed *>{feed});
        post(QStringLiteral("TARGET ACQUIRED %1: %2 [%3]%4")
                 .arg(feed->shortCode(), feed->name(), feed->resolution(),
                      feed->hasAudio() ? QStringLiteral(" +AUDIO") : QString()),
             LogEntry::Level::ok);
        narrate(feed->hasAudio() ? QStringLiteral("Camera connected: %1 (with microphone).").arg(feed->humanName())
                                 : QStringLiteral("Camera connected: %1.").arg(feed->humanName()),
                LogEntry::Level::ok, feed->shortCode());
        feed->start();
    }
    applySavedOrder();
    settlePrimary();
}

// Only an unset primary is chosen; a choice already made stays.
void DeviceManager::settlePrimary()
{
    if (m_primaryID)
        return;
    for (const CameraFeed *f : m_feeds) {
        if (f->name().contains(QLatin1String("IPHONE")) && !f->name().contains(QLatin1String("DESK"))) {
            setPrimaryID(f->id());
            return;
        }
    }
    setPrimaryID(firstRemainingID(m_feeds));
}

const QString DeviceManager::alreadyOnWall = QStringLiteral("this stream is already on the wall");
const QString DeviceManager::defaultNetworkLabel = QStringLiteral("NETWORK CAMERA");

bool DeviceManager::addNetworkFeed(const QString &label, const QString &urlString, bool persist, QString *refusal)
{
    const auto refuse = [refusal](const QString &reason) {
        if (refusal)
            *refusal = reason;
        return false;
    };
    if (refusal)
        refusal->clear();
    const QString trimmed = urlString.trimmed();
    if (const std::optional<QString> problem = feedUrlProblem(trimmed)) {
        post(QStringLiteral("INVALID FEED URL: ") + redactedURL(trimmed), LogEntry::Level::alert);
        return refuse(*problem);
    }

    const QUrl url(trimmed, QUrl::StrictMode);
    const QString absolute = url.toString(QUrl::FullyEncoded);
    const QString key = endpointKey(url, trimmed);
    for (const CameraFeed *f : m_feeds) {
        if (!f->isNetwork())
            continue;
        if (f->networkURL().toString(QUrl::FullyEncoded) == absolute
            || endpointKey(f->networkURL(), QString()) == key) {
            post(QStringLiteral("FEED ALREADY ON BUS: ") + redactedURL(trimmed), LogEntry::Level::warn);
            return refuse(alreadyOnWall);
        }
    }

    const int index = m_netIndex++;
    // Labels also come from mDNS and rendezvous peers, not only from the sheet.
    const QString name = oneLine(label).trimmed();
    auto *feed = new CameraFeed(url, name.isEmpty() ? defaultNetworkLabel : name, index,
                                platform.clock, this);
    applySavedName(feed);
    wireFeed(feed);
    setFeeds(m_feeds + QList<CameraFeed *>{feed});
    applySavedOrder();
    // The wall, the menu and the system rows all go by primaryID: a stream
    // that arrives on a wall without a primary must become it, as a camera
    // found by discovery does.
    settlePrimary();
    feed->start();

    post(QStringLiteral("NETWORK CAMERA %1: %2 → %3")
             .arg(feed->shortCode(), feed->name(), url.host().isEmpty() ? redactedURL(trimmed) : url.host()),
         LogEntry::Level::ok);
    narrate(QStringLiteral("Network camera linked: %1 at %2.")
                .arg(feed->humanName(), url.host().isEmpty() ? QStringLiteral("?") : url.host()),
            LogEntry::Level::ok, feed->shortCode());
    if (persist)
        saveNetworkFeeds();
    return true;
}

void DeviceManager::saveNetworkFeeds()
{
    QList<QVariantMap> list;
    for (const CameraFeed *f : m_feeds)
        if (f->isNetwork())
            list << QVariantMap{{QStringLiteral("url"), f->networkURL().toString(QUrl::FullyEncoded)},
                                {QStringLiteral("label"), f->name()}};
    platform.defaults->setRows(networkFeedsKey, list);
}

// Stopped feeds the controller made are released once the current event is
// done with them; views hold them only through QPointer.
void DeviceManager::takeOffWall(CameraFeed *feed)
{
    QList<CameraFeed *> rest = m_feeds;
    rest.removeAll(feed);
    setFeeds(rest);
    // A menu or rename layer left open on the feed would act on one that is gone.
    if (m_ctxMenuFeed == feed)
        setCtxMenuFeed(nullptr);
    if (m_renamingFeed == feed)
        setRenamingFeed(nullptr);
    if (m_primaryID == feed->id())
        setPrimaryID(firstRemainingID(m_feeds));
    // A departed id would keep counting in the set's size, so a later toggle
    // could collapse the set to "every feed" instead of changing one feed.
    if (m_watchedIDs.contains(feed->id())) {
        QSet<QString> ids = m_watchedIDs;
        ids.remove(feed->id());
        setWatchedIDs(ids);
    }
    m_intel->forgetCamera(feed);
    // Its code may pass to a camera added later, which must not show its reads.
    m_analyst->forgetSource(feed->shortCode());
    if (feed->parent() == this)
        feed->deleteLater();
}

void DeviceManager::removeFeed(CameraFeed *feed)
{
    const auto found =
        std::find_if(m_feeds.begin(), m_feeds.end(), [&](const CameraFeed *f) { return f->id() == feed->id(); });
    if (found == m_feeds.end())
        return;
    CameraFeed *onWall = *found;
    const bool network = onWall->isNetwork();
    feed->stop();
    // A different object with the same id would otherwise keep capturing off the wall.
    if (onWall != feed)
        onWall->stop();
    post(QStringLiteral("CAMERA REMOVED: ") + onWall->name(), LogEntry::Level::warn);
    takeOffWall(onWall);
    if (network)
        saveNetworkFeeds();
}

void DeviceManager::disableFeed(CameraFeed *feed)
{
    if (feed->isNetwork()) {
        m_android->suppress(feed->networkURL().toString(QUrl::FullyEncoded));
        removeFeed(feed);
        return;
    }
    const QString id = feed->id();
    setDisabledDeviceIDs(disabledDeviceIDs() + QSet<QString>{id});
    feed->stop();
    const QString name = feed->name();
    const QString human = feed->humanName();
    const QString code = feed->shortCode();
    const QList<CameraFeed *> matching = [&] {
        QList<CameraFeed *> out;
        for (CameraFeed *f : m_feeds)
            if (f->id() == id)
                out << f;
        return out;
    }();
    for (CameraFeed *f : matching) {
        if (f != feed)
            f->stop();
        takeOffWall(f);
    }
    post(QStringLiteral("CAMERA REMOVED: ") + name, LogEntry::Level::warn);
    narrate(QStringLiteral("Stopped watching the %1. Re-enable it from the System tab.").arg(human),
            LogEntry::Level::warn, code);
}

void DeviceManager::resetDisabledOptics()
{
    setDisabledDeviceIDs({});
    m_android->forgetAll();
    rendezvous()->forgetRefused();
    post(QStringLiteral("HIDDEN CAMERAS RESTORED — LOOKING AGAIN"), LogEntry::Level::ok);
    discovery()->reoffer();
    discover();
    // Runs on by itself; nothing waits for the phone pass.
    m_android->scan();
}

void DeviceManager::observeHotplug()
{
    if (m_hotplugObserved || !platform.cameras)
        return;
    m_hotplugObserved = true;
    // Handled after the backend's own signal returns, and dropped when the
    // controller is gone by then.
    connect(platform.cameras, &CameraBackend::cameraConnected, this, [this](const CameraDevice &device) {
        QMetaObject::invokeMethod(
            this,
            [this, device] {
                post(QStringLiteral("CAMERA FOUND: ") + device.name.toUpper(), LogEntry::Level::warn);
                discover();
            },
            Qt::QueuedConnection);
    });
    connect(platform.cameras, &CameraBackend::cameraDisconnected, this, [this](const CameraDevice &device) {
        QMetaObject::invokeMethod(this, [this, device] { cameraLost(device); }, Qt::QueuedConnection);
    });
}

void DeviceManager::cameraLost(const CameraDevice &device)
{
    const auto found =
        std::find_if(m_feeds.begin(), m_feeds.end(), [&](const CameraFeed *f) { return f->id() == device.id; });
    if (found == m_feeds.end())
        return;
    CameraFeed *feed = *found;
    feed->stop();
    const QString human = feed->humanName();
    const QString code = feed->shortCode();
    post(QStringLiteral("SIGNAL LOST: ") + feed->name(), LogEntry::Level::alert);
    takeOffWall(feed);
    narrate(QStringLiteral("Camera disconnected: %1.").arg(human), LogEntry::Level::alert, code);
}

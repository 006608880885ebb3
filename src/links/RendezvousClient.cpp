#include "links/RendezvousClient.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "links/AndroidBridge.h"
#include "links/PhoneStream.h"
#include "links/UrlPath.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Platform.h"
#include "platform/SystemProxy.h"
#include <QCoro/QCoroNetworkReply>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <atomic>
#include <mutex>

const QString RendezvousClient::pairCodeKey = QStringLiteral("rendezvousPairCode");
const QString RendezvousClient::baseURLKey = QStringLiteral("rendezvousURL");
const QString RendezvousClient::alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");

namespace {
const QString defaultBase = QStringLiteral("http://rendezvous.local:8790");
constexpr int requestTimeoutMs = 8'000;
constexpr qint64 maxReplyBytes = 1 << 20;

// The code is the only credential: the log shows only its first two characters.
QString redacted(const QString &code) { return code.left(2) + QString(code.size() - qMin<qsizetype>(2, code.size()), u'•'); }

QString drawCode()
{
    // Rejection keeps every character at exactly 1/31.
    const quint32 n = quint32(RendezvousClient::alphabet.size());
    const quint32 limit = quint32((quint64(1) << 32) / n * n);
    QString code;
    while (code.size() < 6) {
        const quint32 r = QRandomGenerator::system()->generate();
        if (r < limit)
            code.append(RendezvousClient::alphabet.at(r % n));
    }
    return code;
}

QVariant nmProperty(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"), path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << iface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> objectPaths(const QVariant &v)
{
    QList<QDBusObjectPath> out;
    if (v.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        arg >> out;
    } else if (v.canConvert<QList<QDBusObjectPath>>()) {
        out = v.value<QList<QDBusObjectPath>>();
    }
    return out;
}

std::optional<QString> lookUpSSID(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    const QString nm = QStringLiteral("org.freedesktop.NetworkManager");
    const QVariant devices = nmProperty(bus, QStringLiteral("/org/freedesktop/NetworkManager"), nm, QStringLiteral("Devices"));
    for (const QDBusObjectPath &device : objectPaths(devices)) {
        const QVariant ap = nmProperty(bus, device.path(), nm + QStringLiteral(".Device.Wireless"),
                                       QStringLiteral("ActiveAccessPoint"));
        const QString apPath = ap.value<QDBusObjectPath>().path();
        if (apPath.isEmpty() || apPath == QStringLiteral("/"))
            continue;
        const QByteArray ssid = nmProperty(bus, apPath, nm + QStringLiteral(".AccessPoint"), QStringLiteral("Ssid")).toByteArray();
        const QString name = QString::fromUtf8(ssid).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

// The system bus the environment names at the time of asking. libdbus reads
// that address once per process and Qt keeps its first connection, so a
// bus named there is reached by its address on a connection of its own.
std::optional<QString> lookUpSSID()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        return lookUpSSID(QDBusConnection::systemBus());
    static std::atomic<int> asked = 0;
    const QString name = QStringLiteral("kestrel-wifi-name-") + QString::number(++asked);
    const std::optional<QString> found = lookUpSSID(QDBusConnection::connectToBus(address, name));
    QDBusConnection::disconnectFromBus(name);
    return found;
}

std::mutex ssidLock;
std::optional<std::optional<QString>> ssidCache;
} // namespace

RendezvousClient::RendezvousClient(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), http(new QNetworkAccessManager(this))
{
}

RendezvousClient::~RendezvousClient() = default;

QString RendezvousClient::pairCode() const
{
    if (!platform.defaults)
        return {};
    if (const auto stored = platform.defaults->stringValue(pairCodeKey); stored && !stored->isEmpty())
        return *stored;
    const QString code = drawCode();
    platform.defaults->set(pairCodeKey, code);
    return code;
}

QUrl RendezvousClient::peersURL() const
{
    const QString configured = platform.defaults ? platform.defaults->stringValue(baseURLKey).value_or(QString()) : QString();
    const QUrl base(configured.isEmpty() ? defaultBase : configured, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        return {};
    QUrl url = appendPath(base, QStringLiteral("peers"));
    url.setQuery(QStringLiteral("code=") + queryValue(pairCode()), QUrl::StrictMode);
    return url;
}

void RendezvousClient::start()
{
    if (started)
        return;
    started = true;
    runPoller();
    if (manager)
        manager->post(QStringLiteral("RENDEZVOUS ON — PAIR CODE ") + redacted(pairCode()), LogEntry::Level::ok);
}

QCoro::Task<> RendezvousClient::runPoller()
{
    QPointer<RendezvousClient> self(this);
    for (;;) {
        // Polls overlap no more than one reply's wait; each is handled alone.
        poll();
        auto nap = platform.delay->sleep(pollPeriod, this);
        co_await nap;
        if (!self)
            co_return;
    }
}

QCoro::Task<> RendezvousClient::poll()
{
    const QUrl url = peersURL();
    if (url.isEmpty())
        co_return;
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    QPointer<RendezvousClient> self(this);
    auto proxied = SystemProxy::ready(url);
    co_await proxied;
    if (!self)
        co_return;
    QNetworkReply *sent = http->get(request);
    QNetworkReply *reply = co_await sent;
    reply->deleteLater();
    if (!self)
        co_return;
    for (const Peer &peer : readPeers(reply->read(maxReplyBytes)))
        link(peer.ip, peer.port, peer.name);
}

void RendezvousClient::link(const QString &ip, qint64 port, const QString &name)
{
    if (!manager)
        return;
    // The server's word goes into a saved stream address: only a literal
    // address, an IPv6 one in brackets.
    const bool bracketed = ip.startsWith('[') && ip.endsWith(']');
    const QString bare = bracketed ? ip.mid(1, ip.size() - 2) : ip;
    const std::optional<QString> url = PhoneStream::url(bare, port);
    if (!url || bracketed != bare.contains(':'))
        return;
    if (refused.contains(*url))
        return;
    for (const CameraFeed *feed : manager->feeds())
        if (feed->networkURL().toString() == *url)
            return;
    if (manager->android() && manager->android()->isSuppressed(*url))
        return;
    if (!manager->addNetworkFeed(PhoneStream::label(name), *url, true)) {
        refused.insert(*url);
        return;
    }
    manager->post(QStringLiteral("RENDEZVOUS AUTO-LINKED %1 AT %2:%3").arg(PhoneStream::shownName(name), ip, QString::number(port)),
                  LogEntry::Level::ok);
}

std::optional<QString> RendezvousClient::currentSSID()
{
    {
        std::lock_guard guard(ssidLock);
        if (ssidCache)
            return *ssidCache;
    }
    const std::optional<QString> found = lookUpSSID();
    std::lock_guard guard(ssidLock);
    if (!ssidCache)
        ssidCache = found;
    return *ssidCache;
}

void RendezvousClient::invalidateSSIDCache()
{
    std::lock_guard guard(ssidLock);
    ssidCache.reset();
}
